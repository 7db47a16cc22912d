// The buffered transfer of every Corvane kind: the output staged before Start (prime), the
// worker that moves scans between the board's driver buffer and the subsystem's ring from Start
// until Stop or a failing step (work), and the play-out of a stopped generation (drain).
#include <algorithm>
#include <chrono>
#include <cstring>

#include <win/winevent.h>

#include "OxaCorvaneSubsystem.h"

using namespace OxaDaq;

namespace OxaCorvane {
void COxaCorvaneSubsystem::AcquireInputTransfer(TakeEvent takeEvent) {
  DWORD mode = BufferMode();
  // The ring copies samples at the subsystem's width: wider samples need wider buffer elements.
  if (SampleSize() == 4) mode |= 0x10u;
  (void)api_->CvAcquireBuffer(adapter_, &driverBuffer_, static_cast<DWORD>(frameCount_), static_cast<DWORD>(scansPerFrame_),
                              static_cast<DWORD>(channelCount_), boardSubsystem_, mode);
  TakePrivateEvent(takeEvent);
}

void COxaCorvaneSubsystem::TakePrivateEvent(TakeEvent takeEvent) {
  HANDLE event = nullptr;
  (void)(api_->*takeEvent)(adapter_, &event);
  const std::lock_guard<std::mutex> hold(eventLock_);
  privateEvent_ = event;
}

bool COxaCorvaneSubsystem::EndTransfer(BoardStep stop, BoardStep term, ClearEvent clearEvent) {
  bool ended = true;
  if (transferStarted_) {
    transferStarted_ = false;
    ended = Quietly([&] { (void)(api_->*stop)(adapter_); });
    (void)Quietly([&] { (void)api_->CvClearUserEvents(adapter_, boardSubsystem_, 0xFFFFF); });
  }
  ended = Quietly([&] { (void)(api_->*term)(adapter_); }) && ended;
  HANDLE event = nullptr;
  {
    const std::lock_guard<std::mutex> hold(eventLock_);
    event = privateEvent_;
    privateEvent_ = nullptr;
  }
  if (event != nullptr) (void)Quietly([&] { (void)(api_->*clearEvent)(adapter_, &event); });
  if (driverBuffer_ != nullptr) {
    void* buffer = driverBuffer_;
    driverBuffer_ = nullptr;
    (void)Quietly([&] { (void)api_->CvReleaseBuffer(adapter_, buffer, boardSubsystem_); });
  }
  return ended;
}

int COxaCorvaneSubsystem::Prime(std::int32_t numberOfScans, const std::uint16_t* buffer) {
  const std::int64_t capacity = std::int64_t{session_->dataStream.GetNumberOfScans()} * session_->dataStream.GetNumberOfFrames();
  channelCount_ = static_cast<std::int32_t>(session_->channels.size());
  if (channelCount_ < 1 || channelCount_ > kChannelListEntries || std::int64_t{stagedScans_} + numberOfScans > capacity)
    return OXADAQ_ERR_INVALID_PARAMETER;
  // The packing needs the channel list now; Start builds the same one again.
  for (std::int32_t i = 0; i < channelCount_; ++i)
    channelList_[i] = static_cast<std::uint32_t>(session_->channels[static_cast<std::size_t>(i)]->GetIndex());
  const std::size_t bytes = RingScanBytes();
  staging_.resize(static_cast<std::size_t>(stagedScans_ + numberOfScans) * bytes, 0xFF);
  ToRing(buffer, numberOfScans, staging_.data() + static_cast<std::size_t>(stagedScans_) * bytes);
  stagedScans_ += numberOfScans;
  return OXADAQ_SUCCESS;
}

void COxaCorvaneSubsystem::Nudge() {
  const std::lock_guard<std::mutex> hold(eventLock_);
  if (privateEvent_ != nullptr) (void)SetEvent(privateEvent_);
}

int COxaCorvaneSubsystem::AwaitVerdict(std::int64_t upTo) {
  {
    std::unique_lock<std::mutex> hold(verdictLock_);
    // A listener writing from the worker's own thread would wait for itself.
    if (!writesAwaitVerdict_ || workerThread_.load() == std::this_thread::get_id()) return OXADAQ_SUCCESS;
    const auto judged = [&] { return verified_ >= upTo || !run_.load() || workerError_.load() != 0; };
    if (timeout_ < 0) {
      verdict_.wait(hold, judged);
    } else {
      (void)verdict_.wait_for(hold, std::chrono::milliseconds(timeout_), judged);
    }
  }
  const int failed = workerError_.load();
  return failed != 0 ? failed : OXADAQ_SUCCESS;
}

void COxaCorvaneSubsystem::Verified(std::int64_t upTo) {
  {
    const std::lock_guard<std::mutex> hold(verdictLock_);
    verified_ = std::max(verified_, upTo);
  }
  verdict_.notify_all();
}

void COxaCorvaneSubsystem::WakeWriters() {
  { const std::lock_guard<std::mutex> hold(verdictLock_); }
  verdict_.notify_all();
}

std::size_t COxaCorvaneSubsystem::RingScanBytes() const {
  return static_cast<std::size_t>(channelCount_) * static_cast<std::size_t>(SampleSize());
}

void COxaCorvaneSubsystem::ToRing(const std::uint16_t* scans, std::int32_t count, unsigned char* out) const {
  if (count > 0) std::memcpy(out, scans, static_cast<std::size_t>(count) * RingScanBytes());
}

void COxaCorvaneSubsystem::FillFirstLap() {
  const std::int32_t capacity = ring_.Capacity();
  if (driverBuffer_ == nullptr || capacity <= 0) return;
  const std::int64_t upTo = std::min<std::int64_t>(ring_.HostCount(), capacity);
  if (upTo <= copied_) return;
  const auto slot = static_cast<std::int32_t>(copied_);
  const COxaRingCompletion served = PlaceScans(slot, static_cast<std::int32_t>(upTo - copied_));
  served.Deliver();
}

// The run must pass neither ring's end; the client's ring gets the room back.
COxaRingCompletion COxaCorvaneSubsystem::PlaceScans(std::int32_t slot, std::int32_t count) {
  const auto from = static_cast<std::int32_t>(copied_ % ring_.Capacity());
  auto* board = static_cast<unsigned char*>(driverBuffer_) + static_cast<std::size_t>(slot) * RingScanBytes();
  (void)ring_.GetScans(from, count, board);
  copied_ += count;
  return ring_.AdvanceScans(from, count, nullptr);
}

// A played slot is taken back from the board only when the client's scans for its next lap are
// there, and they go in at once: the board never plays a slot that was not written for this lap,
// and reaching one stops it with its buffer error.
void COxaCorvaneSubsystem::Refill() {
  const std::int32_t capacity = ring_.Capacity();
  while (run_.load()) {
    const std::int64_t written = ring_.HostCount() - copied_;
    const auto from = static_cast<std::int32_t>(copied_ % capacity);
    const std::int64_t most = std::min<std::int64_t>({written, scansPerFrame_, capacity - from});
    DWORD first = 0;
    DWORD count = 0;
    if (most <= 0 || !NextRun(static_cast<DWORD>(most), first, count)) return;
    if (count > static_cast<DWORD>(most) || first >= static_cast<DWORD>(capacity) || count > static_cast<DWORD>(capacity) - first)
      throw ECorvane("CvGetBufState", OXADAQ_ERR_PLUGIN);
    const COxaRingCompletion served = PlaceScans(static_cast<std::int32_t>(first), static_cast<std::int32_t>(count));
    served.Deliver();
    if (session_ != nullptr) session_->OnEvent(OxaEventTransferDone, nullptr);
  }
}

// The board fills a frame again only once every scan of it was taken, and shows a frame once it is
// filled whole: a run that ends one scan before its frame's end means the frame is there, and its
// last scan is taken only after the copy (TakeHeldScan), so the board never fills what is copied.
bool COxaCorvaneSubsystem::TakeInput(DWORD& first, DWORD& count) {
  const auto perFrame = static_cast<std::int64_t>(scansPerFrame_);
  if (heldScan_) {
    // Copied, but the board did not give it back then: taken now, not copied twice.
    DWORD at = 0;
    DWORD one = 0;
    if (!NextRun(1, at, one)) return false;
    heldScan_ = false;
    ++taken_;
  }
  const std::int64_t left = perFrame - taken_ % perFrame;
  // An overwriting ring takes frames back by itself: nothing is gained by holding a scan there.
  const bool hold = left > 1 && !tolerated_;
  if (!NextRun(static_cast<DWORD>(hold ? left - 1 : left), first, count)) return false;
  taken_ += count;
  if (hold && count == static_cast<DWORD>(left - 1)) {
    ++count;
    heldScan_ = true;
  }
  return true;
}

void COxaCorvaneSubsystem::TakeHeldScan() {
  if (!heldScan_) return;
  DWORD at = 0;
  DWORD one = 0;
  if (!NextRun(1, at, one)) return;  // taken on the next pass
  heldScan_ = false;
  ++taken_;
}

void COxaCorvaneSubsystem::ThrowOnBoardEvents(DWORD events, const TransferTexts& texts) const {
  if ((events & eBufferError) != 0) throw ECorvane(texts.bufferError, texts.bufferErrorCode);
  if ((events & eTimeout) != 0) throw ECorvane(texts.timeout, OXADAQ_ERR_TIMEOUT);
  if ((events & eDataError) != 0) throw ECorvane(texts.dataError, OXADAQ_ERR_DEVICE_ACCESS);
}

void COxaCorvaneSubsystem::Generate(HANDLE event, const TransferTexts& texts) {
  const std::int32_t capacity = ring_.Capacity();
  while (run_.load()) {
    // A queued write is taken into the client's ring as soon as it has room.
    ring_.AdvanceScans(0, 0, nullptr).Deliver();
    const std::int64_t written = ring_.HostCount();
    DWORD mask = EventMask();
    if (!boardStarted_) {
      // The board plays its whole buffer from the first slot on: it starts once that lap is written.
      FillFirstLap();
      if (copied_ == capacity) {
        StartTransfer();
        boardStarted_ = true;
      }
    } else {
      // A board that reached a slot before the scans for it were written has stopped: the events
      // are looked at before those scans are judged in time, so that their write reports it.
      DWORD events = 0;
      (void)api_->CvGetUserEvents(adapter_, boardSubsystem_, &events);
      ThrowOnBoardEvents(events, texts);
      Refill();
      // Nothing written to refill with: a played frame would wake this loop for nothing; the
      // client's next write does, and so does the board running dry.
      if (ring_.HostCount() == copied_) mask &= ~static_cast<DWORD>(eDataReady);
    }
    Verified(written);
    if (!run_.load()) return;
    if (boardStarted_) (void)api_->CvSetUserEvents(adapter_, boardSubsystem_, mask);
    try {
      (void)api_->CvWaitForEvent(event, mask, static_cast<DWORD>(timeout_));
    } catch (const ECorvane& error) {
      if (!run_.load()) return;
      // Only a board that owes a frame is late; a client that writes nothing is not.
      if (error.code != -1 || (boardStarted_ && (mask & eDataReady) != 0)) throw;
    }
    if (!run_.load()) return;
    DWORD events = 0;
    (void)api_->CvGetUserEvents(adapter_, boardSubsystem_, &events);
    ThrowOnBoardEvents(events, texts);
  }
}

int COxaCorvaneSubsystem::Trampoline(void* self) {
  auto* subsystem = static_cast<COxaCorvaneSubsystem*>(self);
  subsystem->workerThread_.store(std::this_thread::get_id());
  subsystem->Work();
  return 0;
}

// A failed board call carries the board's own code (0 for some); the client is given a
// framework code, and never 0 for a failure.
int COxaCorvaneSubsystem::WorkerCode(int code) {
  if (code == -1) return OXADAQ_ERR_TIMEOUT;
  if ((static_cast<std::uint32_t>(code) & 0xFFFF0000u) == 0x80290000u && code != static_cast<int>(0x80290000u)) return code;
  return OXADAQ_ERR_PLUGIN;
}

void COxaCorvaneSubsystem::Drain() {
  const int wait = std::min(DrainMilliseconds(), std::max(timeout_, 0));
  if (wait > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait));
}

void COxaCorvaneSubsystem::Fail(int code) {
  workerError_.store(code);
  ring_.Close(code).Deliver();  // a read about to wait is told the failure, not a time-out
  if (session_ != nullptr) session_->OnEvent(OxaEventWorkerFailed, OxaEventData(code));
}

void COxaCorvaneSubsystem::Work() {
  // However the worker ends, no write waits for its verdict any more.
  struct WakeOnExit {
    COxaCorvaneSubsystem* self;
    ~WakeOnExit() { self->WakeWriters(); }
  } wakeOnExit{this};
  const auto begun = [this](int error) {
    {
      const std::lock_guard<std::mutex> hold(beginLock_);
      setUpDone_ = true;
      setUpError_ = error;
    }
    begun_.notify_all();
  };
  try {
    SetUpTransfer();
    // Played as primed: a regenerating board repeats its buffer, a single pass plays it once; a
    // generation primed in full starts before Start returns.
    if (IsOutput() && (Regenerates() || !continuous_ || copied_ == ring_.Capacity())) {
      StartTransfer();
      boardStarted_ = true;
    }
  } catch (const ECorvane& error) {
    run_.store(false);
    begun(WorkerCode(error.code));
    return;
  }
  begun(0);
  const std::size_t scanBytes = static_cast<std::size_t>(channelCount_) * static_cast<std::size_t>(SampleSize());
  const TransferTexts texts = Texts();
  HANDLE event = nullptr;
  {
    const std::lock_guard<std::mutex> hold(eventLock_);
    event = privateEvent_;
  }
  try {
    BeforeLoop();
    if (Regenerates()) {
      while (run_.load()) {
        try {
          (void)api_->CvWaitForEvent(event, EventMask(), 100);
        } catch (const ECorvane&) {
          // The board repeats the buffer by itself; only Stop ends this wait for good.
        }
      }
      Drain();
      return;
    }
    if (IsOutput() && continuous_) {
      Generate(event, texts);
      if (!run_.load()) Drain();
      return;
    }
    // One pass per frame: the wait, the events, the frame (its last scan given back after the
    // copy), the events re-armed. A frame left on the board (the worker was late) raises its event
    // again at the re-arm, so nothing is taken without an event and no pass finds nothing.
    while (run_.load()) {
      try {
        (void)api_->CvWaitForEvent(event, EventMask(), static_cast<DWORD>(timeout_));
      } catch (const ECorvane&) {
        if (!run_.load()) return;  // Stop cleared the flag while the board was quiet: a normal end
        throw;
      }
      if (!run_.load()) return;
      DWORD events = 0;
      (void)api_->CvGetUserEvents(adapter_, boardSubsystem_, &events);
      ThrowOnBoardEvents(events, texts);
      DWORD first = 0;
      DWORD count = 0;
      if ((events & eDataReady) != 0 &&
          (IsOutput() ? NextRun(static_cast<DWORD>(scansPerFrame_), first, count) : TakeInput(first, count))) {
        const auto* data = static_cast<const unsigned char*>(driverBuffer_) + static_cast<std::size_t>(first) * scanBytes;
        const COxaRingCompletion served =
            ring_.AdvanceScans(static_cast<std::int32_t>(first), static_cast<std::int32_t>(count),
                               IsOutput() ? nullptr : data, COxaScanRing::Source::BoardRing);
        if (!IsOutput()) TakeHeldScan();
        if (!IsOutput() && ring_.Overrun()) overrun_.store(true);
        served.Deliver();
        if (session_ != nullptr) session_->OnEvent(OxaEventTransferDone, nullptr);
        if (!continuous_) {
          run_.store(false);
          return;
        }
        if (!run_.load()) return;  // a listener stopped the run from this thread
      }
      (void)api_->CvSetUserEvents(adapter_, boardSubsystem_, EventMask());
    }
  } catch (const ECorvane& error) {
    if (!run_.load() && error.code == -1) return;
    Fail(WorkerCode(error.code));
  }
}
}  // namespace OxaCorvane
