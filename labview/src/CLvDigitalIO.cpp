/*
 * Runs a digital task from configuration to clear. Configure turns the caller's line flags into a
 * mask and sizes the ring; StartPolled starts a worker that moves one value per step between board
 * and ring; Clear joins that worker before anything it uses is freed. On input the poller advances
 * the write index and BufferRead the read index; on output BufferWrite fills the ring and the
 * poller replays it pass after pass. ring_lock_ guards ring and indices, while progress is kept in
 * atomics. Single and port accesses bypass the ring and go straight to the board.
 */
#include "CLvDigitalIO.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "LvErrors.h"
#include "LvNumeric.h"

namespace cvlv {

namespace {

constexpr std::uint32_t kReducedFlags = 100;  // flags from here on drop the entry bit

void SleepMs(std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

void CLvDigitalIO::TakeDescription(const CvAdapterInfo& info) {
  const CvSubsystemInfo& block = IsInput() ? info.digital_in : info.digital_out;
  fifo_size_ = block.fifo_size;
  data_mask_ = block.data_mask;
  data_xor_ = block.data_xor;
  max_rate_ = block.rate;
  board_class_ = info.board_class;
  model_id_ = info.model_id & 0xFFFF;
  // Analog input is tested first, so a board with both analog kinds counts 16 lines. The described
  // channel count matters only for boards with neither.
  if ((board_class_ & CvClassesWithAnalogIn) != 0) {
    board_lines_ = 16;
  } else if ((board_class_ & CvClassAnalogOut) != 0) {
    board_lines_ = 8;
  } else {
    board_lines_ = ClampToInteger<std::int32_t>(block.channels);
  }
}

void CLvDigitalIO::TakeLines(std::span<const std::uint32_t> flags) {
  line_mask_ = 0;
  line_count_ = 0;
  // One entry per board line: boards may have more lines than the mask has bits.
  line_entries_.assign(static_cast<std::size_t>(std::max(board_lines_, 0)), 0);
  // Surplus flags are ignored, and lines without a flag stay unselected.
  const std::size_t lines = std::min(line_entries_.size(), flags.size());
  for (std::size_t i = 0; i < lines; ++i) {
    // The caller's array stays as it was: the reduction works on a copy.
    std::uint32_t flag = flags[i];
    std::uint32_t entry = static_cast<std::uint32_t>(i);
    // On these boards 1 selects a line with the entry bit and 101 selects it without, as 101 % 100
    // = 1; 100 and 2 select nothing. On other boards only a plain 1 selects.
    if (IsDigitalIoBoard()) {
      if (flag >= kReducedFlags) {
        flag %= kReducedFlags;
      } else {
        entry |= kEntryFlagged;
      }
    }
    if (flag != 1) continue;
    line_mask_ |= 1u << (i & 31);
    if (IsDigitalIoBoard()) line_entries_[i] = entry;
    ++line_count_;
  }
}

// All or nothing: when either subsystem is refused, whatever was taken is released.
std::int32_t CLvDigitalIO::AcquireForConfiguration() {
  if (!Acquire()) {
    (void)Release();
    return kErrHardwareInit;
  }
  // On digital-I/O boards the input also holds analog input, whose handle then serves the task.
  if (IsInput() && IsDigitalIoBoard() && !AcquireExtra(CvSubsystem::AnalogIn)) {
    (void)Release();
    return kErrHardwareInit;
  }
  return 0;
}

std::int32_t CLvDigitalIO::Configure(std::int32_t block_size, std::span<const std::uint32_t> flags,
                                     Configuration& out) {
  // A configured task keeps what it has; a new configuration starts from a cleared one.
  if (Acquired()) (void)Clear(false);
  // The lines are taken after the clear above, because its Defaults would wipe the new mask and
  // count.
  const std::uint32_t block = static_cast<std::uint32_t>(std::max(block_size, 8));
  TakeLines(flags);
  if (!IsInput()) out.line_count = static_cast<std::int32_t>(line_count_);
  if (line_count_ == 0) {
    Defaults();
    return kErrScanList;
  }
  if (const std::int32_t refused = AcquireForConfiguration(); refused != 0) {
    Defaults();
    return refused;
  }
  digital_io_mode_ = IsDigitalIoBoard();

  if (IsInput()) {
    // Input frames are sized only when a clocked start knows the rate; until then the block size
    // is the ring size.
    ring_values_ = block;
  } else {
    if (IsDigitalIoBoard()) {
      try {
        (void)Api().CvDIOReset(SubsystemHandle());
        for (std::uint32_t i = 0; i < line_count_; ++i) (void)Api().CvDIOEnableOutput(SubsystemHandle(), line_mask_);
      } catch (const ECorvane&) {
        (void)Release();
        Defaults();
        return kErrHardware;
      }
    }
    // Whole multiples of 1024 values per frame over all lines, never fewer than 1024.
    std::uint32_t per_frame = block / (kFrames * line_count_);
    // Four lines with a small block get 256 values each, exactly 1024 together, which the rounding
    // below leaves alone.
    if (line_count_ * per_frame < 1024) per_frame = 1024 / line_count_;
    // The kilowords over all lines, rounded to the nearest, plus one: 3 lines of 341 values
    // (1023) give 2048 / 3 = 682 per frame.
    if (const std::uint32_t all = line_count_ * per_frame; all % 1024 != 0)
      per_frame = ((all + 512) / 1024 + 1) * 1024 / line_count_;
    values_per_frame_ = per_frame;
    ring_values_ = kFrames * line_count_ * per_frame;
    out.values_per_frame = static_cast<std::int32_t>(values_per_frame_);
    out.buffer_values = static_cast<std::int32_t>(ring_values_);
  }
  {
    // Equal indices mark the zeroed ring as empty.
    const std::lock_guard guard(ring_lock_);
    ring_.assign(ring_values_, 0);
    ring_write_ = ring_read_ = 0;
  }
  // Set last, so that a refused configuration does not hand out a new handle.
  SetTaskHandle(Board() + (IsInput() ? kHandleDigitalIn : kHandleDigitalOut));
  return 0;
}

bool CLvDigitalIO::ClockedStartSupported() const {
  // Model 390 clocks its input too (through the analog-input transfer); its output is not clocked.
  return IsDigitalIoBoard() || (IsInput() && model_id_ == kClockedInputModel);
}

std::int32_t CLvDigitalIO::StartPolled(const PolledStart& start, float* actual_rate) {
  if (line_count_ == 0) return kErrScanList;
  if (worker_.Exists()) return 0;  // one worker per task: a second start starts nothing
  // 0 runs until stopped; a negative total stands for one ring's worth of values.
  if (start.total == 0) {
    total_ = -1;
  } else if (start.total < 0) {
    total_ = static_cast<std::int32_t>(std::min<std::size_t>(ring_.size(), 0x7FFFFFFF));
  } else {
    total_ = start.total;
  }
  // NaN, 0 and anything above the pollers' limit poll at the limit.
  const double rate = start.rate;
  // The negated comparison is what catches NaN. A rate such as 0.3 rounds to 0 and is raised to 1.
  rate_ = !(rate > 0.0) || rate > kMaxPollRate ? kMaxPollRate : AtLeastOne(RoundToInteger<std::uint32_t>(rate));
  if (actual_rate != nullptr) *actual_rate = static_cast<float>(rate_);
  // Reset before the worker starts, since the poller tests done_ at the end of its first pass and
  // would stop on an old flag.
  done_.store(false, std::memory_order_release);
  values_done_.store(0, std::memory_order_release);
  blocks_done_.store(0, std::memory_order_release);
  const CLvWorker::Start started = worker_.StartWorker(IsInput() ? &InputPoller : &OutputPoller, this);
  if (started == CLvWorker::Start::Failed) return kErrReserved;
  // Gives the poller time to get going; each successful polled start blocks its caller this long.
  SleepMs(200);
  return 0;
}

// The worker's entry point, static because the object comes in as a plain pointer. Its result is
// the one PollPass recorded when a board read failed.
std::int32_t CLvDigitalIO::InputPoller(void* task) {
  auto& self = *static_cast<CLvDigitalIO*>(task);
  while (self.worker_.ShouldRun() && self.PollPass(true)) {
  }
  return self.worker_.Result();
}

std::int32_t CLvDigitalIO::OutputPoller(void* task) {
  auto& self = *static_cast<CLvDigitalIO*>(task);
  while (self.worker_.ShouldRun() && self.PollPass(false)) {
  }
  return self.worker_.Result();
}

// One pass over the ring from slot 0, a value per step; true asks for another pass. Board requests
// are made without ring_lock_, so a slow board does not hold up BufferRead or BufferWrite.
bool CLvDigitalIO::PollPass(bool input) {
  using Clock = std::chrono::steady_clock;
  // Whole milliseconds, rounded down: a rate of 300 gives 3 ms.
  const auto period = std::chrono::milliseconds(1000 / AtLeastOne(rate_));
  // Stays valid for the pass, because Clear joins the worker before it empties the ring.
  const std::uint32_t capacity = static_cast<std::uint32_t>(ring_.size());
  for (std::uint32_t i = 0; i < capacity && worker_.ShouldRun(); ++i) {
    // Taken before the board request, so that the time the request takes comes off the sleep
    // below.
    const auto step = Clock::now();
    bool passed = false;
    try {
      if (input) {
        std::uint32_t value = 0;
        (void)Api().CvDInRead(SubsystemHandle(), &value);
        const std::lock_guard guard(ring_lock_);
        // The ring holds 16 bits per value, so lines above 15 do not reach it.
        ring_[i] = static_cast<std::uint16_t>(value & line_mask_);
        // Names the next slot to fill and wraps to 0 after the last. The poller does not wait for
        // a reader.
        ring_write_ = (i + 1) % capacity;
        passed = CountValue();
      } else {
        std::uint16_t value = 0;
        {
          const std::lock_guard guard(ring_lock_);
          ring_[i] = static_cast<std::uint16_t>(ring_[i] & line_mask_);
          value = ring_[i];
          ring_read_ = i;
        }
        (void)Api().CvDOutWrite(SubsystemHandle(), value);
        const std::lock_guard guard(ring_lock_);
        passed = CountValue();
      }
    } catch (const ECorvane&) {
      // The output poller goes on whatever the board says; the input poller ends.
      if (input) {
        worker_.SetResult(kErrHardware);
        return false;
      }
      // A value the board refused still counts towards the total, so a limited output ends even
      // when its writes fail.
      const std::lock_guard guard(ring_lock_);
      passed = CountValue();
    }
    if (passed) break;
    // Above 1000 per second the period would round down to 0 ms, so the poller runs without
    // pausing.
    if (rate_ <= 1000) {
      const auto spent = Clock::now() - step;
      if (spent < period) std::this_thread::sleep_for(period - spent);
    }
  }
  // A pass cut short by the total or by a stop counts as well; one ended by a failed input read
  // does not.
  blocks_done_.fetch_add(1, std::memory_order_acq_rel);
  return !done_.load(std::memory_order_acquire);
}

// Uses the caller's mask, not the configured lines. `value` is written only on success.
std::int32_t CLvDigitalIO::SingleRead(std::uint32_t mask, std::int32_t* value) {
  if (line_count_ == 0) return kErrScanList;
  std::uint32_t read = 0;
  try {
    (void)Api().CvDInRead(SubsystemHandle(), &read);
  } catch (const ECorvane&) {
    return kErrHardware;
  }
  *value = static_cast<std::int32_t>(read & mask & 0xFFFF);
  return 0;
}

// Bits outside the mask are written as 0, not kept: 0xFF with mask 0x0F puts out 0x0F.
std::int32_t CLvDigitalIO::SingleWrite(std::uint32_t value, std::int32_t mask) {
  if (line_count_ == 0) return kErrScanList;
  try {
    (void)Api().CvDOutWrite(SubsystemHandle(), value & 0xFFFF & static_cast<std::uint32_t>(mask));
  } catch (const ECorvane&) {
    return kErrHardware;
  }
  return 0;
}

// The port number wraps at 8, so 9 reads port 1. All 16 bits set come back as -1, the value being
// signed.
std::int32_t CLvDigitalIO::PortRead(std::int32_t port, std::int16_t* value) {
  if (!IsDigitalIoBoard()) return kErrMode;
  std::uint32_t read = 0;
  try {
    (void)Api().CvDIORead(SubsystemHandle(), static_cast<std::uint32_t>(port) & 7, &read);
  } catch (const ECorvane&) {
    return kErrHardware;
  }
  *value = static_cast<std::int16_t>(read & 0xFFFF);
  return 0;
}

std::int32_t CLvDigitalIO::PortWrite(std::int32_t port, std::int32_t value) {
  if (!IsDigitalIoBoard()) return kErrMode;
  try {
    (void)Api().CvDIOWrite(SubsystemHandle(), static_cast<std::uint32_t>(port) & 7,
                           static_cast<std::uint32_t>(value) & 0xFFFF);
  } catch (const ECorvane&) {
    return kErrHardware;
  }
  return 0;
}

// Both pollers call this with ring_lock_ held. A total of -1 never raises the flag, which leaves
// stopping to the worker.
bool CLvDigitalIO::CountValue() {
  const std::uint32_t done = values_done_.fetch_add(1, std::memory_order_acq_rel) + 1;
  if (total_ > 0 && done > static_cast<std::uint32_t>(total_)) done_.store(true, std::memory_order_release);
  return done_.load(std::memory_order_acquire);
}

std::uint32_t CLvDigitalIO::Stored() const {
  const auto capacity = static_cast<std::uint32_t>(ring_.size());
  // Adding the capacity first keeps the unsigned difference from wrapping: with 512 slots, write
  // 10 and read 500 give 22. Needs the lock and a ring that is not empty of slots.
  return (ring_write_ + capacity - ring_read_) % capacity;
}

// One fewer than Stored, 21 in the same example. Equal indices are answered separately so that the
// subtraction cannot go below 0.
std::uint32_t CLvDigitalIO::Available() const {
  if (ring_write_ > ring_read_) return ring_write_ - ring_read_ - 1;
  if (ring_write_ == ring_read_) return 0;
  return static_cast<std::uint32_t>(ring_.size()) - ring_read_ + ring_write_ - 1;
}

std::int32_t CLvDigitalIO::BufferRead(float timeout_seconds, BufferReadResult& io, std::int16_t* values) {
  if (line_count_ == 0) return kErrScanList;
  const std::uint32_t capacity = static_cast<std::uint32_t>(ring_.size());
  const std::uint32_t count = io.count <= 0 ? capacity : static_cast<std::uint32_t>(io.count);
  // The time-out in ms; -1 s: as long as the count takes at the polling rate.
  double t = timeout_seconds;
  if (t > 0) {
    t *= 1000.0;
  } else if (t == -1.0) {
    // 500 values at 1000 per second make 500 ms.
    t = static_cast<double>(count) / AtLeastOne(rate_) * 1000.0;
  }
  // Less than 1 ms floors to 0 and does not wait; neither does a negative time-out other than -1.
  std::int64_t left = FloorToInteger<std::int64_t>(t);

  std::unique_lock lock(ring_lock_);
  // Reads both indices, so it may be called only while the lock is held.
  const auto short_of = [&] { return Stored() < count; };
  if (left == 0 && short_of()) {
    io.remaining = Available();
    io.read_index = static_cast<std::int32_t>(ring_read_);
    io.count = 0;
    return kErrTimeout;
  }
  while (short_of() && left > 0) {
    // Asked only while values are lacking: after the poller has ended, values that cover the count
    // are still handed out.
    if (!worker_.IsRunning()) {
      io.status = 3;
      return kErrTransferStopped;
    }
    // Released during the sleep, or the poller could not store the values being waited for. Steps
    // are counted rather than timed, so the real wait can be longer than asked.
    lock.unlock();
    SleepMs(1);
    --left;
    lock.lock();
  }
  // Too few values when the wait ended: a time-out, never stale values.
  if (short_of()) {
    io.remaining = Available();
    io.read_index = static_cast<std::int32_t>(ring_read_);
    io.count = 0;
    return kErrTimeout;
  }
  // The copy may wrap: 20 values from slot 500 of 512 take 12 at the end and 8 at the start, and
  // the read index becomes 8. `values` must have room for `count`.
  for (std::uint32_t k = 0; k < count; ++k)
    values[k] = static_cast<std::int16_t>(ring_[(ring_read_ + k) % capacity]);
  ring_read_ = (ring_read_ + count) % capacity;
  io.remaining = Stored();
  io.read_index = 0;
  io.write_index = static_cast<std::int32_t>(ring_write_);
  io.count = static_cast<std::int32_t>(count);
  io.status = done_.load(std::memory_order_acquire) ? 2 : 0;
  return 0;
}

std::int32_t CLvDigitalIO::BufferWrite(std::int32_t* blocks_done, std::int32_t* offset_count, std::int16_t* status,
                                       const std::int16_t* values, std::int32_t count) {
  if (line_count_ == 0) return kErrScanList;
  *blocks_done = static_cast<std::int32_t>(std::min<std::uint32_t>(blocks_done_.load(), 0x7FFFFFFF));
  if (done_.load(std::memory_order_acquire)) {
    *status = 4;
    return 0;
  }
  // Without values only the block count is reported; ring and status stay as they were.
  if (count <= 0) return 0;
  const std::lock_guard guard(ring_lock_);
  const std::uint32_t capacity = static_cast<std::uint32_t>(ring_.size());
  std::uint32_t taken = std::min(static_cast<std::uint32_t>(count), capacity);
  std::uint32_t start = 0;
  const std::int32_t offset = *offset_count;
  // An offset outside 1 to capacity - 1 means the start of the ring.
  if (offset >= 1 && static_cast<std::uint32_t>(offset) < capacity) {
    start = static_cast<std::uint32_t>(offset);
    // With 8 slots, offset 2 and 3 values, slots 2 to 7 take the three values twice and slots 0
    // and 1 keep theirs. `taken` is at least 1 here, so the modulo below has no zero divisor.
    taken = std::min(taken, capacity - start);
  }
  // The values repeat until the ring is full.
  for (std::uint32_t i = start; i < capacity; ++i) ring_[i] = static_cast<std::uint16_t>(values[(i - start) % taken]);
  *offset_count = static_cast<std::int32_t>(taken);
  *status = done_.load(std::memory_order_acquire) ? 4 : 2;
  return 0;
}

std::int32_t CLvDigitalIO::Clear(bool reset_outputs) {
  // Without the subsystem there is nothing on the board to undo, so clearing twice does no harm.
  if (!Acquired()) {
    SetTaskHandle(0);
    return 0;
  }
  // Comes first, because the poller uses the ring and the board handle that go below.
  JoinWorker();
  // The worker is gone: its file can go too.
  stream_file_.Close();
  // Failures are collected rather than returned, so that the later steps still run.
  bool failed = false;
  if (driver_buffer_ != nullptr) {
    try {
      if (IsInput()) {
        StopClockedInput();
      } else {
        StopClockedOutput();
      }
    } catch (const ECorvane&) {
      failed = true;
    }
    driver_buffer_ = nullptr;
  }
  if (sequence_buffer_ != nullptr) {
    try {
      (void)Api().CvDOAsyncStop(SubsystemHandle());
      (void)Api().CvReleaseBuffer(SubsystemHandle(), sequence_buffer_, static_cast<std::uint32_t>(TaskKind()));
      (void)Api().CvDIOIntrEnable(SubsystemHandle(), 0u);
    } catch (const ECorvane&) {
      failed = true;
    }
    sequence_buffer_ = nullptr;
  }
  // Needs the handle, so it runs before the release. Configure passes false for its own clear.
  if (!IsInput() && reset_outputs) {
    try {
      if (IsDigitalIoBoard()) {
        (void)Api().CvDIOReset(SubsystemHandle());
      } else {
        (void)Api().CvDOutWrite(SubsystemHandle(), 0u);
      }
    } catch (const ECorvane&) {
      failed = true;
    }
  }
  {
    const std::lock_guard guard(ring_lock_);
    ring_.clear();
    ring_.shrink_to_fit();
  }
  SleepMs(20);
  if (!Release()) failed = true;
  SetTaskHandle(0);
  if (failed) return kErrInvalidNumeric;
  Defaults();
  return 0;
}

// Resets the task's state but not the board description, so the task can be configured again
// without a new TakeDescription. The locks are taken one after another, never nested, which leaves
// no lock order to keep.
void CLvDigitalIO::Defaults() {
  line_mask_ = 0;
  line_entries_.clear();
  line_count_ = 0;
  ring_values_ = 512;
  values_per_frame_ = 4096;
  digital_io_mode_ = false;
  rate_ = 0;
  total_ = -1;
  divisor_ = 0;
  wait_timeout_ms_ = 0xFFFFFFFF;
  transfer_lines_ = 0;
  irq_masks_.fill(0);
  irq_re_enable_ = irq_re_arm_ = false;
  dsp_clock_hz_ = 100000.0;
  {
    const std::lock_guard guard(status_lock_);
    std::fill(steps_.begin(), steps_.end(), 0);
    status_ = InitialStatus();
  }
  {
    const std::lock_guard guard(irq_lock_);
    irq_first_.fill(0);
    irq_second_.fill(0);
    irq_pending_.store(false);
  }
  stream_result_ = 0;
  stopped_ = wait_failed_ = false;
  cycles_ = 0;
  event_mask_ = 0;
  file_values_left_ = 0;
  unplayed_values_ = 0;
  data_ended_ = false;
  last_values_.clear();
  stream_entries_.clear();
  {
    const std::lock_guard guard(stream_lock_);
    stream_state_ = kStreamIdle;
    stream_write_ = stream_read_ = stream_used_ = 0;
    buffered_source_ = source_taken_ = false;
    caller_total_ = 0;
    source_.clear();
  }
  const std::lock_guard guard(ring_lock_);
  ring_write_ = ring_read_ = 0;
  values_done_.store(0);
  blocks_done_.store(0);
  done_.store(false);
}

}  // namespace cvlv
