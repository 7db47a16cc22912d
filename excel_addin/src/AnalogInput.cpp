/*
 * Turns the scan settings into a board configuration and runs a buffered acquisition with it until
 * told to stop. Run takes its plan from ComputeAInRun, claims the board's input subsystem, a
 * buffer and a driver event, then waits; a driver event leads to ProcessEvents, which passes
 * samples from the buffer to OnData, while a timer may call ImmediateUpdate from a thread of its
 * own. The flags and handles set along the way tell DoTerminate what to give back. An object
 * serves one run, since the clean-up destroys the timer and StopRun closes the stop event.
 */
#include "AnalogInput.h"

#include <cmath>
#include <stdexcept>

#include "TCorvaneException.h"
#include "corvane/corvane32.h"
#include "corvane/cv_clocks.h"
#include "registry/registry.h"
#include "win/winevent.h"

namespace quillon {

using apps::CleanupSteps;
using apps::Fail;
using apps::kUnknownError;
using apps::TCorvaneException;

namespace {

// Conversions to integers take the nearest one, halves to even.
DWORD Nearest(double v) { return static_cast<DWORD>(std::nearbyint(v)); }

constexpr const char* kServiceKeys[] = {"\\SYSTEM\\CurrentControlSet\\Services\\corvane\\Parameters",
                                        "\\SYSTEM\\CurrentControlSet\\Services\\Corvane2K\\Parameters"};

}  // namespace

AInRun ComputeAInRun(DWORD scanRate, DWORD channels, DWORD modeBits, DWORD typeBits, DWORD rangeBits,
                     DWORD triggerBits, DWORD transferMode) {
  AInRun r{};
  r.config = modeBits | typeBits | rangeBits | 0x58 | triggerBits;
  if (scanRate >= 1000) r.config |= 0x600;
  // The test reads the merged word, so 0x400 among the caller's own bits selects the fast clock
  // too, even below 1000 scans a second.
  r.baseClock = (r.config & 0x400) ? cv::kFastBaseClockHz : cv::kSlowBaseClockHz;
  // Above 66 MHz the ticks round to 0: one less is below the floor, never the 32-bit wrap, which
  // would pace the slowest clock the board has.
  r.listDivisor = cv::DivisorFromRate(r.baseClock, scanRate);
  // At the floor the board scans slower than asked, yet the frame size and time-out below still
  // follow the requested rate.
  if ((r.config & 0x400) && r.listDivisor < 26) r.listDivisor = 26;
  // A frame is a twentieth of a second: 1000 scans/s gives 50. At 10 scans/s the 0.5 rounds to 0,
  // which the minimum of 1 below catches.
  r.scansPerFrame = Nearest(scanRate / 20.0);
  if (transferMode > 1 && r.scansPerFrame < 4096) r.scansPerFrame = 4096;
  if (r.scansPerFrame == 0) r.scansPerFrame = 1;
  r.slow = static_cast<DWORD>(scanRate * channels) / 512 < 20;
  // Small frames are multiplied to fill about 8192 scans: 50 scans a frame gives 163 frames, 8150
  // scans. From 1024 scans a frame the count stays at 8.
  r.frames = r.scansPerFrame * 8 < 8192 ? 8192 / r.scansPerFrame : 8;
  // In 64 bits: the 32-bit product wraps for large frames and channel counts.
  r.timeoutMs = triggerBits != 0 ? INFINITE
                                 : Nearest(double(std::uint64_t{r.scansPerFrame} * 20000 * channels) / scanRate);
  r.immediateUpdates = triggerBits != 0 || r.scansPerFrame == 1 || r.slow;
  return r;
}

DWORD ReadTransferMode() {
  using namespace corvane::registry;
  Store store;
  for (const char* path : kServiceKeys) {
    Key key;
    // Only a key that does not open leads on to the next path; the first one that opens decides,
    // by its value or by the raise below.
    if (store.OpenKey(Root::LocalMachine, path, key) != Status::Ok) continue;
    std::uint32_t mode = 0;
    if (key.GetDword("TransferMode", mode) != Status::Ok)
      throw std::runtime_error("Invalid data type for 'TransferMode'");
    return mode;
  }
  return 0;
}

TAnalogInput::TAnalogInput(HANDLE adapter) : Adapter(adapter) {
  // Auto-reset and initially unset: the wait that sees the signal also consumes it.
  StopEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  Timer = std::make_unique<TMultimediaTimer>();
  Timer->SetOnTimer([this](void*) { ImmediateUpdate(); });
  try {
    TransferMode = ReadTransferMode();
  } catch (const std::exception& e) {
    // The object stays usable: TransferMode keeps its 0, and frames get no 4096-scan minimum.
    HandleException(e);
  }
}

TAnalogInput::~TAnalogInput() { StopRun(); }

void TAnalogInput::StopRun() {
  // Signalled before Stop, because with a trigger selected the thread may be in a wait without
  // time-out and would not look at Terminated. The handle is closed only after Stop, as the loop
  // waits on it.
  if (StopEvent) (void)SetEvent(StopEvent);
  Stop();
  if (StopEvent) {
    (void)CloseHandle(StopEvent);
    StopEvent = nullptr;
  }
}

void TAnalogInput::InitAndStart() {
  if (!_CvAInAsyncInit(Adapter, &ErrorCode, run_.config, 0, 0, 0, run_.listDivisor, kAInEvents, Channels, ChannelList.data()))
    Fail("_CvAInAsyncInit", ErrorCode);
  // Set between the two calls, so that a failed start still has its initialisation undone by
  // DoTerminate.
  initialised_ = true;
  if (!_CvAInAsyncStart(Adapter, &ErrorCode)) Fail("_CvAInAsyncStart", ErrorCode);
}

void TAnalogInput::Run() {
  // Checked before anything is claimed: the rate and channel count are divisors in the plan, and
  // ChannelList has 512 entries.
  if (ScanRate == 0 || Channels == 0 || Channels > ChannelList.size())
    throw std::invalid_argument("Analog input needs a scan rate and 1 to 512 channels");
  run_ = ComputeAInRun(ScanRate, Channels, ModeBits, TypeBits, RangeBits, TriggerBits, TransferMode);
  ScansPerFrame = run_.scansPerFrame;

  if (!CvAdapterAcquireSubsystem(Adapter, &ErrorCode, AnalogIn, 1)) Fail("CvAdapterAcquireSubsystem", ErrorCode);
  reserved_ = true;
  if (!_CvAllocateBuffer(&Buffer, run_.frames, ScansPerFrame, Channels, &ErrorCode)) Fail("_CvAllocateBuffer", ErrorCode);
  if (!_CvRegisterBuffer(Adapter, &ErrorCode, Buffer, AnalogIn, 3)) Fail("_CvRegisterBuffer", ErrorCode);
  registered_ = true;
  InitAndStart();
  if (!_CvAInSetPrivateEvent(Adapter, &PrivateEvent)) Fail("_CvSetPrivateEvent", kUnknownError);
  if (run_.immediateUpdates) {
    Timer->SetInterval(50);
    Timer->SetEnabled(true);
  }

  while (!Terminated()) {
    const HANDLE waits[2] = {PrivateEvent, StopEvent};  // a restart brings a new private event
    // Without a trigger the time-out is 20 frame times per channel: 50 scans a frame at 1000
    // scans/s with 2 channels gives 2000 ms.
    const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, run_.timeoutMs);
    if (woke == WAIT_OBJECT_0) {
      ProcessEvents();
    } else if (woke == WAIT_OBJECT_0 + 1) {
      break;
    } else {
      // A time-out (also after the driver stopped the transfer): set it up again.
      if (!_CvAInAsyncStop(Adapter, &ErrorCode)) Fail("_CvAInAsyncStop", ErrorCode);
      if (!_CvAInAsyncTerm(Adapter, &ErrorCode)) Fail("_CvAInAsyncTerm", ErrorCode);
      // Cleared along with PrivateEvent below before the new start, so that a failure there does
      // not make DoTerminate end the same transfer or clear the same event twice. Buffer and
      // subsystem are kept across the restart.
      initialised_ = false;
      if (!_CvAInClearPrivateEvent(Adapter, &PrivateEvent)) Fail("_CvAInClearPrivateEvent", kUnknownError);
      PrivateEvent = nullptr;
      InitAndStart();
      if (!_CvAInSetPrivateEvent(Adapter, &PrivateEvent)) Fail("_CvAInSetPrivateEvent", kUnknownError);
    }
  }
}

void TAnalogInput::ProcessEvents() {
  DWORD events = 0;
  try {
    if (!_CvGetUserEvents(Adapter, &ErrorCode, AnalogIn, &events)) Fail("_CvGetUserEvents", ErrorCode);
    // A stop or time-out flag wins over data-ready: no samples are passed on, but the events are
    // still set again below.
    if (!(events & (eAcqStopped | eTimeout)) && (events & eDataReady)) {
      DWORD first = 0, count = 0;
      // A failed call hands nothing on; a run beyond the buffer is cut at its end.
      if (!_CvAInGetScans(Adapter, &ErrorCode, 0xFFFFFF, &first, &count)) count = 0;
      // Bounds are in scans, not samples. With 8 frames of 4096 the total is 32768, so first 32000
      // with count 1000 is cut to 768.
      const std::uint64_t total = std::uint64_t{run_.frames} * ScansPerFrame;
      if (first >= total) count = 0;
      else if (count > total - first) count = static_cast<DWORD>(total - first);
      if (count != 0 && OnData)
        OnData(static_cast<const std::uint16_t*>(Buffer) + std::size_t{first} * Channels, count * Channels, 1);
    }
  } catch (...) {
    (void)_CvSetUserEvents(Adapter, &ErrorCode, AnalogIn, events & ~DWORD{0x18});
    // The events were set again first, as far as possible, so the original failure, from the
    // driver or from OnData, is the one that travels on.
    throw;
  }
  if (!_CvSetUserEvents(Adapter, &ErrorCode, AnalogIn, events & ~DWORD{0x18})) Fail("_CvSetUserEvents", ErrorCode);
}

// The error code is a local one because ErrorCode is in use by the acquisition thread at the same
// time.
void TAnalogInput::ImmediateUpdate() {
  // Runs on the timer's thread, where nothing would catch a raise: the failure is shown here.
  DWORD error = 0;
  if (!_CvImmediateUpdate(Adapter, &error))
    HandleException(TCorvaneException("_CvImmediateUpdate", static_cast<std::int32_t>(error)));
}

void TAnalogInput::DoTerminate() {
  // Comes first, so that no update reaches the driver while the transfer is being taken down.
  Timer.reset();  // stops it, waiting for a running update
  // Each step runs whatever an earlier one did; the first failure is shown at the end.
  CleanupSteps steps;
  if (initialised_) {
    if (!_CvAInAsyncStop(Adapter, &ErrorCode)) steps.Failed("_CvAInAsyncStop", ErrorCode);
    if (!_CvAInAsyncTerm(Adapter, &ErrorCode)) steps.Failed("_CvAInAsyncTerm", ErrorCode);
    initialised_ = false;
  }
  if (PrivateEvent) {
    if (!_CvAInClearPrivateEvent(Adapter, &PrivateEvent)) steps.Failed("_CvAInClearPrivateEvent", kUnknownError);
    PrivateEvent = nullptr;
  }
  // The buffer leaves the driver before it is freed below, and the subsystem goes last, the
  // reverse of the order in Run.
  if (registered_) {
    if (!_CvUnregisterBuffer(Adapter, &ErrorCode, Buffer)) steps.Failed("_CvUnregisterBuffer", ErrorCode);
    registered_ = false;
  }
  if (Buffer) {
    if (!_CvFreeBuffer(Buffer, &ErrorCode)) steps.Failed("_CvFreeBuffer", ErrorCode);
    Buffer = nullptr;
  }
  if (reserved_) {
    if (!CvAdapterAcquireSubsystem(Adapter, &ErrorCode, AnalogIn, 0)) steps.Failed("CvAdapterAcquireSubsystem", ErrorCode);
    reserved_ = false;
  }
  Terminate();
  steps.Finish();
}

}  // namespace quillon
