#include "OxaNtvnSubsystem.h"

#include <cmath>
#include <cstring>

#include <sys/syscall.h>
#include <unistd.h>

#include <oxaplugin/OxaPluginDriver.h>
#include <oxaplugin/OxaScanFit.h>

#include "OxaNtvnDevice.h"
#include "OxaNtvnIOModule.h"

using namespace OxaDaq;

namespace {

bool InputKind(int kind) { return kind == OxaSubsystemKindAI || kind == OxaSubsystemKindDI || kind == OxaSubsystemKindCI; }

int CurrentThread() { return static_cast<int>(syscall(SYS_gettid)); }

}  // namespace

COxaNtvnSubsystem::COxaNtvnSubsystem(int kind)
    : kind_(kind), ring_(InputKind(kind) ? COxaScanRing::Direction::Input : COxaScanRing::Direction::Output) {}

// A worker still running would outlive its subsystem: it is woken and joined first.
COxaNtvnSubsystem::~COxaNtvnSubsystem() {
  workerActive_.store(false);
  WakeWorker();
  (void)thread_.Join();
}

void COxaNtvnSubsystem::Bind(COxaNtvnDevice* device, COxaNtvnIOModule* module, int kind, std::int32_t resolution) {
  device_ = device;
  ioModule_ = module;
  kind_ = kind;
  resolution_ = resolution;
}

void COxaNtvnSubsystem::SetCapabilityWords(std::int32_t coding, std::int32_t align, std::int32_t simult) {
  coding_ = coding;
  align_ = align;
  simult_ = simult;
}

const COxaNtvnLibrary& COxaNtvnSubsystem::Library() const { return ioModule_->Library(); }

bool COxaNtvnSubsystem::IsInput() const { return InputKind(kind_); }

// The module would run its maximum instead, and the caller would never know.
bool COxaNtvnSubsystem::RateFits(double rate) const { return device_ == nullptr || rate <= device_->GetMaxRate(kind_); }

std::int32_t COxaNtvnSubsystem::CallerChannels() const {
  return session_ == nullptr ? 0 : static_cast<std::int32_t>(session_->channels.size());
}

int COxaNtvnSubsystem::Configure(COxaSessionImpl* session) {
  if (session == nullptr) return OXADAQ_ERR_INVALID_SESSION;
  if (state_.load() != OxaDriverSessionStateIdle) return OXADAQ_ERR_INVALID_STATE;
  if (ioModule_ == nullptr) return OXADAQ_ERR_DEVICE_ACCESS;
  if (!JoinEndedRun()) return OXADAQ_ERR_INVALID_STATE;
  const bool buffered = session->timing.GetMode() == OxaTimingModeBufferedIO;
  if (buffered && !RateFits(session->timing.GetScanRate())) return OXADAQ_ERR_INVALID_PARAMETER;
  if (handle_ == -1) {
    if (buffered && !holdsEngine_) {
      engine_ = ioModule_->AcquireIOModule();
      holdsEngine_ = true;
    }
    const int handle = ioModule_->Open();
    if (handle < 0) {
      OxaOsTrace("Cannot open IOModule.\n");
      if (buffered && holdsEngine_) {
        ioModule_->ReleaseIOModule();
        holdsEngine_ = false;
      }
      return OXADAQ_ERR_DEVICE_ACCESS;
    }
    handle_ = handle;
  }
  ring_.ClearOverrun();
  workerError_.store(0);
  {
    const std::lock_guard<std::mutex> hold(primeLock_);
    prime_.clear();
    primeScans_ = 0;
  }
  session_ = session;
  stream_ = session->dataStream.GetImpl();
  mode_ = session->timing.GetMode();
  scanSize_ = static_cast<std::int32_t>(session->channels.size());
  numberOfScans_ = session->dataStream.GetNumberOfScans();
  numberOfFrames_ = session->dataStream.GetNumberOfFrames();
  stream_->sampleSize = GetSampleSize();
  ring_.PublishTo({&stream_->availableScans, &stream_->totalScans, !IsInput()});
  state_.store(OxaDriverSessionStateConfigured);
  return OXADAQ_SUCCESS;
}

// A run that a listener stopped from its own callback may still be finishing on the worker, which
// reads the settings the next Start replaces: it is joined first. The worker cannot start the run
// that follows its own: it would wait for itself.
bool COxaNtvnSubsystem::JoinEndedRun() {
  if (thread_.IsRunning() && workerId_.load() == CurrentThread()) return false;
  (void)thread_.Join();
  return true;
}

int COxaNtvnSubsystem::Start() {
  const int state = state_.load();
  if (state == OxaDriverSessionStateRunning) return OXADAQ_SUCCESS;
  if (state != OxaDriverSessionStateConfigured || OxaPluginEnding()) return OXADAQ_ERR_INVALID_STATE;
  if (!JoinEndedRun()) return OXADAQ_ERR_INVALID_STATE;
  const COxaTiming& timing = session_->timing;
  const COxaDataStream& stream = session_->dataStream;
  timeout_ = timing.GetTimeout();
  numberOfScans_ = stream.GetNumberOfScans();
  numberOfFrames_ = stream.GetNumberOfFrames();
  scanRate_ = timing.GetScanRate();
  activeSession_ = session_;
  overrunPolicy_ = stream.GetOverUnderRun() != 0;
  continuous_ = timing.GetDuration() == OxaTimingDurationContinuous;
  mode_ = timing.GetMode();
  if (!Buffered()) {
    state_.store(OxaDriverSessionStateRunning);
    return OXADAQ_SUCCESS;
  }
  return StartWorker();
}

int COxaNtvnSubsystem::StartWorker() {
  // The module paces by the rate and moves whole frames: neither may be empty.
  if (!(scanRate_ > 0.0) || !std::isfinite(scanRate_) || numberOfScans_ < 1 || numberOfFrames_ < 1)
    return OXADAQ_ERR_INVALID_PARAMETER;
  if (!RateFits(scanRate_)) return OXADAQ_ERR_INVALID_PARAMETER;
  const std::size_t scanBytes = static_cast<std::size_t>(CallerChannels()) * static_cast<std::size_t>(GetSampleSize());
  if (const int misfit = COxaScanRing::CheckGeometry(numberOfFrames_, numberOfScans_, scanBytes); misfit != OXADAQ_SUCCESS)
    return misfit;
  // The timing may have turned buffered since Configure: the run needs an engine user of its own.
  if (!holdsEngine_) {
    engine_ = ioModule_->AcquireIOModule();
    holdsEngine_ = true;
  }
  COxaRingCompletion refused;
  const int allocated = ring_.Allocate(numberOfFrames_, numberOfScans_, scanBytes, refused);
  refused.Deliver();
  if (allocated != OXADAQ_SUCCESS) return allocated;
  ring_.SetOverrunTolerated(overrunPolicy_);
  workerPosition_ = 0;
  sent_ = 0;
  if (!IsInput()) {
    // The whole ring is room; the primed scans go in first, handed over under the ring's lock.
    (void)ring_.AdvanceScans(0, ring_.Capacity(), nullptr);
    const std::lock_guard<std::mutex> hold(primeLock_);
    if (primeScans_ > 0) (void)ring_.Transfer(primeScans_, prime_.data(), 0);
    prime_.clear();
    primeScans_ = 0;
  }
  workerError_.store(0);
  {
    const std::lock_guard<std::mutex> hold(runLock_);
    begun_ = false;
  }
  workerActive_.store(true);
  state_.store(OxaDriverSessionStateRunning);
  if (!thread_.Start(&COxaNtvnSubsystem::Trampoline, this)) {
    workerActive_.store(false);
    ring_.Release();
    state_.store(OxaDriverSessionStateConfigured);
    return OXADAQ_ERR_OUT_OF_MEMORY;
  }
  if (continuous_) {
    std::unique_lock<std::mutex> hold(runLock_);
    runChanged_.wait(hold, [this] { return begun_; });
  } else {
    (void)thread_.Join();  // a single shot returns once its frame has moved
  }
  return OXADAQ_SUCCESS;
}

int COxaNtvnSubsystem::Trampoline(void* self) {
  auto* subsystem = static_cast<COxaNtvnSubsystem*>(self);
  subsystem->workerId_.store(CurrentThread());
  subsystem->RunWorker();
  subsystem->SignalBegun();  // a body that had nothing to do
  return 0;
}

void COxaNtvnSubsystem::SignalBegun() {
  {
    const std::lock_guard<std::mutex> hold(runLock_);
    begun_ = true;
  }
  runChanged_.notify_all();
}

void COxaNtvnSubsystem::WakeWorker() {
  const std::lock_guard<std::mutex> hold(runLock_);
  if (bufferMade_ && ioModule_ != nullptr) (void)Library().Enable(0, &buffer_, 1, 0);
}

int COxaNtvnSubsystem::StartWithChannels(const char* kind, const std::function<int()>& collect) {
  const int state = state_.load();
  if (state == OxaDriverSessionStateRunning) return OXADAQ_SUCCESS;
  if (state != OxaDriverSessionStateConfigured) {
    OxaOsTrace("%sSubsystem Start: error state is %d, should be %d\n", kind, state, OxaDriverSessionStateConfigured);
    return OXADAQ_ERR_INVALID_STATE;
  }
  if (!JoinEndedRun()) return OXADAQ_ERR_INVALID_STATE;
  if (const int refused = collect(); refused != OXADAQ_SUCCESS) return refused;
  return COxaNtvnSubsystem::Start();
}

int COxaNtvnSubsystem::CollectChannelNumbers() {
  const auto& channels = session_->channels;
  // The list has room for 128 channels; more would run past it.
  if (channels.size() > static_cast<std::size_t>(kMaxChannels)) return OXADAQ_ERR_INVALID_PARAMETER;
  scanSize_ = static_cast<std::int32_t>(channels.size());
  for (std::size_t i = 0; i < channels.size(); ++i) channelList_[i] = static_cast<std::uint32_t>(channels[i]->GetIndex());
  return OXADAQ_SUCCESS;
}

int COxaNtvnSubsystem::Stop() {
  const int state = state_.load();
  if (state == OxaDriverSessionStateConfigured) {
    OxaOsTrace("Subsystem already stopped!\n");
    return OXADAQ_SUCCESS;
  }
  if (state != OxaDriverSessionStateRunning) return OXADAQ_ERR_INVALID_STATE;
  if (Buffered()) {
    // The worker sees the flag at once: its wait on the module is ended, not sat out.
    workerActive_.store(false);
    WakeWorker();
    (void)thread_.Join();  // returns at once when a listener stops its own worker
    // Nothing waits for a request that no worker will serve any more, also one that comes later.
    ring_.Close(OXADAQ_ERR_INVALID_STATE).Deliver();
  }
  state_.store(OxaDriverSessionStateConfigured);
  return OXADAQ_SUCCESS;
}

int COxaNtvnSubsystem::StopTraced(const char* kind) {
  const bool bufferedRun = Running() && Buffered();
  const int result = COxaNtvnSubsystem::Stop();
  if (result != OXADAQ_SUCCESS) {
    OxaOsTrace("%sSubsystem Stop: error %d\n", kind, result);
    return result;
  }
  if (bufferedRun) ReleaseTransfer();
  return OXADAQ_SUCCESS;
}

// Only what the worker made is released: a buffer whose creation failed is not destroyed.
void COxaNtvnSubsystem::ReleaseTransfer() {
  {
    const std::lock_guard<std::mutex> hold(runLock_);
    if (bufferMade_) {
      (void)Library().Enable(0, &buffer_, 1, 0);
      (void)Library().AcbDestroy(buffer_);
      bufferMade_ = false;
      buffer_ = 0;
    }
  }
  ring_.Release();
}

int COxaNtvnSubsystem::CleanUp() {
  if (state_.load() == OxaDriverSessionStateRunning) (void)Stop();
  if (state_.load() != OxaDriverSessionStateConfigured) return OXADAQ_ERR_INVALID_STATE;
  if (!JoinEndedRun()) return OXADAQ_ERR_INVALID_STATE;
  ReleaseTransfer();  // a single shot that ended by itself still holds its buffer
  ioModule_->Close(handle_);
  handle_ = -1;
  if (holdsEngine_) {
    ioModule_->ReleaseIOModule();
    holdsEngine_ = false;
    engine_ = 0;
  }
  state_.store(OxaDriverSessionStateIdle);
  return OXADAQ_SUCCESS;
}

void COxaNtvnSubsystem::CopyScans(void* destination, const void* source, std::int32_t count, std::size_t sampleBytes) {
  if (count <= 0) return;
  std::memcpy(destination, source, static_cast<std::size_t>(count) * static_cast<std::size_t>(scanSize_) * sampleBytes);
}

int COxaNtvnSubsystem::TransferFit(std::int32_t numberOfScans) const {
  if (!Buffered()) return OXADAQ_SUCCESS;
  return OxaCheckBufferedScans(numberOfScans, Running() ? ring_.Capacity() : 0, stream_);
}

void COxaNtvnSubsystem::CountSingleScan() {
  if (stream_ == nullptr) return;
  stream_->availableScans.store(1);
  stream_->totalScans.fetch_add(1);
}

int COxaNtvnSubsystem::SingleScans(std::int32_t numberOfScans, void* buffer, bool write) {
  const bool narrow = GetSampleSize() == 2;
  for (std::int32_t i = 0; i < numberOfScans; ++i) {
    const std::size_t at = static_cast<std::size_t>(i) * static_cast<std::size_t>(CallerChannels());
    int result = OXADAQ_SUCCESS;
    if (narrow) {
      auto* scan = static_cast<std::uint16_t*>(buffer) + at;
      result = write ? WriteSingleScan(scan) : ReadSingleScan(scan);
    } else {
      auto* scan = static_cast<std::uint32_t*>(buffer) + at;
      result = write ? WriteSingleScan(scan) : ReadSingleScan(scan);
    }
    if (result != OXADAQ_SUCCESS) return result;
  }
  return OXADAQ_SUCCESS;
}

template <typename Sample>
int COxaNtvnSubsystem::CheckTransfer(std::int32_t numberOfScans, const Sample* buffer) const {
  if (numberOfScans < 0 || (numberOfScans > 0 && buffer == nullptr)) return OXADAQ_ERR_INVALID_PARAMETER;
  // Scans are copied at the subsystem's sample size: a buffer of another width would be overrun.
  if (Buffered() && static_cast<std::int32_t>(sizeof(Sample)) != GetSampleSize()) return OXADAQ_ERR_DATA_TYPE;
  return OxaCheckScanFit(stream_, CallerChannels());
}

int COxaNtvnSubsystem::FinishTransfer(int moved) {
  // A wait that the worker's end cut short reports why the worker ended; a time-out stops.
  if (moved == OXADAQ_ERR_INVALID_STATE && workerError_.load() != 0) moved = workerError_.load();
  if (moved == OXADAQ_ERR_TIMEOUT) {
    (void)Stop();
    return OXADAQ_ERR_TIMEOUT;
  }
  return moved;
}

template <typename Sample>
int COxaNtvnSubsystem::Request(std::int32_t numberOfScans, Sample* buffer, IOxaEventListener* listener, bool write) {
  const char* name = write ? "Write" : "Read";
  if (Buffered() && ring_.Overrun()) {
    OxaOsTrace("Subsytem %sMultipleScans: overunderrun error\n", name);
    return write ? OXADAQ_ERR_UNDERRUN : OXADAQ_ERR_OVERRUN;
  }
  if (const int failed = workerError_.load(); failed != 0) {
    OxaOsTrace("Subsytem %sMultipleScans: error %d in buffered thread\n", name, failed);
    return FinishTransfer(failed);  // a run that timed out is stopped, as a wait that runs out
  }
  if (const int refused = CheckTransfer(numberOfScans, buffer); refused != OXADAQ_SUCCESS) return refused;
  if (!Buffered()) {
    // Without a worker nothing would ever serve a queued request.
    if (listener != nullptr) return OXADAQ_ERR_PLUGIN;
    const std::lock_guard<std::mutex> hold(lock_);
    return SingleScans(numberOfScans, buffer, write);
  }
  // The ring publishes the counts itself; the counts are asked for (and traced) where the stream
  // record is told, only when the trace is written, since each takes the ring's lock.
  const bool tracing = OxaOsTraceEnabled() != 0;
  if (listener != nullptr) {
    const int queued = ring_.Queue(numberOfScans, buffer, listener);
    if (tracing && queued == OXADAQ_SUCCESS) (void)GetAvailableScans();
    return queued;
  }
  if (tracing) {
    const int available = GetAvailableScans();
    if (!write) OxaOsTrace("ReadMultipleScans: available scans %d\n", available);
  }
  const int moved = ring_.Transfer(numberOfScans, buffer, timeout_,
                                   write ? "WriteMultipleScans: WaitForEvent\n" : "ReadMultipleScans: WaitForEvent\n");
  if (tracing && moved == OXADAQ_SUCCESS) (void)GetAvailableScans();
  return FinishTransfer(moved);
}

template <typename Sample>
int COxaNtvnSubsystem::ReadMultiple(std::int32_t numberOfScans, Sample* buffer, IOxaEventListener* listener) {
  if (state_.load() == OxaDriverSessionStateConfigured) (void)Start();
  if (!Running()) return OXADAQ_ERR_INVALID_STATE;
  return Request(numberOfScans, buffer, listener, false);
}

int COxaNtvnSubsystem::Prime(std::int32_t numberOfScans, const void* buffer) {
  const std::size_t scanBytes = static_cast<std::size_t>(CallerChannels()) * static_cast<std::size_t>(GetSampleSize());
  const std::int64_t capacity = std::int64_t{numberOfScans_} * numberOfFrames_;
  const std::lock_guard<std::mutex> hold(primeLock_);
  // What the ring cannot hold would be lost or run past it.
  if (primeScans_ + std::int64_t{numberOfScans} > capacity) return OXADAQ_ERR_INVALID_PARAMETER;
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  prime_.insert(prime_.end(), bytes, bytes + static_cast<std::size_t>(numberOfScans) * scanBytes);
  primeScans_ += numberOfScans;
  return OXADAQ_SUCCESS;
}

template <typename Sample>
int COxaNtvnSubsystem::WriteMultiple(std::int32_t numberOfScans, Sample* buffer, IOxaEventListener* listener) {
  int state = state_.load();
  if (state != OxaDriverSessionStateConfigured && state != OxaDriverSessionStateRunning) return OXADAQ_ERR_INVALID_STATE;
  if (state == OxaDriverSessionStateConfigured && Buffered()) {
    if (const int refused = CheckTransfer(numberOfScans, buffer); refused != OXADAQ_SUCCESS) return refused;
    // A queued request needs the ring, which exists once the output runs.
    if (listener == nullptr) {
      if (const int refused = Prime(numberOfScans, buffer); refused != OXADAQ_SUCCESS) return refused;
      return Start();
    }
    if (const int started = Start(); started != OXADAQ_SUCCESS) return started;
    state = state_.load();
  }
  if (state == OxaDriverSessionStateConfigured) (void)Start();
  if (!Running()) {
    OxaOsTrace("Subsystem WriteMultipleScans: error state is %d, should be %d\n", state_.load(),
               OxaDriverSessionStateRunning);
    return OXADAQ_ERR_INVALID_STATE;
  }
  return Request(numberOfScans, buffer, listener, true);
}

int COxaNtvnSubsystem::ReadMultipleScans(std::int32_t n, std::uint32_t* buffer, IOxaEventListener* listener) {
  return ReadMultiple(n, buffer, listener);
}
int COxaNtvnSubsystem::ReadMultipleScans(std::int32_t n, std::uint16_t* buffer, IOxaEventListener* listener) {
  return ReadMultiple(n, buffer, listener);
}
int COxaNtvnSubsystem::WriteMultipleScans(std::int32_t n, std::uint32_t* buffer, IOxaEventListener* listener) {
  return WriteMultiple(n, buffer, listener);
}
int COxaNtvnSubsystem::WriteMultipleScans(std::int32_t n, std::uint16_t* buffer, IOxaEventListener* listener) {
  return WriteMultiple(n, buffer, listener);
}

// Input: scans waiting to be read; output: room for scans. Simple I/O keeps no ring.
int COxaNtvnSubsystem::GetAvailableScans() {
  int available = 0;
  if (ring_.HasStorage()) {
    available = ring_.Available();
  } else if (!IsInput() && Buffered()) {
    const std::lock_guard<std::mutex> hold(primeLock_);
    available = static_cast<int>(std::max<std::int64_t>(0, std::int64_t{numberOfScans_} * numberOfFrames_ - primeScans_));
  }
  OxaOsTrace("Ntvn Subsystem: Available scans = %d\n", available);
  return available;
}

int COxaNtvnSubsystem::GetTotalScans() {
  if (Buffered() && ring_.HasStorage())
    return IsInput() ? ring_.WorkerCount() : static_cast<int>(std::min<std::int64_t>(ring_.HostCount(), INT32_MAX));
  return stream_ == nullptr ? 0 : stream_->totalScans.load();
}

int COxaNtvnSubsystem::GetState() { return state_.load(); }
