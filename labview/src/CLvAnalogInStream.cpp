// The analog-input raw stream: the stream worker writes each block the board completes, as raw
// codes in list order, to the file the init created, until its block limit, a time-out, a stop
// or an error.
#include <cmath>
#include <vector>

#include "CLvAnalogIn.h"
#include "LvErrors.h"
#include "LvNumeric.h"
#include "LvRingSpan.h"

namespace cvlv {

namespace {

constexpr std::uint32_t kAnalogIn = static_cast<std::uint32_t>(CvSubsystem::AnalogIn);
constexpr std::uint32_t kStreamEvents = 0xFFFE7;
constexpr std::uint32_t kStoppedByTrigger = 0x2;
constexpr std::uint32_t kStreamRate = 10000;
constexpr std::int32_t kGoOn = 0;

}  // namespace

std::int32_t CLvAnalogIn::StreamInit(std::int32_t block_limit, std::string_view path) {
  // "File stream handle already exists - call CVAIClear."
  if (stream_file_.IsOpen()) return kErrFile;
  // "File stream create error."
  if (!stream_file_.Open(path, CLvStreamFile::Mode::Create)) return kErrFile;
  stream_blocks_ = stream_scans_ = 0;
  stream_block_limit_ = static_cast<std::uint32_t>(std::max(block_limit, 0));
  integer_rate_ = kStreamRate;
  return 0;
}

std::int32_t CLvAnalogIn::Stream(std::int32_t* blocks, std::int32_t* scans) {
  if (!worker_.Exists()) {
    stream_result_ = 0;
    if (worker_.StartWorker(&CLvAnalogIn::StreamWorker, this) == CLvWorker::Start::Failed) return kErrReserved;
  }
  // Another worker running (the occurrence worker, the buffered reader) starts nothing: the
  // counts and the result stand as they are.
  *blocks = static_cast<std::int32_t>(stream_blocks_.load());
  *scans = static_cast<std::int32_t>(stream_scans_.load());
  return stream_result_;
}

std::int32_t CLvAnalogIn::StreamWorker(void* task) {
  CLvAnalogIn& self = *static_cast<CLvAnalogIn*>(task);
  const double scans_per_second = self.ScanRateForWaits();
  const std::uint32_t timeout_ms =
      ClampToInteger<std::uint32_t>(std::floor(self.scans_per_block_ * 1000.0 / scans_per_second) + 500.0);
  while (self.worker_.ShouldRun()) {
    const std::int32_t result = self.StreamPass(timeout_ms);
    if (!self.worker_.ShouldRun()) break;  // woken by a clear: what it read no longer counts
    self.stream_result_ = result;
    if (result != kGoOn) return result;
  }
  return self.stream_result_;
}

std::int32_t CLvAnalogIn::StreamPass(std::uint32_t timeout_ms) {
  // Also in worker mode: the occurrence worker that would wait instead cannot run beside this one.
  try {
    (void)Api().CvWaitForEvent(wait_handle_, event_mask_ != 0 ? event_mask_ : kStreamEvents, timeout_ms);
  } catch (const ECorvane&) {
    return kErrTimeout;
  }
  if (!worker_.ShouldRun()) return kGoOn;
  try {
    (void)Api().CvGetUserEvents(SubsystemHandle(), kAnalogIn, &stream_events_);
  } catch (const ECorvane&) {
    return kErrNotArmed;
  }
  const std::uint32_t events = stream_events_;
  try {
    if ((events & eBufferError) != 0) {
      // "CV AI Stream error - eBufferError"
      if (stop_on_buffer_error_) return kErrOverwritten;
      Restart();
      return kGoOn;
    }
    std::uint32_t stops = events;
    if (trigger_.on && trigger_.hardware) stops &= ~kStoppedByTrigger;
    if ((stops & (eAcqStopped | kStoppedByTrigger)) != 0) {
      // "CV AI Read error - acquisition stopped by driver"
      if (stop_mode_ == 0) return kErrOverwritten;
      Restart();
      return kGoOn;
    }
  } catch (const ECorvane& e) {
    return e.Code();
  }
  const bool timed_out = (events & eTimeout) != 0;
  if ((events & eDataReady) != 0 && buffer_ != nullptr) {
    if (const std::int32_t written = StreamBlock(); written != 0) return written;
  }
  if (stream_block_limit_ != 0 && stream_blocks_ >= stream_block_limit_) return kErrDone;
  try {
    event_mask_ = kStreamEvents;
    (void)Api().CvSetUserEvents(SubsystemHandle(), kAnalogIn, kStreamEvents);
  } catch (const ECorvane&) {
    return kErrNotArmed;
  }
  return timed_out ? kErrDone : kGoOn;
}

std::int32_t CLvAnalogIn::StreamBlock() {
  Fetched fetched;
  try {
    fetched = GetScans(FetchCount());
  } catch (const ECorvane& e) {
    return e.Code();
  }
  // "Stream information not initialiazed yet!"
  if (!stream_file_.IsOpen()) return kErrFile;
  if (fetched.valid == 0) return 0;
  const std::optional<RingSpan> span = SpanInRing(std::uint64_t{fetched.index} * channel_count_,
                                                  std::uint64_t{fetched.valid} * channel_count_, buffer_samples_);
  if (!span) return kErrNotYetAcquired;
  // Copied out by the ring's own reads, never handed to the kernel in place: the driver may lap
  // onto the run while it is written.
  std::vector<std::uint16_t> run(span->Count());
  for (std::size_t i = 0; i < span->head; ++i) run[i] = RingSample(span->first + i);
  for (std::size_t i = 0; i < span->tail; ++i) run[span->head + i] = RingSample(i);
  // "Error writing data to disk!"
  if (!stream_file_.Write(run, {})) return kErrFile;
  stream_blocks_ += 1;
  stream_scans_ += fetched.valid;
  return 0;
}

}  // namespace cvlv
