/*
 * Acquires analog samples on a worker thread and hands them to a callback. Execute derives the
 * frame size and wait time from the rate, acquires the subsystem, registers a driver buffer and
 * starts the transfer; each signal of the board event then passes the new scans on. A time-out
 * means a restart, a forced update or a failure, depending on the mode. The event handle is atomic
 * because a termination request uses it to end the wait, and the flags set on the way up tell the
 * cleanup which steps to undo.
 */
#include "workers/TAnalogInput.h"

#include <algorithm>
#include <cmath>

#include "BoardCheck.h"
#include "corvane/corvane32.h"

namespace dlcorvane {

namespace {
constexpr DWORD kAnalogIn = 1;
constexpr std::uint32_t kSlowWaitMs = 10;
}  // namespace

AnalogInputGeometry ComputeAnalogInputGeometry(std::uint32_t rate, std::uint32_t channels, std::uint32_t clockCodes,
                                               std::uint32_t triggerCodes) {
  AnalogInputGeometry g;
  rate = std::max<std::uint32_t>(rate, 1);
  channels = std::max<std::uint32_t>(channels, 1);
  g.divider = std::max<std::uint32_t>(cv::DivisorFromRate(cv::kFastBaseClockHz, rate), 26);
  // A frame holds about a twentieth of a second: at rate 100000 with 4 channels it is 100000 / 4 /
  // 20 = 1250 scans.
  g.scansPerFrame = std::max<std::uint32_t>(Nearest(static_cast<double>(rate) / channels / 20.0), 1);
  // At least 8 frames in either case: 1250 scans per frame give 8, while 50 scans give 8192 / 50 =
  // 163.
  g.frames = std::uint64_t{g.scansPerFrame} * 8 > 8191 ? 8 : 8192 / g.scansPerFrame;
  g.slow = std::uint64_t{rate} * channels < 10240;
  const bool timed = (clockCodes & 0xC0) != 0x80 && (clockCodes & 0x18) != 0x10 && triggerCodes == 0;
  // Twenty times a frame's duration, in milliseconds: 4 * 1250 * 20000 / 100000 = 1000 for a frame
  // of 50 ms.
  if (timed) g.waitMs = Nearest(static_cast<double>(channels) * g.scansPerFrame * 20000.0 / rate);
  // Where the wait cannot be derived from the rate, or data comes slowly, the worker polls at the
  // short wait. Outside gap-free mode, Execute answers such a time-out with an immediate update
  // instead of an error.
  if (!timed || g.scansPerFrame == 1 || g.slow) {
    g.slow = true;
    g.waitMs = kSlowWaitMs;
  }
  return g;
}

TAnalogInput::TAnalogInput(HANDLE adapter) : TWorkerThread(adapter) {}

// Ends the wait in Execute before its time-out; the loop tests for termination straight after
// waking, so this signal is not handled as board data.
void TAnalogInput::WakeForTermination() {
  if (HANDLE event = boardEvent_.load()) (void)SetEvent(event);
}

// The private event calls with the worker's atomic handle.
namespace {
BOOL SetPrivate(HANDLE adapter, std::atomic<HANDLE>& event) {
  HANDLE h = nullptr;
  const BOOL ok = _CvAInSetPrivateEvent(adapter, &h);
  event.store(h);
  return ok;
}
BOOL ClearPrivate(HANDLE adapter, std::atomic<HANDLE>& event) {
  // The shared handle becomes null before the driver gets it back, so a termination request that
  // loads it afterwards has nothing to signal.
  HANDLE h = event.exchange(nullptr);
  return _CvAInClearPrivateEvent(adapter, &h);
}
}  // namespace

// Called here, while this class's members and overrides still exist; from the base destructor a
// virtual call would no longer reach them.
TAnalogInput::~TAnalogInput() { End(); }

void TAnalogInput::BeginTransfer(std::uint32_t configuration) {
  if (!_CvAInAsyncInit(adapter_, &error_, configuration, 0, 0, geometry_.divider, geometry_.divider, kAiEventMask, channelCount, channelList.data()))
    Fail("_CvAInAsyncInit", error_);
  // Set before the steps that can still throw, so that the cleanup stops and terminates a transfer
  // that was set up but never started.
  initialised_ = true;
  // The event is attached before the start: a frame that came between the two would leave its
  // data-ready pending without a signal, and the wait would end in a time-out.
  if (SetPrivate(adapter_, boardEvent_) == FALSE) throw TCorvaneException("_CvSetPrivateEvent", -1);
  if (!_CvAInAsyncStart(adapter_, &error_)) Fail("_CvAInAsyncStart", error_);
}

void TAnalogInput::Restart(std::uint32_t configuration) {
  if (ClearPrivate(adapter_, boardEvent_) == FALSE) throw TCorvaneException("_CvAInClearPrivateEvent", -1);
  if (!_CvAInAsyncStop(adapter_, &error_)) Fail("_CvAInAsyncStop", error_);
  if (!_CvAInAsyncTerm(adapter_, &error_)) Fail("_CvAInAsyncTerm", error_);
  // From here until the new initialisation succeeds there is no transfer, and a failure in between
  // must not make the cleanup stop and terminate it again.
  initialised_ = false;
  if (SetPrivate(adapter_, boardEvent_) == FALSE) throw TCorvaneException("_CvSetPrivateEvent", -1);
  if (!_CvAInAsyncInit(adapter_, &error_, configuration, 0, 0, geometry_.divider, geometry_.divider, kAiEventMask, channelCount, channelList.data()))
    Fail("_CvAInAsyncInit", error_);
  initialised_ = true;
  if (!_CvAInAsyncStart(adapter_, &error_)) Fail("_CvAInAsyncStart", error_);
}

void TAnalogInput::HandleBoardEvent() {
  DWORD events = 0;
  if (!_CvGetUserEvents(adapter_, &error_, kAnalogIn, &events)) Fail("_CvGetUserEvents", error_);
  if (!gapFree) {
    if ((events & 0x10000) != 0) throw TCorvaneException("Acquisition is stopped by driver", 0);
    if ((events & 0x20000) != 0) throw TCorvaneException("Time-out detected", 0);
  }
  DWORD index = 0;
  DWORD scans = 0;
  if (!_CvAInGetScans(adapter_, &error_, geometry_.scansPerFrame * 10, &index, &scans)) Fail("_CvAInGetScans", error_);
  const std::uint64_t ringScans = std::uint64_t{geometry_.scansPerFrame} * geometry_.frames;
  // Only scans inside the driver buffer are handed on, whatever the driver answered.
  if (index < ringScans) scans = static_cast<DWORD>(std::min<std::uint64_t>(scans, ringScans - index));
  else scans = 0;
  // The index and count are in scans, the callback's in samples, hence the channel factor. The
  // callback receives a pointer into the driver buffer, not a copy, and runs on this worker's
  // thread.
  if ((events & 0x20) != 0 && callback != nullptr && scans > 0)
    callback(callbackObject, static_cast<const std::uint16_t*>(buffer_) + std::size_t{index} * channelCount,
             scans * channelCount);
  if (!_CvSetUserEvents(adapter_, &error_, kAnalogIn, events & ~DWORD{0x18})) Fail("_CvClearUserEvents", error_);
}

void TAnalogInput::Execute() {
  // Worked out once per run, so a later change of the rate, clock or trigger fields does not
  // affect the wait or frame size.
  geometry_ = ComputeAnalogInputGeometry(rate, channelCount, clockCodes, triggerCodes);
  const std::uint32_t configuration = mode | type | range | clockCodes | triggerCodes | 0x600;
  try {
    if (!CvAdapterAcquireSubsystem(adapter_, &error_, kAnalogIn, 1)) Fail("CvAdapterAcquireSubsystem", error_);
    acquired_ = true;
    if (!_CvAllocateBuffer(&buffer_, geometry_.frames, geometry_.scansPerFrame, channelCount, &error_))
      Fail("_CvAllocateBuffer", error_);
    if (!_CvRegisterBuffer(adapter_, &error_, buffer_, kAnalogIn, 3)) Fail("_CvRegisterBuffer", error_);
    registered_ = true;
    BeginTransfer(configuration);
    while (!Terminated()) {
      const DWORD woke = WaitForSingleObject(boardEvent_.load(), geometry_.waitMs);
      if (Terminated()) break;
      if (woke == WAIT_OBJECT_0) {
        HandleBoardEvent();
      } else if (woke == WAIT_TIMEOUT) {
        if (gapFree) Restart(configuration);
        else if (geometry_.slow) {
          if (!_CvImmediateUpdate(adapter_, &error_)) Fail("_CvImmediateUpdate", error_);
        } else throw TCorvaneException("Time-out detected. Acquisition stopped", 0);
      } else {
        throw TCorvaneException("WaitForMultipleObjects", -1);
      }
    }
  } catch (const std::exception& e) {
    ShowFailure(e.what());
  }
  // The end, also after a failure: a failed step is shown and the rest skipped.
  try {
    if (boardEvent_.load() != nullptr && ClearPrivate(adapter_, boardEvent_) == FALSE)
      throw TCorvaneException("_CvAInClearPrivateEvent", -1);
    // Undone in reverse: the transfer ends before its buffer is unregistered, and the buffer is
    // unregistered before it is freed, so the driver does not keep using released memory. The
    // subsystem is given back last.
    if (initialised_) {
      if (!_CvAInAsyncStop(adapter_, &error_)) Fail("_CvAInAsyncStop", error_);
      if (!_CvClearUserEvents(adapter_, &error_, kAnalogIn, 0xFFFFF)) Fail("_CvClearUserEvents", error_);
      if (!_CvAInAsyncTerm(adapter_, &error_)) Fail("_CvAInAsyncTerm", error_);
    }
    if (registered_ && !_CvUnregisterBuffer(adapter_, &error_, buffer_)) Fail("_CvUnregisterBuffer", error_);
    if (buffer_ != nullptr && !_CvFreeBuffer(buffer_, &error_)) Fail("_CvFreeBuffer", error_);
    buffer_ = nullptr;
    if (acquired_ && !CvAdapterAcquireSubsystem(adapter_, &error_, kAnalogIn, 0))
      Fail("CvAdapterAcquireSubsystem", error_);
  } catch (const std::exception& e) {
    ShowFailure(e.what());
  }
}

}  // namespace dlcorvane
