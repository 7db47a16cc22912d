// The step-by-step buffered style of analog output: group, clock and buffer set-up, control,
// and the writes that the writer worker hands room to as the board plays the ring.
#include <algorithm>
#include <cmath>

#include "CLvAnalogOut.h"
#include "LvErrors.h"
#include "LvNumeric.h"

namespace cvlv {

namespace {

constexpr std::uint32_t kKind = static_cast<std::uint32_t>(CvSubsystem::AnalogOut);
constexpr std::uint32_t kAllEvents = 0xFFFFF;
// This mask and the re-arm mask both hold the data-ready, buffer-error and time-out bits that
// WriterLoop tests; the re-arm mask adds 0x400.
constexpr std::uint32_t kControlEvents = 0x34120;
constexpr std::uint32_t kRearmEvents = 0x34520;
constexpr std::uint32_t kDataReady = 0x20, kDataError = 0x2000, kBufferError = 0x4000, kEventTimeout = 0x20000;
constexpr std::uint32_t kModeRing = 0x13;
constexpr std::uint32_t kRingFrames = 4;

// What the writer says of the driver's failures.
constexpr const char* kTextWriterBufferError = "CV AO Write error - eBufferError";
constexpr const char* kTextWriterTimeout = "Driver detects timeout (AO Write)";
constexpr const char* kTextWriterDataError = "CV AO Write error - data error (out-of-range)";
constexpr const char* kTextWriterOverrun = "CV AO Write error - Buffer Overrun";

// Volts held to -10..10 V and coded as the board's converter takes them.
std::uint32_t Code(float volts, bool analog_out_board) {
  // NaN counts as 0 V, since it would slip through both range tests below and reach the integer
  // conversion.
  double v = std::isnan(volts) ? 0.0 : volts;
  if (v >= 10.0) v = 9.999;
  if (v < -10.0) v = -10.0;
  // Analog-output boards take 16-bit codes, the others 12-bit ones. 0 V gives 32768 or 2048, -10 V
  // gives 0 on both, and 10 V, held to 9.999, gives 65532 or 4095.
  return analog_out_board ? FloorToInteger<std::uint32_t>(v * 3276.75 + 32768.0) & 0xFFFF
                          : FloorToInteger<std::uint32_t>(v * 204.75 + 2048.0) & 0xFFF;
}

}  // namespace

std::int32_t CLvAnalogOut::GroupConfig(std::span<const std::int32_t> flags, std::int32_t count, Configured& out) {
  // The writer takes lock_ itself on its way out, so it is stopped before this method takes the
  // lock.
  StopWorker();
  std::lock_guard guard(lock_);
  // Only the caller's count of flags, and no more than the board's outputs.
  TakeList(flags.first(std::min<std::size_t>(flags.size(), static_cast<std::size_t>(std::max(count, 0)))));
  if (count_ == 0) return 0;
  if (Acquired()) (void)Release();
  if (!Acquire()) {
    (void)Release();
    return kErrHardwareInit;
  }
  SetTaskHandle(Board() + kHandleAnalogOut);
  out.handle = static_cast<std::int32_t>(TaskHandle());
  out.channels = static_cast<std::int32_t>(count_);
  // Assigned, not or-ed in: the clock and buffer bits of an earlier set-up are dropped.
  state_ = kStateGroup;
  return 0;
}

std::int32_t CLvAnalogOut::HardwareConfig() {
  std::lock_guard guard(lock_);
  state_ |= kStateGroup;
  return 0;
}

std::int32_t CLvAnalogOut::ClockConfigure(std::int32_t clock_type, float rate, ClockConfig& out) {
  std::lock_guard guard(lock_);
  if (count_ == 0) return kErrScanList;
  if (clock_type == 0) clock_type = 1;
  config_word_ = 0;
  if (clock_type == 1 && rate > 0) {
    base_clock_ = OutputClockBase(model_id_);
    config_word_ |= 0x40;
    // The rate is capped at the board's maximum; a maximum of 0 counts as 1, so the divisor is not
    // worked out from a cap of 0.
    const double limited = std::min<double>(rate, std::max<std::uint32_t>(max_rate_, 1));
    divisor_ = HalfUpDivisor(base_clock_, limited, 2);
    config_word_ |= 0x1;
  } else if (clock_type == 1) {
    config_word_ = 0x1;
  } else if (clock_type == 6) {
    config_word_ = 0x2;
  } else {
    return kErrInvalidNumeric;
  }
  // The caller gets the rate the divisor really gives, not the one asked for. Where no divisor was
  // worked out (type 6, or type 1 without a positive rate), the figures come from the base clock
  // and divisor already stored.
  const double actual = DividedRate(base_clock_, divisor_);
  out.actual_rate = static_cast<float>(actual);
  out.period = static_cast<float>(1.0 / actual);
  out.base = static_cast<float>(base_clock_);
  out.divisor = static_cast<std::int32_t>(std::min<std::uint32_t>(divisor_, 0x7FFFFFFF));
  state_ |= kStateClock;
  return 0;
}

std::int32_t CLvAnalogOut::BufferConfig(std::int32_t values_per_frame, std::int16_t action) {
  std::lock_guard guard(lock_);
  if (!Acquired()) return kErrNotArmed;
  // Taken after lock_, in the order WriterFails nests them too; the reverse order anywhere could
  // deadlock.
  const std::lock_guard positions(positions_lock_);
  // Action 2 only frees the buffer, and having none is success. Any other action replaces the
  // buffer with a new one.
  if (action == 2) {
    if (buffer_ == nullptr) return 0;
    try {
      (void)Api().CvReleaseBuffer(SubsystemHandle(), buffer_, kKind);
    } catch (const ECorvane&) {
      buffer_ = nullptr;
      (void)Release();
      return kErrDeviceOverflow;
    }
    buffer_ = nullptr;
    return 0;
  }
  if (count_ == 0) return kErrScanList;
  if (values_per_frame <= 0) return kErrInvalidNumeric;
  if (buffer_ != nullptr) {
    try {
      (void)Api().CvReleaseBuffer(SubsystemHandle(), buffer_, kKind);
    } catch (const ECorvane&) {
    }
    buffer_ = nullptr;
  }
  const std::uint32_t n = ScanValues();
  const std::uint64_t scans = static_cast<std::uint64_t>(values_per_frame) * kRingFrames;
  // A ring is four frames of 4-byte values: 1000 scans a frame at 2 values a scan make 4000 scans
  // and 32000 bytes. The product is taken in 64 bits, so a size too large for buffer_bytes_ is
  // refused instead of wrapping.
  if (scans * n * 4 > 0xFFFFFFFF) return kErrMemory;
  values_per_frame_ = static_cast<std::uint32_t>(values_per_frame);
  ring_scans_ = static_cast<std::uint32_t>(scans);
  frames_ = kRingFrames;
  buffer_bytes_ = static_cast<std::uint32_t>(scans * n * 4);
  try {
    (void)Api().CvAllocateBuffer(SubsystemHandle(), &buffer_, kKind, frames_, values_per_frame_, n, kModeRing);
  } catch (const ECorvane&) {
    buffer_ = nullptr;
  }
  if (buffer_ == nullptr) {
    (void)Release();
    SetTaskHandle(0);
    return kErrMemory;
  }
  // Kept with the buffer, so that BufferWrite steps through the ring by the layout it was
  // allocated with.
  buffer_scan_values_ = n;
  pending_ = consumed_ = write_position_ = 0;
  consumed_total_ = 0;
  state_ |= kStateBuffer;
  return 0;
}

// Stops the transfer, clears its events, then terminates it. The caller holds lock_ and catches
// ECorvane: a driver error leaves at once, with the later steps not done.
void CLvAnalogOut::StopBufferedTransfer() {
  const std::int32_t handle = SubsystemHandle();
  if (IsAnalogOutBoard()) {
    (void)Api().CvAOAsyncStop(handle);
  } else {
    (void)Api().CvAOutAsyncStop(handle);
  }
  (void)Api().CvClearUserEvents(handle, kKind, kAllEvents);
  if (IsAnalogOutBoard()) {
    (void)Api().CvAOAsyncTerm(handle);
  } else {
    (void)Api().CvAOutAsyncTerm(handle);
  }
}

// Code 4 stops the output and code 0 starts it. Without an acquired board any code returns 0, even
// an unknown one.
std::int32_t CLvAnalogOut::Control(std::int16_t code, std::int32_t writes) {
  if (code == 4) {
    {
      // The state is checked in a scope of its own, because lock_ must be free again while
      // StopWorker ends the writer.
      std::lock_guard guard(lock_);
      if (!Acquired()) return 0;
      if (state_ != kStateRunning && state_ != kStateWriterDone) return kErrNotArmed;
    }
    StopWorker();
    std::lock_guard guard(lock_);
    // The writer may have failed and released the board between the two locks; then nothing is
    // left to stop.
    if (!Acquired()) return 0;
    try {
      StopBufferedTransfer();
    } catch (const ECorvane&) {
      (void)Release();
      SetTaskHandle(0);
      return kErrMode;
    }
    // The set-up bits go as well, so code 0 is refused until a set-up call puts one of them back.
    state_ = 0;
    return 0;
  }
  std::lock_guard guard(lock_);
  if (!Acquired()) return 0;
  if (code != 0) return kErrInvalidNumeric;
  if ((state_ & (kStateClock | kStateGroup | kStateBuffer)) == 0) return kErrNotArmed;
  if (buffer_ == nullptr || (state_ & kStateRunning) != 0) return kErrNotArmed;
  (void)data_event_.Reset();
  // An error kept from an earlier run would make the next BufferWrite return at once.
  writer_error_.store(0);
  event_mask_ = kControlEvents;
  const std::int32_t handle = SubsystemHandle();
  try {
    (void)Api().CvAOutReset(handle);
    // The driver is handed the divisor less one: 100 goes in as 99, and 0 stays 0 instead of
    // wrapping.
    const std::uint32_t divisor = divisor_ > 0 ? divisor_ - 1 : 0;
    // Analog-output boards take their channel list, so that each word reaches its output.
    if (IsAnalogOutBoard()) {
      (void)Api().CvAOAsyncInit(handle, config_word_, divisor, kControlEvents, count_, list_.data());
    } else {
      (void)Api().CvAOutAsyncInit(handle, config_word_, divisor, kControlEvents);
    }
    wait_handle_ = handle;
    (void)Api().CvAOutAsyncStart(handle);
  } catch (const ECorvane&) {
    (void)Release();
    SetTaskHandle(0);
    return kErrReserved;
  }
  writes_ = writes < 0 ? 0 : static_cast<std::uint32_t>(writes);
  values_per_write_ = values_per_frame_;
  {
    const std::lock_guard positions(positions_lock_);
    // write_position_ keeps its value, because scans that BufferWrite put into the ring before the
    // start are already counted in it.
    consumed_ = 0;
    consumed_total_ = 0;
  }
  state_ = kStateRunning;
  // Without a writer nothing would advance consumed_, so a failed start of the worker also stops
  // the transfer just begun.
  if (worker_.StartWorker(&CLvAnalogOut::WriterWorker, this) == CLvWorker::Start::Failed) {
    try {
      StopBufferedTransfer();
    } catch (const ECorvane&) {
    }
    state_ = 0;
    return kErrReserved;
  }
  return 0;
}

std::int32_t CLvAnalogOut::WriterWorker(void* argument) {
  static_cast<CLvAnalogOut*>(argument)->WriterLoop();
  return 0;
}

// Ends the task from the writer's own thread. The error is stored before data_event_ is set, so a
// BufferWrite woken by the event finds it.
void CLvAnalogOut::WriterFails(std::int32_t code) {
  std::lock_guard guard(lock_);
  writer_error_.store(code);
  // When a stop is already under way, the clean-up is left to the thread that asked for it.
  if (ending_worker_.load() || !Acquired()) return;
  try {
    StopBufferedTransfer();
  } catch (const ECorvane&) {
  }
  {
    // BufferWrite copies under this lock, so the buffer cannot vanish in the middle of a copy.
    const std::lock_guard positions(positions_lock_);
    ReleaseBuffer();
  }
  (void)Release();
  SetTaskHandle(0);
  state_ = 0;
  (void)data_event_.Set();
}

void CLvAnalogOut::WriterLoop() {
  std::int32_t handle = kNoHandle;
  std::uint32_t per_frame = 0, timeout_ms = 0;
  std::uint64_t target = 0;
  {
    std::lock_guard guard(lock_);
    handle = wait_handle_;
    const bool finite = values_per_write_ != 0 && writes_ != 0;
    if (!finite) values_per_write_ = values_per_frame_;
    // Scans to play before the loop ends: 3 writes of 1000 make 3000. A target of 0 means no end.
    target = finite ? static_cast<std::uint64_t>(writes_) * values_per_write_ : 0;
    per_frame = values_per_frame_;
    const std::uint32_t rate = ScanRate(base_clock_, divisor_, count_);
    // The play time of one frame plus 2 s: 1000 scans at 500 a second wait up to 4000 ms.
    timeout_ms = ClampToInteger<std::uint32_t>(std::floor(static_cast<double>(per_frame) * 1000.0 / rate) + 2000.0);
  }
  const auto consumed_total = [this] {
    const std::lock_guard positions(positions_lock_);
    return consumed_total_;
  };
  while (worker_.ShouldRun() && !ending_worker_.load() && (target == 0 || consumed_total() < target)) {
    std::uint32_t events = 0;
    try {
      (void)Api().CvWaitForEvent(handle, kRearmEvents, timeout_ms);
      (void)Api().CvGetUserEvents(handle, kKind, &events);
    } catch (const ECorvane&) {
      events = kEventTimeout;
    }
    // Looked at before the events, so that a wait broken off by a stop is not reported as a
    // failure.
    if (ending_worker_.load()) return;
    if ((events & kBufferError) != 0) return WriterFails(Fail(kErrDeviceOverflow, kTextWriterBufferError));
    if ((events & kEventTimeout) != 0) return WriterFails(Fail(kErrTimeout, kTextWriterTimeout));
    if ((events & kDataError) != 0) return WriterFails(Fail(kErrHardware, kTextWriterDataError));
    if ((events & kDataReady) != 0) {
      std::uint32_t index = 0, played = 0;
      try {
        (void)Api().CvAOutGetBufState(handle, per_frame, &index, &played);
      } catch (const ECorvane& e) {
        Fail(e);
        return WriterFails(kErrHardware);
      }
      bool overrun = false;
      {
        const std::lock_guard positions(positions_lock_);
        const std::uint32_t ring = AtLeastOne(ring_scans_);
        const std::uint32_t old = consumed_;
        // With a ring of 4000, an old position of 3500 and 1000 scans played, moved is 4500,
        // wrapped is true and next is 500.
        const std::uint64_t moved = static_cast<std::uint64_t>(old) + played;
        const bool wrapped = moved >= ring;
        const auto next = static_cast<std::uint32_t>(moved % ring);
        // Going from 1000 to 2000 with the write position at 1500 is an overrun, and so is
        // wrapping round to 500 with it at 200. Landing exactly on the write position is not.
        overrun = (write_position_ > old && write_position_ < next) || (wrapped && write_position_ < next);
        if (!overrun) {
          consumed_ = next;
          consumed_total_ += played;
        }
      }
      // Called once positions_lock_ is free again, since WriterFails takes lock_ first.
      if (overrun) return WriterFails(Fail(kErrClockTooFast, kTextWriterOverrun));
      (void)data_event_.Set();
    }
    try {
      (void)Api().CvSetUserEvents(handle, kKind, kRearmEvents);
    } catch (const ECorvane& e) {
      Fail(e);
      return WriterFails(kErrHardware);
    }
  }
  std::lock_guard guard(lock_);
  // A state set meanwhile by a stop or a failure is not overwritten.
  if (state_ == kStateRunning) state_ = kStateWriterDone;
}

std::int32_t CLvAnalogOut::BufferWrite(const float* volts, std::uint32_t count, float timeout_seconds) {
  std::uint32_t channels = 0, rate = 1;
  bool analog_out_board = false;
  std::uint32_t first_channel = 0;
  {
    std::lock_guard guard(lock_);
    if (const std::int32_t error = writer_error_.load(); error != 0) return error;
    if (count == 0) return kErrInvalidNumeric;
    if (count_ == 0) return kErrScanList;
    if (buffer_ == nullptr) return kErrNoSetup;
    channels = count_;
    rate = AtLeastOne(update_rate_);
    analog_out_board = IsAnalogOutBoard();
    first_channel = list_[0] & 0x7F;
  }
  // Whole scans only: 7 values for 2 channels make 3 scans, and the last value is not used.
  const std::uint32_t scans = count / channels;
  std::uint32_t wait_ms = 0;
  if (timeout_seconds < 0) {
    // A negative time-out means the play time of the data plus 1 s: 500 scans at 1000 a second
    // wait 1500 ms.
    wait_ms = ClampToInteger<std::uint32_t>(std::floor((static_cast<double>(scans) / rate + 1.0) * 1000.0));
  } else {
    wait_ms = ClampToInteger<std::uint32_t>(std::floor(static_cast<double>(timeout_seconds) * 1000.0));
  }
  std::unique_lock positions(positions_lock_);
  pending_ = scans;
  // Room is what the board played since the last write; a primed ring has none until it plays.
  while ((state_.load() & kStateRunning) != 0) {
    const std::int64_t ring = AtLeastOne(ring_scans_);
    std::int64_t room = static_cast<std::int64_t>(consumed_) - write_position_;
    // In a ring of 4000, consumed_ at 500 and write_position_ at 3500 give -3000, so 1000 scans of
    // room. Equal positions count as no room, so room is at most the ring less one scan.
    if (room < 0) room += ring;
    if (room >= pending_) break;
    // The writer needs this lock to advance consumed_, so it is let go for the wait. Each signal
    // starts the full wait again.
    positions.unlock();
    const bool signalled = data_event_.Wait(wait_ms);
    if (!signalled) {
      // A time-out ends the whole task, not just this write. An error the writer stored is
      // returned in preference to the time-out.
      const std::int32_t error = writer_error_.load();
      (void)Control(4, 0);
      {
        std::lock_guard guard(lock_);
        (void)Release();
        SetTaskHandle(0);
      }
      return error != 0 ? error : kErrTimeout;
    }
    if (const std::int32_t error = writer_error_.load(); error != 0) return error;
    positions.lock();
  }
  // The buffer may have been freed since the first check, so it is tested again under
  // positions_lock_.
  if (buffer_ == nullptr) return kErrNoSetup;
  const std::uint32_t n = buffer_scan_values_;
  const std::size_t values = static_cast<std::size_t>(values_per_frame_) * frames_ * n;
  auto* words = static_cast<std::uint32_t*>(buffer_);
  std::size_t index = static_cast<std::size_t>(write_position_) * n % std::max<std::size_t>(values, 1);
  for (std::uint32_t k = 0; k < scans; ++k) {
    if (analog_out_board) {
      for (std::uint32_t j = 0; j < channels; ++j) {
        // The input runs channel by channel, the ring scan by scan: with 100 scans, channel 1 of
        // scan 5 is volts[105].
        words[index] = Code(volts[k + static_cast<std::size_t>(j) * scans], true);
        if (++index == values) index = 0;
      }
    } else {
      const std::uint32_t first = Code(volts[k], false);
      const std::uint32_t second = channels > 1 ? Code(volts[scans + k], false) : 2048;
      // Two 12-bit codes share a word, output 0 in the low bits and output 1 above it. 0x800800 is
      // 2048 in both, so a first channel other than 0 or 1 leaves both outputs at 0 V.
      std::uint32_t word = 0x800800;
      if (first_channel == 0) word = first | second << 12;
      if (first_channel == 1) word = second | first << 12;
      words[index] = word;
      if (++index == values) index = 0;
    }
  }
  write_position_ = static_cast<std::uint32_t>(index / n);
  pending_ = 0;
  return 0;
}

}  // namespace cvlv
