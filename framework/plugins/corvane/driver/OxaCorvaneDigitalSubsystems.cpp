/*
 * Turns a session's digital settings into board words and runs digital input and output one scan
 * at a time, as clocked buffered transfers or, for input only, as change detection. The base class
 * drives the order: Configure resets, Start calls Programme, and Stop ends in StopBoard. Change
 * detection adds its own thread, which waits on the board's event and passes each change to a
 * queued request or to the unread queue that ReadSingleScan empties. changeLock_ guards those two
 * and changed_ announces news about them, while eventLock_ guards the event handle. Boards of the
 * digital class are addressed port by port, others through single-word calls.
 */
#include <algorithm>
#include <chrono>

#include <oxadaq/OxaChannels.h>
#include <win/winevent.h>

#include "OxaCorvaneDevice.h"
#include "OxaCorvaneSettings.h"
#include "OxaCorvaneSubsystems.h"

using namespace OxaDaq;

namespace OxaCorvane {
namespace {

constexpr DWORD kInputChanged = 0x1;
constexpr DWORD kDetectionEvents = 0x20001;
constexpr DWORD kInterruptSource = 0x8000;  // events of the port interrupts on a digital board
constexpr std::uint32_t kPorts = 8;
// Changes kept for synchronous reads that have not come yet; the oldest go first.
constexpr std::size_t kUnreadLimit = 4096;

// A channel of the wanted type whose index the board has, or nothing.
template <typename Channel>
const Channel* PortChannel(COxaChannel* channel, std::int32_t ports, bool banked) {
  const auto* typed = dynamic_cast<const Channel*>(channel);
  if (typed == nullptr || typed->GetIndex() < 0 || typed->GetIndex() >= ports) return nullptr;
  // Programme indexes its masks array, kPorts entries long, by port number on banked boards, so
  // port 8 or above would write past its end.
  if (banked && static_cast<std::uint32_t>(typed->GetIndex()) >= kPorts) return nullptr;
  return typed;
}

}  // namespace

// Only adds bits to config, so bits the caller set beforehand survive. It can return false after
// changing config, which is why both callers pass local copies and store them only on success.
bool Pacing(const COxaSessionImpl& session, const PacingBits& bits, double base, bool buffered, std::uint32_t& config,
            std::uint32_t& scanDivisor) {
  scanDivisor = 0;
  switch (session.timing.GetScanClockSource()) {
    case OxaTimingClockSourceInternal: {
      config |= bits.internal;
      const auto divisor = TruncatedDivisor(base, session.timing.GetScanRate());
      // An unbuffered run does not need a divisor and goes on with 0. A buffered one is refused,
      // for instance when the rate is 0 or higher than the base clock.
      if (!divisor && buffered) return false;
      scanDivisor = divisor.value_or(0);
      break;
    }
    case OxaTimingClockSourceExternal:
    case OxaTimingClockSourceSlave: config |= bits.external; break;
    case OxaTimingClockSourceContinuous: config |= bits.continuous; break;
    default: break;
  }
  if (session.startTrigger.GetTriggerSource() == OxaTriggerSourceExternal)
    config |= session.startTrigger.GetTriggerEdge() == OxaDigitalEdgeRising ? bits.startRising : bits.startOther;
  if (session.stopTrigger.GetTriggerSource() == OxaTriggerSourceExternal)
    config |= session.stopTrigger.GetTriggerEdge() == OxaDigitalEdgeRising ? bits.stopRising : bits.stopOther;
  return true;
}

// --- Digital input ------------------------------------------------------------------------------

COxaCorvaneDISubsystem::COxaCorvaneDISubsystem() : COxaCorvaneSubsystem(OxaSubsystemKindDI, DigitalIn) {}

// The detector thread and the worker both use this object, so they have to end before its members
// are destroyed. StopDetection returns at once when detection never ran.
COxaCorvaneDISubsystem::~COxaCorvaneDISubsystem() {
  StopDetection();
  HaltWorker();
}

bool COxaCorvaneDISubsystem::DigitalBoard() const { return (device_->BoardClass() & kClassDigital) != 0; }

// Called from the base Configure, so changes kept from an earlier run cannot be read by the next
// session. Ports that are never read stay 0 in latest_.
void COxaCorvaneDISubsystem::ResetBoard() {
  if (!DigitalBoard()) (void)api_->CvDInReset(adapter_);
  std::fill(std::begin(interruptMasks_), std::end(interruptMasks_), 0u);
  const std::lock_guard<std::mutex> hold(changeLock_);
  latest_.fill(0);
  unread_.clear();
}

// Everything is worked out in locals and copied to the members at the end, so a refusal leaves the
// previous programme whole. The base Start has already refused more than kChannelListEntries
// channels, which keeps list[position++] in bounds.
int COxaCorvaneDISubsystem::Programme() {
  const bool banked = DigitalBoard();
  if (Buffered() && !banked) return OXADAQ_ERR_NOT_CAPABLE;  // only digital boards clock digital data
  const std::int32_t ports = device_->GetNumberOfDIChannels();
  const COxaTiming& timing = session_->timing;
  std::uint32_t list[kChannelListEntries] = {};
  std::uint32_t masks[kPorts] = {};
  std::uint32_t config = 0;
  std::int32_t position = 0;
  for (COxaChannel* channel : session_->channels) {
    const auto* di = PortChannel<COxaDIChannel>(channel, ports, banked);
    if (di == nullptr) return OXADAQ_ERR_CHANNEL_NOT_FOUND;
    const auto index = static_cast<std::uint32_t>(di->GetIndex());
    list[position++] = index;
    if (!Detecting()) continue;
    if (banked) {
      masks[index] = di->GetEdgeMask();
    } else if (index == 0) {
      const _tOxaDigitalEdge edge = timing.GetScanEdge();
      for (std::uint32_t line = 0; line < 8; ++line) {
        if ((di->GetEdgeMask() >> line & 1u) == 0) continue;
        if (edge == OxaDigitalEdgeRising || edge == OxaDigitalEdgeBoth) config |= 1u << (2 * line);
        if (edge == OxaDigitalEdgeFalling || edge == OxaDigitalEdgeBoth) config |= 1u << (2 * line + 1);
      }
    }
  }
  std::uint32_t scanDivisor = 0;
  // Change detection has no scan clock, and its config already holds the edge bits, so the pacing
  // bits must not be mixed in.
  if (!Detecting() && !Pacing(*session_, kInputPacing, cv::kSlowBaseClockHz, Buffered(), config, scanDivisor))
    return OXADAQ_ERR_INVALID_PARAMETER;
  std::copy(std::begin(list), std::end(list), std::begin(channelList_));
  std::copy(std::begin(masks), std::end(masks), std::begin(interruptMasks_));
  config_ = config;
  scanDivisor_ = scanDivisor;
  return OXADAQ_SUCCESS;
}

// The base Start comes first because it programmes the board words that the detector arms with.
// Returning early while running keeps a second detector from being started.
int COxaCorvaneDISubsystem::Start() {
  if (Running()) return OXADAQ_SUCCESS;
  const int started = COxaCorvaneSubsystem::Start();
  if (started != OXADAQ_SUCCESS || !Detecting()) return started;
  {
    // Reset before the thread exists: a detectorEnded_ left over from the last run would end the
    // wait below before the board is armed.
    const std::lock_guard<std::mutex> hold(changeLock_);
    unread_.clear();
    detectorEnded_ = false;
    armed_ = false;
    pendingListener_ = nullptr;
    pendingScans_ = 0;
  }
  // Must be set before the thread starts, since Detect leaves its loop as soon as it finds the
  // flag down.
  detecting_.store(true);
  if (!detector_.Start(&COxaCorvaneDISubsystem::DetectTrampoline, this)) {
    detecting_.store(false);
    (void)COxaCorvaneSubsystem::Stop();
    return OXADAQ_ERR_OUT_OF_MEMORY;
  }
  // Returns once the board reports changes, so that none made after Start is missed.
  std::unique_lock<std::mutex> hold(changeLock_);
  // detectorEnded_ is part of the condition because a detector that fails to arm never sets
  // armed_, and Start would then wait for ever.
  changed_.wait(hold, [this] { return armed_ || detectorEnded_; });
  return OXADAQ_SUCCESS;
}

// The order matters: lower the flag, wake the thread, join it, and only then clear the event it
// was waiting on. A thread still running with the flag already down is joined as well.
void COxaCorvaneDISubsystem::StopDetection() {
  if (!detecting_.exchange(false) && !detector_.IsRunning()) return;
  {
    const std::lock_guard<std::mutex> hold(eventLock_);
    // Without this the detector would notice the lowered flag only when its current wait times
    // out.
    if (privateEvent_ != nullptr) (void)SetEvent(privateEvent_);
  }
  (void)detector_.Join();
  HANDLE event = nullptr;
  {
    // The member is emptied under the lock before the event is cleared, so a HaltWorker coming
    // later finds null and does not signal a cleared handle.
    const std::lock_guard<std::mutex> hold(eventLock_);
    event = privateEvent_;
    privateEvent_ = nullptr;
  }
  try {
    (void)api_->CvClearUserEvents(adapter_, DigitalIn, 0xFFFFF);
    if (event != nullptr) {
      if (DigitalBoard()) (void)api_->CvDIClearPrivateEvent(adapter_, &event);
      else (void)api_->CvDInClearPrivateEvent(adapter_, &event);
    }
  } catch (const ECorvane&) {
    // The board stops reporting changes either way; Stop goes on to reset it.
  }
  IOxaEventListener* listener = nullptr;
  {
    // Whoever takes pendingListener_ under this lock owes it the one callback. The callback itself
    // comes after the lock is left, so a listener may call ReadMultipleScans, which takes the same
    // lock.
    const std::lock_guard<std::mutex> hold(changeLock_);
    detectorEnded_ = true;
    listener = pendingListener_;
    pendingListener_ = nullptr;
    pendingScans_ = 0;
  }
  changed_.notify_all();
  // A queued request that no change will complete any more is handed back, not forgotten.
  if (listener != nullptr) listener->OnEvent(OxaEventWorkerFailed, OxaEventData(OXADAQ_ERR_INVALID_STATE));
}

int COxaCorvaneDISubsystem::Stop() {
  // The detector still uses the adapter, so it ends before the base Stop reaches StopBoard and
  // resets the board.
  if (Detecting() && Running()) StopDetection();
  return COxaCorvaneSubsystem::Stop();
}

// The base Stop turns this exception into OXADAQ_ERR_PLUGIN. The throw skips no reset, as the one
// below is only for boards that never take the buffered branch.
void COxaCorvaneDISubsystem::StopBoard(bool wasBuffered) {
  if (wasBuffered && DigitalBoard() &&
      !EndTransfer(&CCorvaneAPI::CvDIAsyncStop, &CCorvaneAPI::CvDIAsyncTerm, &CCorvaneAPI::CvDIClearPrivateEvent))
    throw ECorvane("CvDIAsyncStop", OXADAQ_ERR_PLUGIN);
  if (!DigitalBoard()) (void)api_->CvDInReset(adapter_);
}

int COxaCorvaneDISubsystem::DetectTrampoline(void* self) {
  static_cast<COxaCorvaneDISubsystem*>(self)->Detect();
  return 0;
}

// eventKind returns the event source that Detect must pass each time it arms the user events. A
// failing board call leaves as ECorvane and is reported by Detect.
void COxaCorvaneDISubsystem::ArmDetection(DWORD& eventKind) {
  if (DigitalBoard()) {
    (void)api_->CvDIOReset(adapter_);
    (void)api_->CvDIOSetIntrMask(adapter_, interruptMasks_);
    (void)api_->CvDIOIntrEnable(adapter_, 1);
    (void)api_->CvAdapterEnableInterrupt(adapter_, 1);
    TakePrivateEvent(&CCorvaneAPI::CvDISetPrivateEvent);
    eventKind = DigitalIn | kInterruptSource;
  } else {
    (void)api_->CvDInReset(adapter_);
    TakePrivateEvent(&CCorvaneAPI::CvDInSetPrivateEvent);
    (void)api_->CvAdapterEnableInterrupt(adapter_, 1);
    (void)api_->CvDInSetCfg(adapter_, config_);
    eventKind = DigitalIn;
  }
}

// Reads what changed and hands it to a waiting read or a queued request; the session hears of
// every change, in order, after the lock is left.
void COxaCorvaneDISubsystem::TakeChange() {
  Inputs values{};
  IOxaEventListener* completed = nullptr;
  void* completedBuffer = nullptr;
  {
    const std::lock_guard<std::mutex> hold(changeLock_);
    if (DigitalBoard()) {
      // The ports of the session's channels, as they stand after the interrupt.
      for (std::int32_t i = 0; i < channelCount_; ++i) {
        DWORD value = 0;
        (void)api_->CvDIORead(adapter_, channelList_[i], &value);
        // Indexed by port number, not by position in the channel list. With channels {2, 0} a scan
        // takes latest_[2] first and latest_[0] second.
        latest_[channelList_[i]] = value;
      }
    } else {
      DWORD status = 0;
      (void)api_->CvDInGetStatus(adapter_, &status);
      latest_[0] = status;
      (void)api_->CvDInClearData(adapter_);
    }
    values = latest_;
    if (pendingListener_ != nullptr) {
      // Finished scans are skipped: with 3 done and 2 channels the next one starts at sample 6.
      std::uint16_t* scan = pendingBuffer_ + static_cast<std::size_t>(pendingDone_) * static_cast<std::size_t>(channelCount_);
      for (std::int32_t i = 0; i < channelCount_; ++i) scan[i] = static_cast<std::uint16_t>(latest_[DigitalBoard() ? channelList_[i] : i]);
      if (++pendingDone_ == pendingScans_) {
        completed = pendingListener_;
        completedBuffer = pendingBuffer_;
        pendingListener_ = nullptr;
        pendingScans_ = 0;
      }
    } else {
      // While no request is queued, change number 4097 without a read pushes out the first.
      // Changes that go to a queued request are not kept here as well.
      if (unread_.size() == kUnreadLimit) unread_.pop_front();
      unread_.push_back(values);
    }
  }
  changed_.notify_all();
  if (completed != nullptr) completed->OnEvent(OxaEventTransferDone, completedBuffer);
  // The session gets the local copy, indexed by port, so it sees this change as it was when the
  // lock was held.
  if (session_ != nullptr) session_->OnEvent(OxaEventDigitalInputChanged, values.data());
}

void COxaCorvaneDISubsystem::Detect() {
  DWORD eventKind = DigitalIn;
  try {
    ArmDetection(eventKind);
    (void)api_->CvSetUserEvents(adapter_, eventKind, kDetectionEvents);
  } catch (const ECorvane& error) {
    {
      const std::lock_guard<std::mutex> hold(changeLock_);
      detectorEnded_ = true;
    }
    // Wakes Start, which is waiting for armed_ or detectorEnded_.
    changed_.notify_all();
    if (session_ != nullptr) session_->OnEvent(OxaEventWorkerFailed, OxaEventData(error.code == -1 ? OXADAQ_ERR_PLUGIN : error.code));
    return;
  }
  {
    const std::lock_guard<std::mutex> hold(changeLock_);
    armed_ = true;
  }
  changed_.notify_all();
  HANDLE event = nullptr;
  {
    // A copy is enough for the whole loop, because StopDetection clears the event only after
    // joining this thread.
    const std::lock_guard<std::mutex> hold(eventLock_);
    event = privateEvent_;
  }
  try {
    for (;;) {
      // Checked on both sides of the wait: here for a stop that came while a change was being
      // delivered, below for a wake-up by StopDetection, which brings no board event.
      if (!detecting_.load()) return;
      try {
        (void)api_->CvWaitForEvent(event, kDetectionEvents, static_cast<DWORD>(std::max(timeout_, 1)));
      } catch (const ECorvane& error) {
        if (error.code != -1) throw;
        continue;  // a quiet input is no failure: change detection waits for as long as it runs
      }
      if (!detecting_.load()) return;
      DWORD events = 0;
      (void)api_->CvGetUserEvents(adapter_, DigitalIn, &events);
      if ((events & eTimeout) != 0) throw ECorvane("Driver detects timeout (DI Read)", OXADAQ_ERR_TIMEOUT);
      // Armed again before the input is read: a change made meanwhile raises the next event.
      (void)api_->CvSetUserEvents(adapter_, eventKind, kDetectionEvents);
      if ((events & kInputChanged) != 0) TakeChange();
    }
  } catch (const ECorvane& error) {
    const int code = error.code == -1 ? OXADAQ_ERR_TIMEOUT : error.code;
    IOxaEventListener* listener = nullptr;
    {
      // Ending detection and taking the request happen in one locked step, so ReadMultipleScans
      // either has its request handed back here or sees detectorEnded_ and refuses.
      const std::lock_guard<std::mutex> hold(changeLock_);
      detectorEnded_ = true;
      listener = pendingListener_;
      pendingListener_ = nullptr;
      pendingScans_ = 0;
    }
    changed_.notify_all();
    if (session_ != nullptr) session_->OnEvent(OxaEventWorkerFailed, OxaEventData(code));
    if (listener != nullptr) listener->OnEvent(OxaEventWorkerFailed, OxaEventData(code));
  }
}

// In change detection each call returns the oldest unread change and waits up to timeout_
// milliseconds for one; a negative time-out counts as 0. Otherwise it reads the inputs as they
// stand now.
int COxaCorvaneDISubsystem::ReadSingleScan(std::uint16_t* scan) {
  if (!Running()) return OXADAQ_ERR_INVALID_STATE;
  if (scan == nullptr) return OXADAQ_ERR_INVALID_PARAMETER;
  if (const int misfit = ScanFit(); misfit != OXADAQ_SUCCESS) return misfit;
  if (Detecting()) {
    Inputs values{};
    {
      std::unique_lock<std::mutex> hold(changeLock_);
      const bool came = changed_.wait_for(hold, std::chrono::milliseconds(std::max(timeout_, 0)),
                                          [this] { return !unread_.empty() || detectorEnded_; });
      // Changes already kept are still delivered after the detector has ended; the read fails only
      // once the queue is empty.
      if (!came || unread_.empty()) {
        // Stop joins the detector and takes changeLock_ itself, so calling it with the lock held
        // would deadlock.
        hold.unlock();
        (void)Stop();
        return OXADAQ_ERR_TIMEOUT;
      }
      values = unread_.front();
      unread_.pop_front();
    }
    for (std::int32_t i = 0; i < channelCount_; ++i)
      scan[i] = static_cast<std::uint16_t>(values[DigitalBoard() ? channelList_[i] : static_cast<std::size_t>(i)]);
    CountSingleScan();
    return OXADAQ_SUCCESS;
  }
  try {
    if (DigitalBoard()) {
      for (std::int32_t i = 0; i < channelCount_; ++i) {
        DWORD value = 0;
        (void)api_->CvDIORead(adapter_, channelList_[i], &value);
        scan[i] = static_cast<std::uint16_t>(value);
      }
    } else {
      DWORD value = 0;
      (void)api_->CvDInRead(adapter_, &value);
      scan[0] = static_cast<std::uint16_t>(value);
    }
  } catch (const ECorvane&) {
    return OXADAQ_ERR_PLUGIN;
  }
  CountSingleScan();
  return OXADAQ_SUCCESS;
}

int COxaCorvaneDISubsystem::ReadMultipleScans(std::int32_t numberOfScans, std::uint16_t* buffer, IOxaEventListener* listener) {
  // Reads without a listener go to the base class, which for unbuffered sessions calls
  // ReadSingleScan once per scan.
  if (listener == nullptr || !Detecting() || !Running())
    return COxaCorvaneSubsystem::ReadMultipleScans(numberOfScans, buffer, listener);
  // A queued request in change detection: the next changes fill it, one scan each.
  if (numberOfScans < 1 || buffer == nullptr) return OXADAQ_ERR_INVALID_PARAMETER;
  // TakeChange writes 16-bit samples straight into the caller's buffer.
  if (SampleSize() != 2) return OXADAQ_ERR_DATA_TYPE;
  if (const int misfit = ScanFit(); misfit != OXADAQ_SUCCESS) return misfit;
  const std::lock_guard<std::mutex> hold(changeLock_);
  if (detectorEnded_) return OXADAQ_ERR_INVALID_STATE;
  if (pendingListener_ != nullptr) return OXADAQ_ERR_INVALID_STATE;
  // One request at a time. The buffer must hold numberOfScans x channelCount_ samples, 200 for 100
  // scans of 2 channels, and stay valid until the listener is called.
  pendingListener_ = listener;
  pendingBuffer_ = buffer;
  pendingScans_ = numberOfScans;
  pendingDone_ = 0;
  return OXADAQ_SUCCESS;
}

void COxaCorvaneDISubsystem::SetUpTransfer() {
  AcquireInputTransfer(&CCorvaneAPI::CvDISetPrivateEvent);
  (void)api_->CvDIAsyncInit(adapter_, config_, scanDivisor_, EventMask(), static_cast<DWORD>(channelCount_), channelList_[0]);
  (void)api_->CvSetUserEvents(adapter_, DigitalIn, EventMask());
  // Set before the start call, so the flag is already up if that call throws.
  transferStarted_ = true;
  (void)api_->CvDIAsyncStart(adapter_);
}

bool COxaCorvaneDISubsystem::NextRun(DWORD maximum, DWORD& first, DWORD& count) {
  first = 0;
  count = 0;
  (void)api_->CvDIGetBufState(adapter_, maximum, &first, &count);
  return count > 0;
}

TransferTexts COxaCorvaneDISubsystem::Texts() const {
  return kDigitalReadTexts;
}

// --- Digital output -----------------------------------------------------------------------------

COxaCorvaneDOSubsystem::COxaCorvaneDOSubsystem() : COxaCorvaneSubsystem(OxaSubsystemKindDO, DigitalOut) {
  baseClock_ = cv::kFastBaseClockHz;
}

COxaCorvaneDOSubsystem::~COxaCorvaneDOSubsystem() { HaltWorker(); }

bool COxaCorvaneDOSubsystem::DigitalBoard() const { return (device_->BoardClass() & kClassDigital) != 0; }

void COxaCorvaneDOSubsystem::ResetBoard() {
  if (DigitalBoard()) (void)api_->CvDIOReset(adapter_);
  else (void)api_->CvDOutReset(adapter_);
  baseClock_ = cv::kFastBaseClockHz;
}

int COxaCorvaneDOSubsystem::Programme() {
  const bool banked = DigitalBoard();
  if (Buffered() && !banked) return OXADAQ_ERR_NOT_CAPABLE;
  const std::int32_t ports = device_->GetNumberOfDOChannels();
  std::uint32_t list[kChannelListEntries] = {};
  std::uint32_t portMask = 0;
  std::int32_t position = 0;
  for (COxaChannel* channel : session_->channels) {
    const auto* out = PortChannel<COxaDOChannel>(channel, ports, banked);
    if (out == nullptr) return OXADAQ_ERR_CHANNEL_NOT_FOUND;
    const auto index = static_cast<std::uint32_t>(out->GetIndex());
    list[position++] = index;
    // Ports 0 and 2 give 0x5. The test keeps the shift below the width of the 32-bit mask, where
    // it would be undefined.
    if (index < 32) portMask |= 1u << index;
  }
  std::uint32_t config = 0x40;  // the 33-MHz base clock
  std::uint32_t scanDivisor = 0;
  if (!Pacing(*session_, kOutputPacing, baseClock_, Buffered(), config, scanDivisor)) return OXADAQ_ERR_INVALID_PARAMETER;
  if (session_->dataStream.GetNumberOfScans() > 1 && session_->dataStream.GetRegenerate() != 0) config |= 0x2000;
  std::copy(std::begin(list), std::end(list), std::begin(channelList_));
  config_ = config;
  scanDivisor_ = scanDivisor;
  // Left to the end so that a refused programme does not touch the port directions. Only the
  // session's own ports are enabled.
  if (banked) (void)api_->CvDIOEnableOutput(adapter_, portMask);
  return OXADAQ_SUCCESS;
}

void COxaCorvaneDOSubsystem::StopBoard(bool wasBuffered) {
  // A transfer that would not end is remembered rather than thrown at once, so the outputs are
  // reset in either case before the error is reported.
  const bool ended = !wasBuffered || !DigitalBoard() ||
                     EndTransfer(&CCorvaneAPI::CvDOAsyncStop, &CCorvaneAPI::CvDOAsyncTerm, &CCorvaneAPI::CvDOClearPrivateEvent);
  if (DigitalBoard()) (void)api_->CvDIOReset(adapter_);
  else (void)api_->CvDOutReset(adapter_);
  if (!ended) throw ECorvane("CvDOAsyncStop", OXADAQ_ERR_PLUGIN);
}

int COxaCorvaneDOSubsystem::WriteSingleScan(std::uint16_t* scan) {
  if (!Running()) return OXADAQ_ERR_INVALID_STATE;
  if (scan == nullptr) return OXADAQ_ERR_INVALID_PARAMETER;
  if (const int misfit = ScanFit(); misfit != OXADAQ_SUCCESS) return misfit;
  const std::uint32_t boardClass = device_->BoardClass();
  try {
    // Tested first, so a board that has both class bits takes the single-word path, which writes
    // only scan[0].
    if ((boardClass & kClassAnalog) != 0) {
      (void)api_->CvDOutWrite(adapter_, scan[0]);
    } else if ((boardClass & kClassDigital) != 0) {
      for (std::int32_t i = 0; i < channelCount_; ++i) (void)api_->CvDIOWrite(adapter_, channelList_[i], scan[i]);
    } else {
      return OXADAQ_ERR_DEVICE_NOT_FOUND;
    }
  } catch (const ECorvane&) {
    return OXADAQ_ERR_PLUGIN;
  }
  CountSingleScan();
  return OXADAQ_SUCCESS;
}

void COxaCorvaneDOSubsystem::SetUpTransfer() {
  (void)api_->CvAcquireBuffer(adapter_, &driverBuffer_, static_cast<DWORD>(frameCount_), static_cast<DWORD>(scansPerFrame_),
                              static_cast<DWORD>(channelCount_), DigitalOut, BufferMode());
  FillFirstLap();  // the priming write goes out first
  TakePrivateEvent(&CCorvaneAPI::CvDOSetPrivateEvent);
  (void)api_->CvDOAsyncInit(adapter_, config_, scanDivisor_, EventMask(), static_cast<DWORD>(channelCount_), channelList_);
  (void)api_->CvSetUserEvents(adapter_, DigitalOut, EventMask());
  transferStarted_ = true;
}

// Kept apart from SetUpTransfer, which leaves the transfer initialised and its first data in place
// but not yet running.
void COxaCorvaneDOSubsystem::StartTransfer() { (void)api_->CvDOAsyncStart(adapter_); }

bool COxaCorvaneDOSubsystem::NextRun(DWORD maximum, DWORD& first, DWORD& count) {
  first = 0;
  count = 0;
  (void)api_->CvDOGetBufState(adapter_, maximum, &first, &count);
  return count > 0;
}

TransferTexts COxaCorvaneDOSubsystem::Texts() const {
  return {"Driver detects timeout (DO Read)", "DO Read error - eBufferError", "DO Read error - data error (out-of-range)",
          OXADAQ_ERR_BUFFER};
}

}  // namespace OxaCorvane
