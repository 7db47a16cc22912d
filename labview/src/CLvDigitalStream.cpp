// The digital-input stream: the stream worker hands out each frame the board fills, keeps the
// read ring of the stream reads over the driver buffer and writes the frame to the stream file;
// on digital-I/O boards it also gathers the timed sequence's status. The worker protocol shared
// with the output stream lives here too.
#include <algorithm>

#include "CLvDigitalIO.h"
#include "LvErrors.h"
#include "LvRingSpan.h"

namespace cvlv {

namespace {

constexpr std::uint32_t kAllEvents = 0xFFFFF;
constexpr std::uint32_t kInterruptEvents = 0x8003;
constexpr std::uint32_t kStopped = eAcqStopped | 0x2;

}  // namespace

// --- The worker protocol of both streams ---------------------------------------------------------

void CLvDigitalIO::JoinWorker() {
  if (!streaming_) {
    worker_.Stop();
    return;
  }
  const std::uint32_t kind = StreamEventKind();
  worker_.StopWaking([this, kind] {
    try {
      (void)Api().CvClearUserEvents(SubsystemHandle(), kind, kAllEvents);
    } catch (const ECorvane&) {
    }
  });
  streaming_ = false;
}

std::uint32_t CLvDigitalIO::StreamEventKind() const {
  // The input of a digital-I/O board runs on its analog-input subsystem.
  if (IsInput() && digital_io_mode_) return static_cast<std::uint32_t>(CvSubsystem::AnalogIn);
  return static_cast<std::uint32_t>(TaskKind());
}

bool CLvDigitalIO::StartStreamWorker(CLvThread::Routine routine) {
  stream_result_ = 0;
  streaming_ = true;
  if (worker_.StartWorker(routine, this) != CLvWorker::Start::Failed) return true;
  streaming_ = false;
  return false;
}

bool CLvDigitalIO::StreamWait() {
  try {
    (void)Api().CvWaitForEvent(SubsystemHandle(), event_mask_, wait_timeout_ms_);
    wait_failed_ = false;
  } catch (const ECorvane&) {
    wait_failed_ = true;
  }
  return worker_.ShouldRun();
}

bool CLvDigitalIO::ReadStreamEvents(std::uint32_t& events) {
  try {
    (void)Api().CvGetUserEvents(SubsystemHandle(), StreamEventKind(), &events);
    return true;
  } catch (const ECorvane&) {
    stream_result_ = kErrNotArmed;
    return false;
  }
}

bool CLvDigitalIO::StreamEndsOn(std::uint32_t events) {
  // A buffer error is told; what ends the stream is the driver's stop that comes with it.
  if ((events & eBufferError) != 0) stream_result_ = kErrOverwritten;
  if ((events & kStopped) != 0) {
    stream_result_ = kErrOverwritten;
    stopped_ = true;
    return true;
  }
  if ((events & eTimeout) != 0) {
    stream_result_ = kErrTimeout;
    return true;
  }
  return false;
}

std::uint32_t CLvDigitalIO::StreamState() const {
  const std::lock_guard guard(stream_lock_);
  return stream_state_;
}

// --- Input ---------------------------------------------------------------------------------------

std::int32_t CLvDigitalIO::StartClockedInputStream(const ClockedStart& start, std::string_view path) {
  if (path.empty()) return StartClockedInput(start);
  // "File stream handle already exists - call CV DIO Clear."
  if (stream_file_.IsOpen()) return kErrFile;
  // A running transfer keeps its file: nothing is created then.
  if (driver_buffer_ != nullptr || worker_.Exists()) return kErrBusy;
  // "File stream create error."
  if (!stream_file_.Open(path, CLvStreamFile::Mode::Create)) return kErrFile;
  if (const std::int32_t started = StartClockedInput(start); started != 0) {
    stream_file_.Close();
    return started;
  }
  std::int32_t blocks = 0, values = 0;
  (void)InputStream(&blocks, &values);
  return 0;
}

std::int32_t CLvDigitalIO::InputStream(std::int32_t* blocks, std::int32_t* values) {
  if (!worker_.Exists()) {
    if (driver_buffer_ != nullptr && !stopped_) {
      event_mask_ = ClockedInputEvents();
      stream_entries_.clear();
      for (std::size_t line = 0; line < line_entries_.size() && stream_entries_.size() < transfer_lines_; ++line)
        if ((line_mask_ >> (line & 31) & 1) != 0) stream_entries_.push_back(line_entries_[line]);
      stream_entries_.resize(transfer_lines_, 0);
      {
        const std::lock_guard guard(stream_lock_);
        stream_state_ = kStreamStarting;
        stream_write_ = stream_read_ = stream_used_ = 0;
      }
      if (!StartStreamWorker(&CLvDigitalIO::InputStreamWorker)) return kErrReserved;
    }
  } else if (!streaming_) {
    return kErrBusy;
  }
  *blocks = static_cast<std::int32_t>(blocks_done_.load());
  *values = static_cast<std::int32_t>(values_done_.load());
  return stream_result_;
}

std::int32_t CLvDigitalIO::InputStreamWorker(void* task) {
  auto& self = *static_cast<CLvDigitalIO*>(task);
  {
    const std::lock_guard guard(self.stream_lock_);
    if (self.stream_state_ == kStreamStarting) self.stream_state_ = kStreamRunning;
  }
  while (self.worker_.ShouldRun() && self.InputStreamPass()) {
  }
  return self.stream_result_;
}

bool CLvDigitalIO::InputStreamPass() {
  if (!StreamWait()) return false;
  const std::int32_t handle = SubsystemHandle();
  const std::uint32_t kind = StreamEventKind();
  std::uint32_t events = 0;
  if (!ReadStreamEvents(events)) return false;
  if (digital_io_mode_) GatherSequenceStatus();
  // "CV DIn Stream error - eBufferError"
  if (StreamEndsOn(events)) return false;
  if ((events & eDataReady) == 0) return true;
  std::uint32_t index = 0, count = 0;
  try {
    if (digital_io_mode_) {
      if (const std::int32_t r = Api().CvAInGetBufState(handle, values_per_frame_, &index, &count); r < 0)
        throw ECorvane(r, "CvAInGetBufState");
    } else {
      (void)Api().CvDIGetBufState(handle, values_per_frame_, &index, &count);
    }
    (void)Api().CvSetUserEvents(handle, kind, event_mask_);
    if (digital_io_mode_) (void)Api().CvSetUserEvents(handle, kInterruptEvents, 1u);
  } catch (const ECorvane&) {
    stream_result_ = kErrNotArmed;
    return false;
  }
  stream_result_ = 0;
  if (count == 0) return true;
  const std::span<const std::uint16_t> ring(static_cast<const std::uint16_t*>(driver_buffer_), DriverValues());
  const std::optional<RingSpan> span =
      SpanInRing(std::uint64_t{index} * transfer_lines_, std::uint64_t{count} * transfer_lines_, ring.size());
  // The driver named scans outside its buffer: nothing of them is read.
  if (!span) {
    stream_result_ = kErrNotYetAcquired;
    return false;
  }
  KeepReadRing(static_cast<std::uint32_t>(span->Count()));
  // "Error writing data to disk!"
  if (stream_file_.IsOpen() &&
      !stream_file_.Write(ring.subspan(span->first, span->head), ring.first(span->tail))) {
    stream_result_ = kErrFileWrite;
    return false;
  }
  blocks_done_ += 1;
  values_done_ += count;
  return true;
}

void CLvDigitalIO::KeepReadRing(std::uint32_t values) {
  const std::lock_guard guard(stream_lock_);
  if (stream_state_ != kStreamRunning) return;
  const std::uint32_t capacity = static_cast<std::uint32_t>(DriverValues());
  // Counted rather than told from the positions alone: a block that fills the ring exactly is
  // no lost lap.
  if (stream_used_ + std::uint64_t{values} > capacity) {
    stream_state_ = kStreamOverrun;
    return;
  }
  stream_write_ = static_cast<std::uint32_t>((std::uint64_t{stream_write_} + values) % capacity);
  stream_used_ += values;
}

std::int16_t CLvDigitalIO::Decode(std::uint16_t value, std::size_t position) const {
  const std::uint32_t entry = stream_entries_[position % stream_entries_.size()];
  if ((entry & kEntryFlagged) == 0) return static_cast<std::int16_t>(std::int32_t{value} - 0x8000);
  if (IsDigitalIoBoard() && digital_io_mode_) return static_cast<std::int16_t>(value & 0xFF);
  return static_cast<std::int16_t>(value);
}

std::int32_t CLvDigitalIO::InputStreamRead(StreamReadResult& out, std::uint32_t* scans, std::int16_t* data) {
  if (const std::int32_t result = InputStream(&out.blocks, &out.values); result != 0) {
    out.stopped = stopped_ ? 1 : 0;
    out.wait_failed = wait_failed_ ? 1 : 0;
    return result;
  }
  out.stopped = stopped_ ? 1 : 0;
  out.wait_failed = wait_failed_ ? 1 : 0;
  const std::lock_guard guard(stream_lock_);
  if (stream_state_ != kStreamRunning) return kErrBusy;
  const std::uint64_t wanted = std::uint64_t{*scans} * transfer_lines_;
  if (stream_used_ < wanted) return kErrNotYetAcquired;
  if (wanted != 0 && data == nullptr) return kErrInvalidNumeric;
  const std::span<const std::uint16_t> ring(static_cast<const std::uint16_t*>(driver_buffer_), DriverValues());
  const std::optional<RingSpan> span = SpanInRing(stream_read_, wanted, ring.size());
  if (!span) return kErrNotYetAcquired;
  std::size_t at = 0;
  for (const auto& [first, n] : {std::pair{span->first, span->head}, std::pair{std::size_t{0}, span->tail}})
    for (std::size_t i = 0; i < n; ++i, ++at) data[at] = Decode(ring[first + i], at);
  stream_read_ = static_cast<std::uint32_t>((stream_read_ + wanted) % ring.size());
  stream_used_ -= static_cast<std::uint32_t>(wanted);
  return 0;
}

}  // namespace cvlv
