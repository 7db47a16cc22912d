// The buffered transfer of the analog kinds: the worker that moves frames between the module's
// circular buffer and the subsystem's ring, from Start until Stop, the end of a single shot or a
// step that fails.
#include <algorithm>
#include <cstring>
#include <vector>

#include "OxaNtvnDevice.h"
#include "OxaNtvnIOModule.h"
#include "OxaNtvnSubsystem.h"

using namespace OxaDaq;

namespace {

constexpr std::uint32_t kEventsWanted = 0x3FFE;
constexpr std::uint32_t kEventData = 0x2;
constexpr std::uint32_t kEventDeviceFault = 0x30;
constexpr std::uint32_t kEventXrun = 0x400;
constexpr std::uint32_t kEventTimeout = 0x1000;  // ours: the wait ran out
constexpr std::uint32_t kOutputConfig = 0x1A5413;
constexpr int kInputWaitTimeout = -4;
constexpr int kOutputWaitTimeout = 258;

}  // namespace

int COxaNtvnSubsystem::SetUpTransfer(const char* name, std::uint32_t* buffer) {
  const COxaNtvnLibrary& library = Library();
  const bool input = IsInput();
  const int slot = device_->GetIndex();
  if (!input && device_->Model() != kModelAO301 && device_->Model() != kModelAO302) return OXADAQ_ERR_DEVICE_NOT_FOUND;
  std::uint32_t made = 0;
  if (const int r = library.AcbCreate(engine_, handle_, slot, input ? 0 : 1, &made); r < 0) {
    OxaOsTrace("%s: NvAcbCreate error %d\n", name, r);
    return r;
  }
  {
    const std::lock_guard<std::mutex> hold(runLock_);
    buffer_ = made;
    bufferMade_ = true;
  }
  *buffer = made;
  std::uint32_t record[16] = {};
  record[2] = static_cast<std::uint32_t>(scanSize_);
  record[3] = static_cast<std::uint32_t>(numberOfScans_);
  record[4] = static_cast<std::uint32_t>(numberOfFrames_);
  record[6] = (continuous_ ? 2u : 0u) | (overrunPolicy_ ? 4u : 0u);
  record[7] = input ? 0x300u : 0x301u;
  std::uint32_t config = input ? config_ : kOutputConfig;
  float listClock = ListClock();
  float conversionClock = ListClock();
  int channels = scanSize_;
  if (const int r = library.AcbInitOps(made, &config, 0, 0, input ? &listClock : nullptr, &conversionClock, &channels,
                                       channelList_.data(), 0, record);
      r < 0) {
    OxaOsTrace("%s: NvAcbInitOps error %d\n", name, r);
    return r;
  }
  if (input) OxaOsTrace("Actual clock rate: %f\n", static_cast<double>(listClock));
  if (const int refused = PrepareTransfer(); refused != OXADAQ_SUCCESS) return refused;
  if (const int r = library.SetEvent(made, kEventsWanted); r < 0) {
    OxaOsTrace("%s: NveSetEvent error %d\n", name, r);
    return r;
  }
  std::vector<unsigned char> ring;
  if (!input) {
    // The module's buffer starts full: the primed scans, then zeros, handed over once. Only the
    // primed ones count as sent, so what the client writes next follows them.
    const std::int32_t capacity = ring_.Capacity();
    ring.resize(static_cast<std::size_t>(capacity) * static_cast<std::size_t>(scanSize_) * static_cast<std::size_t>(GetSampleSize()));
    (void)ring_.GetScans(0, capacity, ring.data());
    int valid = 0;
    int available = 0;
    if (const int r = library.AcbPutScansCopy(made, ring.data(), capacity, capacity, &valid, &available); r < 0) return r;
    const std::int64_t primed = std::min<std::int64_t>(ring_.HostCount(), std::clamp(valid, 0, capacity));
    sent_ = primed;
    workerPosition_ = capacity == 0 ? 0 : static_cast<std::int32_t>(primed % capacity);
    ring_.AdvanceScans(0, static_cast<std::int32_t>(primed), nullptr).Deliver();
  }
  {
    // Enabled under the lock Stop wakes the worker through, so a Stop meanwhile is not missed.
    const std::lock_guard<std::mutex> hold(runLock_);
    if (!workerActive_.load()) return OXADAQ_SUCCESS;
    if (const int r = library.Enable(1, &made, 1, 0); r < 0) {
      OxaOsTrace("%s: NveEnable error %d\n", name, r);
      return r;
    }
  }
  // The module's sample width must be the one the ring and the client's buffers are sized by.
  if (input && static_cast<std::int32_t>(record[0]) != GetSampleSize()) return OXADAQ_ERR_DATA_TYPE;
  return OXADAQ_SUCCESS;
}

void COxaNtvnSubsystem::TellSession(bool tracing) {
  if (activeSession_ == nullptr) return;
  if (tracing) (void)GetAvailableScans();  // the counts the session is told of, as traced
  activeSession_->OnEvent(OxaEventTransferDone, nullptr);
}

int COxaNtvnSubsystem::MoveInput(const char* name, std::uint32_t buffer, std::vector<unsigned char>& frame,
                                 std::vector<unsigned char>& caller) {
  const std::int32_t capacity = ring_.Capacity();
  const bool stripped = CallerChannels() != scanSize_;
  // Asked once, before the ring wakes the reader: the steps after that wake touch no more than
  // they must.
  const bool tracing = OxaOsTraceEnabled() != 0;
  // What the module holds beyond one frame is taken too, so a worker held up does not fall
  // behind; each frame is moved and announced on its own, as one event would have it.
  for (std::int32_t turn = 0; turn <= numberOfFrames_ && workerActive_.load(); ++turn) {
    const std::int32_t asked = std::min(numberOfScans_, capacity - workerPosition_);
    int valid = 0;
    int available = 0;
    if (const int r = Library().AcbGetScansCopy(buffer, frame.data(), asked, asked, &valid, &available); r < 0) {
      OxaOsTrace("%s: NvAcbGetScansCopy error %d\n", name, r);
      return r;
    }
    valid = std::clamp(valid, 0, asked);
    if (valid == 0 && turn > 0) break;  // nothing more held: no further notification
    // Scans the client takes as the module sent them go to the ring without a copy of their own.
    const unsigned char* scans = frame.data();
    if (stripped) {
      CopyScans(caller.data(), frame.data(), valid, static_cast<std::size_t>(GetSampleSize()));
      scans = caller.data();
    }
    const COxaRingCompletion served = ring_.AdvanceScans(workerPosition_, valid, scans);
    workerPosition_ = (workerPosition_ + valid) % capacity;
    if (tracing && served.wokeWaiter) OxaOsTrace("%s: SetEvent\n", name);
    served.Deliver();
    TellSession(tracing);
    if (valid < asked || available <= 0) break;
  }
  return OXADAQ_SUCCESS;
}

int COxaNtvnSubsystem::MoveOutput(std::uint32_t buffer, std::vector<unsigned char>& frame) {
  const std::int32_t capacity = ring_.Capacity();
  // Only scans the client has written go out; the rest of the module's buffer plays what it holds.
  const std::int64_t written = ring_.HostCount() - sent_;
  const auto asked = static_cast<std::int32_t>(std::min<std::int64_t>({numberOfScans_, written, capacity - workerPosition_}));
  int valid = 0;
  int available = 0;
  if (asked > 0) {
    (void)ring_.GetScans(workerPosition_, asked, frame.data());
    if (const int r = Library().AcbPutScansCopy(buffer, frame.data(), asked, asked, &valid, &available); r < 0) return r;
    valid = std::clamp(valid, 0, asked);
    OxaOsTrace("AOThread: numValidScans = %d, availScans = %d\n", valid, available);
  }
  const COxaRingCompletion served = ring_.AdvanceScans(workerPosition_, valid, nullptr);
  workerPosition_ = (workerPosition_ + valid) % capacity;
  sent_ += valid;
  if (served.wokeWaiter) OxaOsTrace("AOThread: SetEvent\n");
  served.Deliver();
  TellSession(OxaOsTraceEnabled() != 0);
  return OXADAQ_SUCCESS;
}

void COxaNtvnSubsystem::EndWorker(int failure) {
  workerActive_.store(false);
  SignalBegun();
  if (failure == OXADAQ_SUCCESS) return;
  if (IsInput()) OxaOsTrace("AISubSystem Thread error: (%d)\n", failure);
  workerError_.store(failure);
  // A read or write waiting on the ring is told at once; a queued request gets the failure.
  const COxaRingCompletion refused = ring_.Close(failure);
  if (activeSession_ != nullptr) activeSession_->OnEvent(OxaEventWorkerFailed, OxaEventData(failure));
  refused.Deliver();
}

void COxaNtvnSubsystem::RunTransfer(const char* name) {
  const bool input = IsInput();
  std::uint32_t buffer = 0;
  int failure = SetUpTransfer(name, &buffer);
  SignalBegun();
  const std::size_t sample = static_cast<std::size_t>(GetSampleSize());
  std::vector<unsigned char> frame(static_cast<std::size_t>(numberOfScans_) * static_cast<std::size_t>(scanSize_) * sample);
  std::vector<unsigned char> caller(static_cast<std::size_t>(numberOfScans_) * static_cast<std::size_t>(CallerChannels()) * sample);
  while (failure == OXADAQ_SUCCESS && workerActive_.load()) {
    std::uint32_t events = 0;
    const int waited = Library().WaitForEvent(&buffer, 1, 0, timeout_, &events);
    if (!workerActive_.load()) break;  // Stop ended the wait
    // Either time-out code in either direction: the module's own choice must not be missed.
    const bool timedOut = waited == kInputWaitTimeout || waited == kOutputWaitTimeout;
    if (waited < 0 && !timedOut) {
      OxaOsTrace("%s: NveWaitForEvent error %d\n", name, waited);
      failure = waited;
      break;
    }
    if (const int r = Library().GetEvent(buffer, &events); r < 0) {
      failure = r;
      break;
    }
    // Added after the events are fetched, which overwrites the word.
    if (timedOut) events |= kEventTimeout;
    if (input) {
      OxaOsTrace("Events = %x\n", events);
    } else {
      OxaOsTrace("Events = %x Wait = %x\n", events, static_cast<unsigned>(waited));
    }
    if ((events & kEventXrun) != 0) failure = OXADAQ_ERR_OVERRUN;
    else if ((events & kEventTimeout) != 0) failure = OXADAQ_ERR_TIMEOUT;
    else if ((events & kEventDeviceFault) != 0) failure = OXADAQ_ERR_DEVICE_ACCESS;
    if (failure != OXADAQ_SUCCESS || (events & kEventData) == 0) continue;
    failure = input ? MoveInput(name, buffer, frame, caller) : MoveOutput(buffer, frame);
    if (!continuous_) break;  // a single shot is one frame
  }
  // A step that fails because Stop took the buffer away ends the run quietly.
  EndWorker(workerActive_.load() ? failure : OXADAQ_SUCCESS);
}
