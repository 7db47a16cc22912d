#include "OxaCorvaneSubsystem.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <win/winevent.h>

#include "OxaCorvaneDriver.h"
#include "OxaCorvaneSettings.h"

using namespace OxaDaq;

namespace OxaCorvane {

COxaCorvaneSubsystem::COxaCorvaneSubsystem(int kind, DWORD boardSubsystem)
    : kind_(kind),
      boardSubsystem_(boardSubsystem),
      ring_(kind == 1 || kind == 3 || kind == 5 ? COxaScanRing::Direction::Output : COxaScanRing::Direction::Input) {}

COxaCorvaneSubsystem::~COxaCorvaneSubsystem() { HaltWorker(); }

void COxaCorvaneSubsystem::Attach(CCorvaneAPI* api, COxaCorvaneDevice* device, const CvSubsystemInfo& info,
                                  std::uint32_t adapterNumber, std::int32_t resolution) {
  api_ = api;
  device_ = device;
  info_ = info;
  adapterNumber_ = adapterNumber;
  resolution_ = resolution;
}

void COxaCorvaneSubsystem::HaltWorker() {
  run_.store(false);
  {
    // A worker blocked on the board's event wakes now instead of after its time-out.
    const std::lock_guard<std::mutex> hold(eventLock_);
    if (privateEvent_ != nullptr) (void)SetEvent(privateEvent_);
  }
  (void)worker_.Join();
}

namespace {

// The driver's answer when its state folder (the locks that keep other processes off) cannot be
// used: no other session holds the subsystem, so "in use" would send the user looking for one.
constexpr int kDriverStateUnusable = -112;

int RefusalCode(int boardError) {
  return boardError == kDriverStateUnusable ? OXADAQ_ERR_DEVICE_ACCESS : OXADAQ_ERR_SUBSYSTEM_IN_USE;
}

}  // namespace

int COxaCorvaneSubsystem::ReserveBoard() {
  if (device_ == nullptr || api_ == nullptr) return OXADAQ_ERR_SUBSYSTEM_IN_USE;
  if (acquired_) return OXADAQ_SUCCESS;
  int boardError = 0;
  if (adapter_ == nullptr) {
    adapter_ = device_->OpenBoard(&boardError);
    if (adapter_ == nullptr) return RefusalCode(boardError);
  }
  bool taken = false;
  {
    const std::lock_guard<std::mutex> hold(device_->Mutex());
    const bool counters = boardSubsystem_ == CounterTimer || boardSubsystem_ == DSPCounter;
    // CI and CO share the board's one counter reservation; its first holder takes it.
    if (counters && device_->counterUsers > 0) {
      ++device_->counterUsers;
      taken = true;
    } else {
      try {
        (void)api_->CvAdapterAcquireSubsystem(&adapter_, 0, boardSubsystem_, 1);
        taken = true;
        if (counters) {
          device_->counterUsers = 1;
          device_->counterConfig = 0;
          device_->counterGate = 0;
        }
      } catch (const ECorvane& e) {
        // Refused (another process holds it, or the driver cannot reserve at all): the board is
        // not kept open for nothing.
        boardError = e.code;
      }
    }
  }
  if (!taken) {
    adapter_ = nullptr;
    device_->CloseBoard();
    return RefusalCode(boardError);
  }
  acquired_ = true;
  return OXADAQ_SUCCESS;
}

bool COxaCorvaneSubsystem::ReleaseBoard() {
  if (adapter_ == nullptr) return true;
  if (acquired_) {
    const std::lock_guard<std::mutex> hold(device_->Mutex());
    const bool counters = boardSubsystem_ == CounterTimer || boardSubsystem_ == DSPCounter;
    if (counters && device_->counterUsers > 1) {
      --device_->counterUsers;
    } else {
      try {
        (void)api_->CvAdapterAcquireSubsystem(&adapter_, 0, boardSubsystem_, 0);
      } catch (const ECorvane&) {
        return false;
      }
      if (counters) device_->counterUsers = 0;
    }
  }
  adapter_ = nullptr;
  acquired_ = false;
  device_->CloseBoard();
  return true;
}

int COxaCorvaneSubsystem::Configure(COxaSessionImpl* session) {
  if (session == nullptr) return OXADAQ_ERR_INVALID_SESSION;
  if (state_.load() != OxaDriverSessionStateIdle) return OXADAQ_ERR_INVALID_STATE;
  const bool held = acquired_;
  if (const int refused = ReserveBoard(); refused != OXADAQ_SUCCESS) return refused;
  try {
    ResetBoard();
  } catch (const ECorvane&) {
    // A reservation made for this Configure alone is given back, so that a retry can succeed.
    if (!held) (void)ReleaseBoard();
    return OXADAQ_ERR_SUBSYSTEM_IN_USE;
  }
  overrun_.store(false);
  workerError_.store(0);
  staging_.clear();
  stagedScans_ = 0;
  session_ = session;
  record_ = session->dataStream.GetImpl();
  mode_ = session->timing.GetMode();
  channelCount_ = static_cast<std::int32_t>(session->channels.size());
  scansPerFrame_ = session->dataStream.GetNumberOfScans();
  frameCount_ = session->dataStream.GetNumberOfFrames();
  record_->sampleSize = SampleSize();
  state_.store(OxaDriverSessionStateConfigured);
  return OXADAQ_SUCCESS;
}

int COxaCorvaneSubsystem::GetCustomProperty(std::string, int, void*) { return OXADAQ_ERR_ATTRIBUTE_NOT_FOUND; }
int COxaCorvaneSubsystem::SetCustomProperty(std::string, int, void*) { return OXADAQ_ERR_ATTRIBUTE_NOT_FOUND; }

int COxaCorvaneSubsystem::Start() {
  const int state = state_.load();
  if (state == OxaDriverSessionStateRunning) return OXADAQ_SUCCESS;
  if (state != OxaDriverSessionStateConfigured) return OXADAQ_ERR_INVALID_STATE;
  // The worker cannot start the run that follows its own: it would have to wait for itself.
  if (worker_.IsRunning() && workerThread_.load() == std::this_thread::get_id()) return OXADAQ_ERR_INVALID_STATE;
  (void)worker_.Join();  // a run that ended by itself, or was stopped by its listener, may still be returning
  const COxaTiming& timing = session_->timing;
  const COxaDataStream& stream = session_->dataStream;
  channelCount_ = static_cast<std::int32_t>(session_->channels.size());
  if (channelCount_ > kChannelListEntries) return OXADAQ_ERR_INVALID_PARAMETER;
  scansPerFrame_ = stream.GetNumberOfScans();
  frameCount_ = stream.GetNumberOfFrames();
  scanRate_ = timing.GetScanRate();
  convertRate_ = timing.GetConvertRate();
  tolerated_ = stream.GetOverUnderRun() != 0;
  continuous_ = timing.GetDuration() == OxaTimingDurationContinuous;
  mode_ = timing.GetMode();
  if (Buffered() && (scansPerFrame_ < 1 || frameCount_ < 1 || channelCount_ < 1)) return OXADAQ_ERR_INVALID_PARAMETER;
  try {
    if (const int refused = Programme(); refused != OXADAQ_SUCCESS) return refused;
  } catch (const ECorvane&) {
    return OXADAQ_ERR_PLUGIN;
  }
  timeout_ = TimeoutFor(timing.GetTimeout(), info_.fifo_size, scanRate_, channelCount_, IsOutput());
  COxaRingCompletion refused;
  const int allocated = ring_.Allocate(Buffered() ? frameCount_ : 1, Buffered() ? scansPerFrame_ : 1, RingScanBytes(), refused);
  refused.Deliver();
  if (allocated != OXADAQ_SUCCESS) return allocated;
  ring_.SetOverrunTolerated(tolerated_);
  if (IsOutput() && Buffered()) {
    // The whole ring is free for the caller, less what was primed before this Start.
    (void)ring_.AdvanceScans(0, ring_.Capacity(), nullptr);
    if (stagedScans_ > 0) (void)ring_.Transfer(std::min(stagedScans_, ring_.Capacity()), staging_.data(), 0);
    staging_.clear();
    stagedScans_ = 0;
    copied_ = 0;
  }
  workerError_.store(0);  // a failure of the last run does not outlive it
  state_.store(OxaDriverSessionStateRunning);
  if (!Buffered()) return OXADAQ_SUCCESS;

  {
    const std::lock_guard<std::mutex> hold(beginLock_);
    setUpDone_ = false;
  }
  run_.store(true);
  if (!worker_.Start(&COxaCorvaneSubsystem::Trampoline, this)) {
    run_.store(false);
    state_.store(OxaDriverSessionStateConfigured);
    StopBoard(false);
    return OXADAQ_ERR_OUT_OF_MEMORY;
  }
  if (continuous_) {
    // Returns once the board transfer runs (or its set-up failed), so reads meet a running board.
    std::unique_lock<std::mutex> hold(beginLock_);
    begun_.wait(hold, [this] { return setUpDone_; });
  } else {
    (void)worker_.Join();
  }
  return OXADAQ_SUCCESS;
}

int COxaCorvaneSubsystem::Stop() {
  const int state = state_.load();
  if (state == OxaDriverSessionStateConfigured) return OXADAQ_SUCCESS;
  if (state != OxaDriverSessionStateRunning) return OXADAQ_ERR_INVALID_STATE;
  const bool buffered = Buffered();
  HaltWorker();  // returns at once when a listener stops its own worker
  // Nothing waits for a request that no worker will serve any more.
  // Closed, not only cancelled: a read that passed its state check just before must not wait.
  ring_.Close(OXADAQ_ERR_INVALID_STATE).Deliver();
  state_.store(OxaDriverSessionStateConfigured);
  try {
    StopBoard(buffered);
  } catch (const ECorvane&) {
    return OXADAQ_ERR_PLUGIN;
  }
  return OXADAQ_SUCCESS;
}

int COxaCorvaneSubsystem::CleanUp() {
  const int state = state_.load();
  if (state == OxaDriverSessionStateRunning) (void)Stop();
  else if (state != OxaDriverSessionStateConfigured) return OXADAQ_ERR_INVALID_STATE;
  (void)worker_.Join();
  ring_.Release();
  staging_.clear();
  stagedScans_ = 0;
  state_.store(OxaDriverSessionStateIdle);
  (void)ReleaseBoard();
  return OXADAQ_SUCCESS;
}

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

void COxaCorvaneSubsystem::ReleaseTransfer(ClearEvent clearEvent) {
  if (transferStarted_) {
    transferStarted_ = false;
    (void)Quietly([&] { (void)api_->CvClearUserEvents(adapter_, boardSubsystem_, 0xFFFFF); });
  }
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
}

int COxaCorvaneSubsystem::ReadSingleScan(std::uint32_t*) { return OXADAQ_ERR_PLUGIN; }
int COxaCorvaneSubsystem::ReadSingleScan(std::uint16_t*) { return OXADAQ_SUCCESS; }
int COxaCorvaneSubsystem::WriteSingleScan(std::uint32_t*) { return OXADAQ_ERR_PLUGIN; }
int COxaCorvaneSubsystem::WriteSingleScan(std::uint16_t*) { return OXADAQ_SUCCESS; }

void COxaCorvaneSubsystem::CountSingleScan() {
  if (record_ == nullptr) return;
  record_->availableScans.store(1, std::memory_order_relaxed);
  record_->totalScans.fetch_add(1, std::memory_order_relaxed);
}

void COxaCorvaneSubsystem::PublishCounts() {
  if (record_ == nullptr) return;
  record_->availableScans.store(ring_.Available(), std::memory_order_relaxed);
  record_->totalScans.store(GetTotalScans(), std::memory_order_relaxed);
}

template <typename Sample>
int COxaCorvaneSubsystem::Read(std::int32_t numberOfScans, Sample* buffer, IOxaEventListener* listener) {
  if (IsOutput()) return OXADAQ_ERR_INCOMPATIBLE;
  if (state_.load() == OxaDriverSessionStateConfigured) (void)Start();
  if (!Running()) return OXADAQ_ERR_INVALID_STATE;
  if (overrun_.load()) return OXADAQ_ERR_OVERRUN;
  if (const int failed = workerError_.load(); failed != 0) return failed;
  if (numberOfScans < 0 || (buffer == nullptr && numberOfScans > 0)) return OXADAQ_ERR_INVALID_PARAMETER;
  // Scans are copied at the subsystem's sample size: a buffer of another width would be overrun.
  if (static_cast<std::int32_t>(sizeof(Sample)) != SampleSize()) return OXADAQ_ERR_DATA_TYPE;
  const bool oneByOne = !Buffered() || scansPerFrame_ < 2;
  if (listener != nullptr) {
    // Only a worker serves a queued request; without one it would wait for ever.
    if (oneByOne) return OXADAQ_ERR_PLUGIN;
    const int queued = ring_.Queue(numberOfScans, buffer, listener);
    if (queued == OXADAQ_SUCCESS && record_ != nullptr) record_->availableScans.store(ring_.Available(), std::memory_order_relaxed);
    return queued;
  }
  if (oneByOne) {
    for (std::int32_t i = 0; i < numberOfScans; ++i) {
      Sample* scan = buffer + static_cast<std::size_t>(i) * static_cast<std::size_t>(channelCount_);
      if (const int result = ReadSingleScan(scan); result != OXADAQ_SUCCESS) return result;
    }
    return OXADAQ_SUCCESS;
  }
  const int moved = ring_.Transfer(numberOfScans, buffer, timeout_);
  if (moved == OXADAQ_ERR_TIMEOUT) {
    (void)Stop();
    return OXADAQ_ERR_TIMEOUT;
  }
  if (moved == OXADAQ_ERR_INVALID_STATE && workerError_.load() != 0) return workerError_.load();
  if (moved == OXADAQ_SUCCESS) PublishCounts();
  return moved;
}

int COxaCorvaneSubsystem::ReadMultipleScans(std::int32_t numberOfScans, std::uint32_t* buffer, IOxaEventListener* listener) {
  return Read(numberOfScans, buffer, listener);
}
int COxaCorvaneSubsystem::ReadMultipleScans(std::int32_t numberOfScans, std::uint16_t* buffer, IOxaEventListener* listener) {
  return Read(numberOfScans, buffer, listener);
}

int COxaCorvaneSubsystem::WriteMultipleScans(std::int32_t, std::uint32_t*, IOxaEventListener*) { return OXADAQ_ERR_PLUGIN; }

int COxaCorvaneSubsystem::WriteMultipleScans(std::int32_t numberOfScans, std::uint16_t* buffer, IOxaEventListener* listener) {
  if (!IsOutput()) return OXADAQ_ERR_INCOMPATIBLE;
  if (numberOfScans < 0 || (buffer == nullptr && numberOfScans > 0)) return OXADAQ_ERR_INVALID_PARAMETER;
  if (SampleSize() != 2) return OXADAQ_ERR_DATA_TYPE;
  if (state_.load() == OxaDriverSessionStateConfigured) {
    if (session_->timing.GetMode() == OxaTimingModeBufferedIO && listener == nullptr) {
      // Primes the generation: the worker puts these scans in the board's buffer before it starts.
      if (const int primed = Prime(numberOfScans, buffer); primed != OXADAQ_SUCCESS) return primed;
      return Start();
    }
    if (const int started = Start(); started != OXADAQ_SUCCESS) return started;
  }
  if (!Running()) return OXADAQ_ERR_INVALID_STATE;
  if (overrun_.load()) return OXADAQ_ERR_UNDERRUN;
  if (const int failed = workerError_.load(); failed != 0) return failed;
  if (Buffered() && scansPerFrame_ >= 2) return WriteBuffered(numberOfScans, buffer, listener);
  if (listener != nullptr) return OXADAQ_ERR_PLUGIN;  // nothing would ever complete it
  for (std::int32_t i = 0; i < numberOfScans; ++i) {
    if (const int result = WriteSingleScan(buffer + static_cast<std::size_t>(i) * static_cast<std::size_t>(channelCount_));
        result != OXADAQ_SUCCESS)
      return result;
  }
  return OXADAQ_SUCCESS;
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

int COxaCorvaneSubsystem::WriteBuffered(std::int32_t numberOfScans, std::uint16_t* buffer, IOxaEventListener* listener) {
  const bool packed = RingScanBytes() != static_cast<std::size_t>(channelCount_) * 2;
  if (listener != nullptr) {
    if (ring_.Pending()) return OXADAQ_ERR_INVALID_STATE;  // before the relay is touched
    void* data = buffer;
    if (packed) {
      queuedPacked_.resize(static_cast<std::size_t>(numberOfScans) * RingScanBytes());
      ToRing(buffer, numberOfScans, queuedPacked_.data());
      relay_.target_ = listener;
      relay_.buffer_ = buffer;
      data = queuedPacked_.data();
      listener = &relay_;
    }
    const int queued = ring_.Queue(numberOfScans, data, listener);
    if (queued == OXADAQ_SUCCESS) {
      PublishCounts();
      Nudge();
    }
    return queued;
  }
  std::vector<unsigned char> scans;
  void* data = buffer;
  if (packed) {
    scans.resize(static_cast<std::size_t>(numberOfScans) * RingScanBytes());
    ToRing(buffer, numberOfScans, scans.data());
    data = scans.data();
  }
  const int moved = ring_.Transfer(numberOfScans, data, timeout_);
  if (moved == OXADAQ_ERR_TIMEOUT) {
    (void)Stop();
    return OXADAQ_ERR_TIMEOUT;
  }
  if (moved == OXADAQ_ERR_INVALID_STATE && workerError_.load() != 0) return workerError_.load();
  if (moved == OXADAQ_SUCCESS) {
    PublishCounts();
    Nudge();
  }
  return moved;
}

void COxaCorvaneSubsystem::Nudge() {
  const std::lock_guard<std::mutex> hold(eventLock_);
  if (privateEvent_ != nullptr) (void)SetEvent(privateEvent_);
}

std::size_t COxaCorvaneSubsystem::RingScanBytes() const {
  return static_cast<std::size_t>(channelCount_) * static_cast<std::size_t>(SampleSize());
}

void COxaCorvaneSubsystem::ToRing(const std::uint16_t* scans, std::int32_t count, unsigned char* out) const {
  if (count > 0) std::memcpy(out, scans, static_cast<std::size_t>(count) * RingScanBytes());
}

void COxaCorvaneSubsystem::CopyWrittenToBoard() {
  const std::int32_t capacity = ring_.Capacity();
  if (driverBuffer_ == nullptr || capacity <= 0) return;
  const std::int64_t written = ring_.HostCount();  // 32 bits run out after hours at full rate
  const std::size_t bytes = RingScanBytes();
  auto* board = static_cast<unsigned char*>(driverBuffer_);
  copied_ = std::max(copied_, written - capacity);
  for (; copied_ < written; ++copied_) {
    const auto slot = static_cast<std::int32_t>(copied_ % capacity);
    (void)ring_.GetScan(slot, board + static_cast<std::size_t>(slot) * bytes);
  }
}

int COxaCorvaneSubsystem::ConvertRawToScaled(const std::uint32_t*, double*, std::int32_t, std::int32_t) { return OXADAQ_ERR_PLUGIN; }
int COxaCorvaneSubsystem::ConvertRawToScaled(const std::uint16_t*, double*, std::int32_t, std::int32_t) { return OXADAQ_SUCCESS; }
int COxaCorvaneSubsystem::ConvertScaledToRaw(const double*, std::uint32_t*, std::int32_t, std::int32_t) { return OXADAQ_ERR_PLUGIN; }
int COxaCorvaneSubsystem::ConvertScaledToRaw(const double*, std::uint16_t*, std::int32_t, std::int32_t) { return OXADAQ_SUCCESS; }

int COxaCorvaneSubsystem::GetAvailableScans() { return ring_.Available(); }
// Outputs count what the caller has written (the worker's count starts a ring ahead).
int COxaCorvaneSubsystem::GetTotalScans() {
  return IsOutput() ? static_cast<int>(std::min<std::int64_t>(ring_.HostCount(), std::numeric_limits<int>::max())) : ring_.WorkerCount();
}
int COxaCorvaneSubsystem::GetState() { return state_.load(); }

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

void COxaCorvaneSubsystem::Fail(int code) {
  workerError_.store(code);
  ring_.Close(code).Deliver();  // a read about to wait is told the failure, not a time-out
  if (session_ != nullptr) session_->OnEvent(OxaEventWorkerFailed, OxaEventData(code));
}

void COxaCorvaneSubsystem::Work() {
  const auto begun = [this] {
    {
      const std::lock_guard<std::mutex> hold(beginLock_);
      setUpDone_ = true;
    }
    begun_.notify_all();
  };
  try {
    SetUpTransfer();
  } catch (const ECorvane& error) {
    workerError_.store(WorkerCode(error.code));
    begun();
    return;
  }
  begun();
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
      return;
    }
    while (run_.load()) {
      if (IsOutput()) CopyWrittenToBoard();
      // Every run the board has is taken before the next wait: a frame that completed while the
      // events were not armed raised no event of its own.
      DWORD first = 0;
      DWORD count = 0;
      while (NextRun(first, count)) {
        const auto* data = static_cast<const unsigned char*>(driverBuffer_) + static_cast<std::size_t>(first) * scanBytes;
        const COxaRingCompletion served = ring_.AdvanceScans(static_cast<std::int32_t>(first), static_cast<std::int32_t>(count), data);
        if (ring_.Overrun()) overrun_.store(true);
        PublishCounts();
        served.Deliver();
        if (IsOutput()) CopyWrittenToBoard();
        if (session_ != nullptr) session_->OnEvent(OxaEventTransferDone, nullptr);
        if (!continuous_) {
          run_.store(false);
          return;
        }
        if (!run_.load()) return;  // a listener stopped the run from this thread
      }
      try {
        (void)api_->CvWaitForEvent(event, EventMask(), static_cast<DWORD>(timeout_));
      } catch (const ECorvane&) {
        if (!run_.load()) return;  // Stop cleared the flag while the board was quiet: a normal end
        throw;
      }
      if (!run_.load()) return;
      DWORD events = 0;
      (void)api_->CvGetUserEvents(adapter_, boardSubsystem_, &events);
      // An output whose board ran dry stops; that is an underrun, never a quiet end.
      if ((events & eBufferError) != 0) throw ECorvane(texts.bufferError, IsOutput() ? OXADAQ_ERR_UNDERRUN : OXADAQ_ERR_OVERRUN);
      if ((events & eTimeout) != 0) throw ECorvane(texts.timeout, OXADAQ_ERR_TIMEOUT);
      if ((events & eDataError) != 0) throw ECorvane(texts.dataError, OXADAQ_ERR_DEVICE_ACCESS);
      (void)api_->CvSetUserEvents(adapter_, boardSubsystem_, EventMask());
    }
  } catch (const ECorvane& error) {
    if (!run_.load() && error.code == -1) return;
    Fail(WorkerCode(error.code));
  }
}

}  // namespace OxaCorvane
