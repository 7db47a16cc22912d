#include "OxaSimuSubsystem.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include <sys/syscall.h>
#include <unistd.h>

#include <oxaplugin/OxaPluginDriver.h>

#include "OxaSimuDevice.h"

using namespace OxaDaq;

namespace {

std::uint32_t SeedFor(const void* self) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(self) >> 4) | 1u;
}

}  // namespace

COxaSimuSubsystem::COxaSimuSubsystem(COxaScanRing::Direction direction)
    : ring_(direction, COxaScanRing::WriteRoom::MoreThanTheScans), random_(SeedFor(this)), input_(direction == COxaScanRing::Direction::Input) {}

// A worker still running would outlive its subsystem: it is stopped and joined first.
COxaSimuSubsystem::~COxaSimuSubsystem() { HaltWorker(); }

void COxaSimuSubsystem::AskWorkerToEnd() {
  {
    const std::lock_guard<std::mutex> hold(runLock_);
    run_ = false;
  }
  runChanged_.notify_all();
}

void COxaSimuSubsystem::HaltWorker() {
  AskWorkerToEnd();
  (void)worker_.Join();
}

void COxaSimuSubsystem::Attach(COxaSimuDevice* device, std::int32_t resolution) {
  device_ = device;
  resolution_ = resolution;
}

int COxaSimuSubsystem::Configure(COxaSessionImpl* session) {
  if (session == nullptr) return OXADAQ_ERR_INVALID_SESSION;
  if (state_.load() != OxaDriverSessionStateIdle) return OXADAQ_ERR_INVALID_STATE;
  // The simulated worker paces itself by the rate whatever the clock source.
  if (const int refused = OxaCheckScanRate(*session, 1); refused != OXADAQ_SUCCESS) return refused;
  if (const int misfit = CheckGeometry(*session); misfit != OXADAQ_SUCCESS) return misfit;
  ring_.ClearOverrun();
  session_ = session;
  record_ = session->dataStream.GetImpl();
  record_->sampleSize = SampleSize();
  ring_.PublishTo({&record_->availableScans, &record_->totalScans});
  // The worker's thread and the ring are made now rather than by the first Start, which a fresh
  // process's shortest frames cannot wait for; without them now (or for a stream changed since),
  // Start makes them.
  if (session->timing.GetMode() == OxaTimingModeBufferedIO) {
    (void)worker_.Ready();
    (void)ring_.Reserve(session->dataStream.GetNumberOfFrames(), session->dataStream.GetNumberOfScans(),
                        session->channels.size() * static_cast<std::size_t>(SampleSize()));
  }
  state_.store(OxaDriverSessionStateConfigured);
  return OXADAQ_SUCCESS;
}

int COxaSimuSubsystem::Start() {
  const int state = state_.load();
  if (state == OxaDriverSessionStateRunning) return OXADAQ_SUCCESS;
  if (state != OxaDriverSessionStateConfigured) return OXADAQ_ERR_INVALID_STATE;
  return StartBase();
}

int COxaSimuSubsystem::StartWithChannels(const char* kind, const std::function<int(std::vector<std::int32_t>&)>& collect) {
  const int state = state_.load();
  if (state == OxaDriverSessionStateRunning) return OXADAQ_SUCCESS;
  if (state != OxaDriverSessionStateConfigured) {
    OxaOsTrace("%sSubsystem Start: error state is %d, should be %d\n", kind, state, OxaDriverSessionStateConfigured);
    return OXADAQ_ERR_INVALID_STATE;
  }
  if (!JoinEndedRun()) return OXADAQ_ERR_INVALID_STATE;
  std::vector<std::int32_t> numbers;
  if (const int refused = collect(numbers); refused != OXADAQ_SUCCESS) return refused;
  {
    const std::lock_guard<std::mutex> hold(listLock_);
    channelList_ = std::move(numbers);
  }
  return StartBase();
}

int COxaSimuSubsystem::StartBase() {
  const int state = state_.load();
  if (state == OxaDriverSessionStateRunning) return OXADAQ_SUCCESS;
  if (state != OxaDriverSessionStateConfigured || OxaPluginEnding()) return OXADAQ_ERR_INVALID_STATE;
  if (!JoinEndedRun()) return OXADAQ_ERR_INVALID_STATE;
  const COxaTiming& timing = session_->timing;
  const COxaDataStream& stream = session_->dataStream;
  timeout_ = timing.GetTimeout();
  {
    const std::lock_guard<std::mutex> hold(listLock_);
    channelCount_ = static_cast<std::int32_t>(session_->channels.size());
  }
  scansPerFrame_ = stream.GetNumberOfScans();
  frameCount_ = stream.GetNumberOfFrames();
  scanRate_ = timing.GetScanRate();
  tolerated_ = stream.GetOverUnderRun() != 0;
  continuous_ = timing.GetDuration() == OxaTimingDurationContinuous;
  mode_ = timing.GetMode();
  const bool buffered = mode_ == OxaTimingModeBufferedIO;
  // A worker paces itself by the rate and fills whole frames: neither may be empty.
  if (buffered && (!(scanRate_ > 0.0) || !std::isfinite(scanRate_) || scansPerFrame_ < 1 || frameCount_ < 1))
    return OXADAQ_ERR_INVALID_PARAMETER;
  if (const int tooFast = OxaCheckScanRate(*session_, 1); tooFast != OXADAQ_SUCCESS) return tooFast;
  if (const int misfit = CheckGeometry(*session_); misfit != OXADAQ_SUCCESS) return misfit;
  COxaRingCompletion refused;
  const int allocated = ring_.Allocate(frameCount_, scansPerFrame_,
                                       static_cast<std::size_t>(channelCount_) * static_cast<std::size_t>(SampleSize()), refused);
  refused.Deliver();
  if (allocated != OXADAQ_SUCCESS) return allocated;
  ring_.SetOverrunTolerated(tolerated_);
  currentFrame_.store(0);
  state_.store(OxaDriverSessionStateRunning);
  if (!buffered) return OXADAQ_SUCCESS;

  // Start does not wait for the worker to begin (see FirstFrameAfterStart).
  COxaSimuClock& clock = COxaSimuClock::Instance();
  startedAt_ = clock.Now();
  if (!FirstFrameAfterStart()) MakeFirstFrame();
  {
    const std::lock_guard<std::mutex> hold(runLock_);
    run_ = true;
  }
  clock.Enter(paced_);
  if (!worker_.Start(&COxaSimuSubsystem::Trampoline, this)) {
    clock.Leave(paced_);
    {
      const std::lock_guard<std::mutex> hold(runLock_);
      run_ = false;
    }
    firstMade_ = false;
    std::exchange(firstServed_, {}).Deliver();
    state_.store(OxaDriverSessionStateConfigured);
    return OXADAQ_ERR_OUT_OF_MEMORY;
  }
  if (!continuous_) (void)worker_.Join();
  return OXADAQ_SUCCESS;
}

// A run that a listener stopped from its own callback may still be finishing on the worker, which
// reads the settings the next Start replaces: it is joined before anything changes. The worker
// cannot start the run that follows its own: it would have to wait for itself.
bool COxaSimuSubsystem::JoinEndedRun() {
  if (worker_.IsRunning() && workerId_.load() == static_cast<int>(syscall(SYS_gettid))) return false;
  (void)worker_.Join();
  return true;
}

int COxaSimuSubsystem::Stop() { return EndRun(true); }

int COxaSimuSubsystem::EndRun(bool join) {
  const int state = state_.load();
  if (state != OxaDriverSessionStateRunning && state != OxaDriverSessionStateDone) return OXADAQ_ERR_INVALID_STATE;
  // Only a buffered run still on has a worker to stop; simple I/O and a finished single shot
  // have none.
  bool workerStopped = false;
  {
    const std::lock_guard<std::mutex> hold(runLock_);
    workerStopped = run_ && state == OxaDriverSessionStateRunning;
  }
  if (join) HaltWorker();  // returns at once when a listener stops its own worker
  else AskWorkerToEnd();
  // Nothing waits for a request that no worker will serve any more, also one that comes later.
  ring_.Close(OXADAQ_ERR_INVALID_STATE).Deliver();
  state_.store(OxaDriverSessionStateConfigured);
  if (workerStopped) OxaOsTrace("OxaSimuSubsystem: Thread %d stopped\n", workerId_.load());
  return OXADAQ_SUCCESS;
}

int COxaSimuSubsystem::CleanUp() {
  const int state = state_.load();
  if (state == OxaDriverSessionStateRunning) (void)Stop();
  else if (state != OxaDriverSessionStateConfigured) return OXADAQ_ERR_INVALID_STATE;
  (void)worker_.Join();  // a run stopped by its own listener may still be finishing
  // The ring's first frame stays backed for the next configure of the same geometry, as the
  // frame buffers and the table stay for the same shape; another geometry replaces it.
  ring_.ReleaseKeepingFirstFrame();
  {
    const std::lock_guard<std::mutex> hold(listLock_);
    channelCount_ = 0;
  }
  scansPerFrame_ = 0;
  frameCount_ = 0;
  state_.store(OxaDriverSessionStateIdle);
  return OXADAQ_SUCCESS;
}

// A buffered run holds its ring and the frame the worker computes: a geometry whose frame or ring
// the device does not hold is refused while the session is configured (and at Start, the stream
// may have changed in between), not found by a Start that computes a frame of gigabytes or by
// reads that time out.
int COxaSimuSubsystem::CheckGeometry(const COxaSessionImpl& session) const {
  if (session.timing.GetMode() != OxaTimingModeBufferedIO) return OXADAQ_SUCCESS;
  const std::int32_t frames = session.dataStream.GetNumberOfFrames();
  const std::int32_t scans = session.dataStream.GetNumberOfScans();
  if (frames < 1 || scans < 1) return OXADAQ_SUCCESS;  // Start refuses an empty ring
  if (frames == std::numeric_limits<std::int32_t>::max()) return OXADAQ_ERR_OUT_OF_MEMORY;
  const std::size_t scanBytes = session.channels.size() * static_cast<std::size_t>(SampleSize());
  if (scanBytes != 0 && (static_cast<std::size_t>(scans) > kMostFrameBytes / scanBytes ||
                         static_cast<std::size_t>(scans) * static_cast<std::size_t>(frames) > kMostRingBytes / scanBytes))
    return OXADAQ_ERR_OUT_OF_MEMORY;
  return COxaScanRing::CheckGeometry(frames + 1, scans, scanBytes);
}

int COxaSimuSubsystem::CheckTransferScans(std::int32_t numberOfScans) const {
  if (Running()) return SimpleIO() ? OXADAQ_SUCCESS : OxaCheckBufferedScans(numberOfScans, ring_.Capacity(), record_);
  const bool buffered = session_ != nullptr && record_ != nullptr && session_->timing.GetMode() == OxaTimingModeBufferedIO &&
                        record_->numberOfScans > 1;
  return buffered ? OxaCheckBufferedScans(numberOfScans, 0, record_) : OXADAQ_SUCCESS;
}

void COxaSimuSubsystem::StoreSingleScan(const void* scan) {
  (void)ring_.PutScan(0, scan);
  if (record_ == nullptr) return;
  record_->availableScans.store(1, std::memory_order_relaxed);
  record_->totalScans.fetch_add(1, std::memory_order_relaxed);
}

template <typename Sample>
int COxaSimuSubsystem::Request(std::int32_t numberOfScans, Sample* buffer, IOxaEventListener* listener, bool write) {
  if (listener != nullptr) {
    // Only a worker serves a queued request; with none it would wait for ever. Buffered I/O has
    // one also with frames of one scan, which a synchronous read takes scan by scan.
    if (mode_ != OxaTimingModeBufferedIO) return OXADAQ_ERR_PLUGIN;
    return ring_.Queue(numberOfScans, buffer, listener);
  }
  if (SimpleIO()) {
    for (std::int32_t i = 0; i < numberOfScans; ++i) {
      Sample* scan = buffer + static_cast<std::size_t>(i) * static_cast<std::size_t>(channelCount_);
      if (const int result = write ? WriteSingleScan(scan) : ReadSingleScan(scan); result != OXADAQ_SUCCESS) return result;
    }
    return OXADAQ_SUCCESS;
  }
  if (!write && OxaOsTraceEnabled() != 0) OxaOsTrace("ReadMultipleScans: available scans %d\n", ring_.Available());
  // Writes trace the read's text too, as this plug-in always has.
  const int moved = ring_.Transfer(numberOfScans, buffer, timeout_, "ReadMultipleScans: WaitForEvent\n");
  if (moved == OXADAQ_ERR_TIMEOUT) {
    // The worker may be making a large first frame: the read returns at its time-out, and the
    // next Start or CleanUp waits for the worker to end.
    (void)EndRun(false);
    return OXADAQ_ERR_TIMEOUT;
  }
  return moved;
}

template <typename Sample>
int COxaSimuSubsystem::ReadMultiple(std::int32_t numberOfScans, Sample* buffer, IOxaEventListener* listener) {
  if (state_.load() == OxaDriverSessionStateConfigured) (void)Start();
  if (state_.load() != OxaDriverSessionStateRunning) return OXADAQ_ERR_INVALID_STATE;
  if (ring_.Overrun()) return OXADAQ_ERR_OVERRUN;
  if (numberOfScans < 0 || (buffer == nullptr && numberOfScans > 0)) return OXADAQ_ERR_INVALID_PARAMETER;
  // Scans are copied at the subsystem's sample size: a buffer of another width would be overrun.
  if (static_cast<std::int32_t>(sizeof(Sample)) != SampleSize()) return OXADAQ_ERR_DATA_TYPE;
  if (const int misfit = OxaCheckScanFit(record_, channelCount_); misfit != OXADAQ_SUCCESS) return misfit;
  return Request(numberOfScans, buffer, listener, false);
}

int COxaSimuSubsystem::ReadMultipleScans(std::int32_t numberOfScans, std::uint32_t* buffer, IOxaEventListener* listener) {
  return ReadMultiple(numberOfScans, buffer, listener);
}
int COxaSimuSubsystem::ReadMultipleScans(std::int32_t numberOfScans, std::uint16_t* buffer, IOxaEventListener* listener) {
  return ReadMultiple(numberOfScans, buffer, listener);
}

int COxaSimuSubsystem::WriteMultipleScans(std::int32_t numberOfScans, std::uint16_t* buffer, IOxaEventListener* listener) {
  int state = state_.load();
  if (state != OxaDriverSessionStateRunning && state != OxaDriverSessionStateConfigured) return OXADAQ_ERR_INVALID_STATE;
  if (ring_.Overrun()) return OXADAQ_ERR_UNDERRUN;
  if (numberOfScans < 0 || (buffer == nullptr && numberOfScans > 0)) return OXADAQ_ERR_INVALID_PARAMETER;
  if (SampleSize() != 2) return OXADAQ_ERR_DATA_TYPE;
  // Started first, so that the data lands in the running output instead of being lost.
  if (state == OxaDriverSessionStateConfigured) {
    if (const int started = Start(); started != OXADAQ_SUCCESS) return started;
    state = state_.load();
    if (state != OxaDriverSessionStateRunning) return OXADAQ_ERR_INVALID_STATE;
  }
  if (const int misfit = OxaCheckScanFit(record_, channelCount_); misfit != OXADAQ_SUCCESS) return misfit;
  return Request(numberOfScans, buffer, listener, true);
}

int COxaSimuSubsystem::GetAvailableScans() { return ring_.Available(); }
int COxaSimuSubsystem::GetTotalScans() { return ring_.WorkerCount(); }
int COxaSimuSubsystem::GetState() { return state_.load(); }

std::int32_t COxaSimuSubsystem::LoopbackPosition(std::int32_t number) const {
  const std::lock_guard<std::mutex> hold(listLock_);
  if (channelCount_ == 1) return 0;
  for (std::size_t p = 0; p < channelList_.size(); ++p)
    if (channelList_[p] == number) return static_cast<std::int32_t>(p);
  return -1;
}

std::uint16_t COxaSimuSubsystem::OutputLoopback(std::int32_t number, std::int32_t scan) const {
  const std::int32_t position = LoopbackPosition(number);
  const std::int32_t perFrame = ring_.ScansPerFrame();
  if (position < 0 || scan < 0 || scan >= perFrame) return 0;
  std::uint16_t value = 0;
  const std::int32_t index = currentFrame_.load() * perFrame + scan;
  if (!ring_.GetSample(index, static_cast<std::size_t>(position) * sizeof(value), sizeof(value), &value)) return 0;
  return value;
}

void COxaSimuSubsystem::OutputLoopbackScans(std::int32_t number, std::int32_t count, std::uint16_t* out) const {
  std::fill(out, out + std::max(count, 0), std::uint16_t{0});
  const std::int32_t position = LoopbackPosition(number);
  const std::int32_t perFrame = ring_.ScansPerFrame();
  if (position < 0 || count <= 0 || perFrame <= 0) return;
  (void)ring_.GetSamples(currentFrame_.load() * perFrame, std::min(count, perFrame), static_cast<std::size_t>(position) * sizeof(std::uint16_t),
                         sizeof(std::uint16_t), out);
}
