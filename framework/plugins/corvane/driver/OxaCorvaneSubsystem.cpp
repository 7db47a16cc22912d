#include "OxaCorvaneSubsystem.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>

#include <oxaplugin/OxaPluginDriver.h>
#include <win/winevent.h>

#include "OxaCorvaneDevice.h"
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
  WakeWriters();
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
          // A unit newly reserved starts from its reset state, which its shadow words follow.
          if (boardSubsystem_ == CounterTimer) (void)Quietly([&] { (void)api_->CvUctReset(adapter_); });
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

// Only the internal scan clock is paced by the rate. An analog input's rate is the board's in
// samples per second, which every channel of a scan takes its share of, on a multiplexed
// converter and a simultaneous-sampling board alike.
int COxaCorvaneSubsystem::CheckRate(const COxaSessionImpl& session) const {
  if (session.timing.GetScanClockSource() != OxaTimingClockSourceInternal) return OXADAQ_SUCCESS;
  return OxaCheckScanRate(session, kind_ == 0 ? static_cast<std::int32_t>(session.channels.size()) : 1);
}

int COxaCorvaneSubsystem::Configure(COxaSessionImpl* session) {
  if (session == nullptr) return OXADAQ_ERR_INVALID_SESSION;
  if (state_.load() != OxaDriverSessionStateIdle) return OXADAQ_ERR_INVALID_STATE;
  if (const int refused = CheckRate(*session); refused != OXADAQ_SUCCESS) return refused;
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
  ring_.PublishTo({&record_->availableScans, &record_->totalScans, IsOutput()});
  state_.store(OxaDriverSessionStateConfigured);
  return OXADAQ_SUCCESS;
}

int COxaCorvaneSubsystem::Start() {
  const int state = state_.load();
  if (state == OxaDriverSessionStateRunning) return OXADAQ_SUCCESS;
  if (state != OxaDriverSessionStateConfigured || OxaPluginEnding()) return OXADAQ_ERR_INVALID_STATE;
  // The worker cannot start the run that follows its own: it would have to wait for itself.
  if (worker_.IsRunning() && workerThread_.load() == std::this_thread::get_id()) return OXADAQ_ERR_INVALID_STATE;
  const std::lock_guard<std::mutex> starting(lifecycleLock_);
  // Another thread's Start or Stop may have come first.
  if (const int now = state_.load(); now != OxaDriverSessionStateConfigured)
    return now == OxaDriverSessionStateRunning ? OXADAQ_SUCCESS : OXADAQ_ERR_INVALID_STATE;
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
  if (const int refused = CheckRate(*session_); refused != OXADAQ_SUCCESS) return refused;
  // A ring beyond memory is refused before the board is programmed or any buffer is taken.
  if (const int misfit = COxaScanRing::CheckGeometry(Buffered() ? frameCount_ : 1, Buffered() ? scansPerFrame_ : 1, RingScanBytes());
      misfit != OXADAQ_SUCCESS)
    return misfit;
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
  }
  copied_ = 0;
  boardStarted_ = false;
  {
    const std::lock_guard<std::mutex> hold(verdictLock_);
    verified_ = 0;
    writesAwaitVerdict_ = IsOutput() && Buffered() && continuous_ && !Regenerates();
  }
  taken_ = 0;
  heldScan_ = false;
  workerError_.store(0);  // a failure of the last run does not outlive it
  state_.store(OxaDriverSessionStateRunning);
  if (!Buffered()) return OXADAQ_SUCCESS;

  {
    const std::lock_guard<std::mutex> hold(beginLock_);
    setUpDone_ = false;
    setUpError_ = 0;
  }
  run_.store(true);
  if (!worker_.Start(&COxaCorvaneSubsystem::Trampoline, this)) {
    run_.store(false);
    state_.store(OxaDriverSessionStateConfigured);
    StopBoard(false);
    return OXADAQ_ERR_OUT_OF_MEMORY;
  }
  int setUpError = 0;
  if (continuous_) {
    // Returns once the board transfer runs (or its set-up failed), so reads meet a running board.
    std::unique_lock<std::mutex> hold(beginLock_);
    begun_.wait(hold, [this] { return setUpDone_; });
    setUpError = setUpError_;
  } else {
    (void)worker_.Join();
    const std::lock_guard<std::mutex> hold(beginLock_);
    setUpError = setUpError_;
  }
  if (setUpError != 0) {
    // A buffer the board cannot take (a geometry far beyond memory, say) is refused here, not
    // found by the first read.
    (void)worker_.Join();
    ring_.Close(OXADAQ_ERR_INVALID_STATE).Deliver();
    (void)Quietly([&] { StopBoard(true); });
    workerError_.store(0);
    state_.store(OxaDriverSessionStateConfigured);
    return setUpError;
  }
  return OXADAQ_SUCCESS;
}

int COxaCorvaneSubsystem::Stop() {
  // A listener that stops its run while another thread's Stop waits for that worker leaves the
  // teardown to that Stop.
  std::unique_lock<std::mutex> teardown(lifecycleLock_, std::defer_lock);
  if (workerThread_.load() == std::this_thread::get_id() && worker_.IsRunning()) {
    if (!teardown.try_lock()) return OXADAQ_SUCCESS;
  } else {
    teardown.lock();
  }
  if (const int failed = StopFirst(); failed != OXADAQ_SUCCESS) return failed;
  const int state = state_.load();
  if (state == OxaDriverSessionStateConfigured) return OXADAQ_SUCCESS;
  if (state != OxaDriverSessionStateRunning) return OXADAQ_ERR_INVALID_STATE;
  const bool buffered = Buffered();
  HaltWorker();  // returns at once when a listener stops its own worker
  // Nothing waits for a request that no worker will serve any more.
  // Closed, not only cancelled: a read that passed its state check just before must not wait.
  ring_.Close(OXADAQ_ERR_INVALID_STATE).Deliver();
  int result = OXADAQ_SUCCESS;
  try {
    StopBoard(buffered);
  } catch (const ECorvane&) {
    result = OXADAQ_ERR_PLUGIN;
  }
  // Only now: a read in the Configured state starts the subsystem again, which must not meet a
  // teardown on its way.
  state_.store(OxaDriverSessionStateConfigured);
  return result;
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

void COxaCorvaneSubsystem::CountSingleScan() {
  if (record_ == nullptr) return;
  record_->availableScans.store(1, std::memory_order_relaxed);
  record_->totalScans.fetch_add(1, std::memory_order_relaxed);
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
  if (const int misfit = ScanFit(); misfit != OXADAQ_SUCCESS) return misfit;
  const bool oneByOne = !Buffered() || scansPerFrame_ < 2;
  if (listener != nullptr) {
    // Only a worker serves a queued request; without one it would wait for ever.
    if (oneByOne) return OXADAQ_ERR_PLUGIN;
    return ring_.Queue(numberOfScans, buffer, listener);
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
  return moved;
}

int COxaCorvaneSubsystem::ReadMultipleScans(std::int32_t numberOfScans, std::uint32_t* buffer, IOxaEventListener* listener) {
  return Read(numberOfScans, buffer, listener);
}
int COxaCorvaneSubsystem::ReadMultipleScans(std::int32_t numberOfScans, std::uint16_t* buffer, IOxaEventListener* listener) {
  return Read(numberOfScans, buffer, listener);
}

int COxaCorvaneSubsystem::WriteMultipleScans(std::int32_t numberOfScans, std::uint16_t* buffer, IOxaEventListener* listener) {
  if (!IsOutput()) return OXADAQ_ERR_INCOMPATIBLE;
  if (numberOfScans < 0 || (buffer == nullptr && numberOfScans > 0)) return OXADAQ_ERR_INVALID_PARAMETER;
  if (SampleSize() != 2) return OXADAQ_ERR_DATA_TYPE;
  if (const int misfit = ScanFit(); misfit != OXADAQ_SUCCESS) return misfit;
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
    if (queued == OXADAQ_SUCCESS) Nudge();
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
  if (moved != OXADAQ_SUCCESS) return moved;
  const std::int64_t upTo = ring_.HostCount();
  Nudge();
  return AwaitVerdict(upTo);
}

int COxaCorvaneSubsystem::TransferFit(std::int32_t numberOfScans) const {
  if (!Buffered() || scansPerFrame_ < 2) return OXADAQ_SUCCESS;  // scans go one by one
  return OxaCheckBufferedScans(numberOfScans, Running() ? ring_.Capacity() : 0, record_);
}

int COxaCorvaneSubsystem::ConvertRawToScaled(const std::uint16_t*, double*, std::int32_t, std::int32_t) {
  return OXADAQ_SUCCESS;
}
int COxaCorvaneSubsystem::ConvertScaledToRaw(const double*, std::uint16_t*, std::int32_t, std::int32_t) { return OXADAQ_SUCCESS; }

int COxaCorvaneSubsystem::GetAvailableScans() { return ring_.Available(); }
// Outputs count what the caller has written (the worker's count starts a ring ahead).
int COxaCorvaneSubsystem::GetTotalScans() {
  return IsOutput() ? static_cast<int>(std::min<std::int64_t>(ring_.HostCount(), std::numeric_limits<int>::max())) : ring_.WorkerCount();
}
int COxaCorvaneSubsystem::GetState() { return state_.load(); }


}  // namespace OxaCorvane
