// The analog-input task: configuration, start, the event check and restart, get-scans, raw to
// volts, the synchronous read, fine tune, single scan and clear.
#include "CLvAnalogIn.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "LvErrors.h"
#include "LvNumeric.h"

namespace cvlv {

namespace {

constexpr std::uint32_t kAnalogIn = static_cast<std::uint32_t>(CvSubsystem::AnalogIn);
constexpr std::uint32_t kAllEvents = 0xFFFFF;
// The two clock fields that Start rewrites: 0x18 selects the conversion clock and 0xC0 the scan
// clock.
constexpr std::uint32_t kClockBits = 0x18 | 0xC0;
constexpr std::uint32_t kDataReady = 0x20;
constexpr std::uint32_t kBufferError = 0x4000;
constexpr std::uint32_t kDataError = 0x2000;
// The same bit as CCorvaneLvAPI::kEventTimeout, here tested in the word CvGetUserEvents delivers.
constexpr std::uint32_t kDriverTimeout = 0x20000;
constexpr std::uint32_t kAcquisitionStopped = 0x10000;
constexpr std::uint32_t kStoppedByTrigger = 0x2;

void SleepMs(std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

using Clock = std::chrono::steady_clock;

}  // namespace

// The worker is dealt with first, because it uses the subsystem and the ring that ReleaseAll gives
// back.
CLvAnalogIn::~CLvAnalogIn() {
  StopWorker();
  (void)ReleaseAll();
}

// Used on destruction. The stop request goes out before the transfer is stopped, so a worker woken
// by the stop already finds the request. A refused stop is swallowed, as nothing may throw out of
// the destructor.
void CLvAnalogIn::StopWorker() {
  worker_.RequestStop();
  // A worker waiting on the board wakes when its transfer stops.
  if (worker_.Exists() && started_) {
    try {
      (void)Api().CvAInAsyncStop(SubsystemHandle());
    } catch (const ECorvane&) {
    }
  }
  // The task goes: a worker held in its host's occurrence (by a host that exits meanwhile, say)
  // is not waited for.
  JoinWorker(true);
}

// Ends the worker by waking it through the lambda. With `let_go` set, or while this thread is
// inside an outgoing COM call, StopWaking is told not to insist on waiting for it.
void CLvAnalogIn::JoinWorker(bool let_go) {
  // Clearing the events ends a wait even when no transfer runs that a stop could end.
  worker_.StopWaking(
      [this] {
        try {
          (void)Api().CvClearUserEvents(SubsystemHandle(), kAnalogIn, kAllEvents);
        } catch (const ECorvane&) {
        }
      },
      let_go || com::InsideOutgoingCall());
}

void CLvAnalogIn::EndCalls() {
  // Never waits: a clear in flight may hold the read lock, and wait for this very thread.
  reads_end_ = true;
  // The flag is raised before reading_ is looked at, so a read that starts in between still meets
  // it at its first ReadsEnd() test.
  if (reading_) WakeReads();
}

// Raises the end flag and returns holding the read lock. The caller owns that lock, and Clear
// keeps it until its teardown is complete. The flag stays up after the return, so the caller has
// to lower it.
std::unique_lock<std::mutex> CLvAnalogIn::EndReads() {
  reads_end_ = true;
  std::unique_lock reading(read_lock_, std::try_to_lock);
  // The wake is repeated about every millisecond because one wake can be lost: it may arrive just
  // before the reader starts to wait, or before the reader arms its events again.
  while (!reading.owns_lock()) {
    WakeReads();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    (void)reading.try_lock();
  }
  return reading;
}

void CLvAnalogIn::WakeReads() {
  // The synchronous read waits on the subsystem's events, and clearing them ends the wait; the
  // step-by-step read waits on the reader's data event; the asynchronous read looks again soon.
  try {
    (void)Api().CvClearUserEvents(SubsystemHandle(), kAnalogIn, kAllEvents);
  } catch (const ECorvane&) {
  }
  (void)data_event_.Set();
}

// Gives the two gain bits of a channel-list entry. Codes share bit patterns: 1 and 4 both give
// 0x40, although GainOf makes them 2 and 10. The bits alone therefore don't tell the gain, and the
// two tables must be changed together.
std::uint32_t CLvAnalogIn::GainBits(std::int32_t code) {
  switch (code) {
    case 1: case 4: return 0x40;
    case 2: case 5: case 7: return 0x80;
    case 3: case 6: case 8: return 0xC0;
    default: return 0;
  }
}

float CLvAnalogIn::GainOf(std::int32_t code) {
  switch (code) {
    case 1: return 2.0f;
    case 2: return 4.0f;
    case 3: return 8.0f;
    case 4: return 10.0f;
    case 5: return 100.0f;
    case 6: return 1000.0f;
    case 7: return 5.0f;
    case 8: return 10.0f;
    // Code 0 and unknown codes mean gain 1, matching the zero bits from GainBits. The result is
    // never 0, so the conversions can divide by it.
    default: return 1.0f;
  }
}

// Decodes the range bits Configure puts into config_word_: 0x4 widens the span and 0x2 makes it
// bipolar. The word 0x6 gives -10 to 10 V, 0x4 gives 0 to 10 V, 0x2 gives -5 to 5 V and 0 gives 0
// to 5 V.
void CLvAnalogIn::RangeOf(std::uint32_t word, double& span, double& offset) {
  const bool wide = (word & 0x4) != 0, bipolar = (word & 0x2) != 0;
  if (wide && bipolar) {
    span = 20.0, offset = -10.0;
  } else if (wide) {
    span = 10.0, offset = 0.0;
  } else if (bipolar) {
    span = 10.0, offset = -5.0;
  } else {
    span = 5.0, offset = 0.0;
  }
}

// Converts one sample. `position` is the place in the channel list, not the channel number,
// because gains_ is filled in list order. The offset is divided by the gain too: code 0 in the -10
// to 10 V range at gain 2 reads as -5 V.
float CLvAnalogIn::Volts(std::uint16_t raw, std::size_t position) const {
  double span = 0, offset = 0;
  RangeOf(config_word_, span, offset);
  const double gain = gains_[position];
  // A board whose mask leaves one code or none has no scale: its codes read as the offset.
  const double step = data_mask_ > 1 ? span / (static_cast<double>(data_mask_) - 1.0) : 0.0;
  return static_cast<float>(Code(raw) * step / gain + offset / gain);
}

// Copies scans out of the ring as codes, volts or both; a null output pointer skips that form.
// `at` counts scans already in the output, so with 4 channels and at = 80 writing starts at
// element 320. The caller's arrays must hold (at + scans) * channels values.
void CLvAnalogIn::Convert(std::uint64_t first_sample, std::uint32_t scans, Output out, std::uint64_t at) const {
  const std::uint32_t channels = channel_count_;
  if (channels == 0 || buffer_ == nullptr || buffer_samples_ == 0) return;
  double span = 0, offset = 0;
  RangeOf(config_word_, span, offset);
  const double step = data_mask_ > 1 ? span / (static_cast<double>(data_mask_) - 1.0) : 0.0;
  // Scale and shift are worked out once for each list position, which leaves one multiplication
  // and one addition per sample. The arrays fit because Configure caps the list at kMaxEntries.
  std::array<double, kMaxEntries> scale{}, shift{};
  for (std::uint32_t p = 0; p < channels; ++p) {
    scale[p] = step / gains_[p];
    shift[p] = offset / gains_[p];
  }
  std::uint64_t sample = first_sample % buffer_samples_;
  std::uint64_t to = at * channels;
  for (std::uint32_t s = 0; s < scans; ++s) {
    // Whole scans: a scan that would pass the ring's end starts again at its front.
    if (sample + channels > buffer_samples_) sample = 0;
    for (std::uint32_t p = 0; p < channels; ++p, ++sample, ++to) {
      const std::uint16_t code = Code(RingSample(sample));
      if (out.raw != nullptr) out.raw[to] = code;
      if (out.volts != nullptr) out.volts[to] = static_cast<float>(code * scale[p] + shift[p]);
    }
    if (sample == buffer_samples_) sample = 0;
  }
}

// Adds one entry to the channel list, with the channel in the low six bits and the gain above
// them. There is no bounds check here: the caller must keep channel_count_ below kMaxEntries, as
// Configure does.
void CLvAnalogIn::AppendEntry(std::uint32_t channel, std::int32_t gain_code) {
  entries_[channel_count_] = (channel & 0x3F) | GainBits(gain_code);
  gains_[channel_count_] = GainOf(gain_code);
  ++channel_count_;
}

std::uint32_t CLvAnalogIn::ScanRateForWaits() const {
  return ScanRate(kBaseClock, conversion_divisor_, channel_count_);
}

// --- Subsystem and driver ring -------------------------------------------------------------------

bool CLvAnalogIn::ReleaseBuffer() {
  if (buffer_ == nullptr) return true;
  void* buffer = buffer_;
  // The pointer is cleared before the call, so a release that throws is not tried again with the
  // same buffer, and Convert finds no ring to read.
  buffer_ = nullptr;
  try {
    (void)Api().CvReleaseBuffer(SubsystemHandle(), buffer, kAnalogIn);
  } catch (const ECorvane&) {
    return false;
  }
  return true;
}

bool CLvAnalogIn::ReleaseAll() {
  // The ring goes first, since giving it back needs the subsystem handle that Release gives up.
  // The result is true only if both went.
  const bool buffer = ReleaseBuffer();
  if (Release()) return buffer;
  return Release() && buffer;  // once more, as a busy board may refuse the first time
}

// Registers a ring of frames_ blocks and records its size. Any failure returns kErrMemory and
// leaves buffer_ unchanged, which is null after the ReleaseAll in AcquireWithBuffer.
std::int32_t CLvAnalogIn::RegisterRing() {
  const std::uint64_t samples = std::uint64_t{frames_} * scans_per_block_ * channel_count_;
  // The product is formed in 64 bits so that it can't wrap before this test. The limit also keeps
  // the byte size within 32 bits: 0x7FFFFFFF samples are 0xFFFFFFFE bytes.
  if (samples == 0 || samples > 0x7FFFFFFF) return kErrMemory;
  const std::uint32_t mode = stop_mode_ == 1 ? 3 : stop_mode_ == 3 ? 0 : 1;
  void* buffer = nullptr;
  try {
    (void)Api().CvAllocateBuffer(SubsystemHandle(), &buffer, kAnalogIn, frames_, scans_per_block_, channel_count_,
                                 mode);
  } catch (const ECorvane&) {
    buffer = nullptr;
  }
  // A registration that hands back no memory is as good as none.
  if (buffer == nullptr) return kErrMemory;
  buffer_ = static_cast<std::uint16_t*>(buffer);
  buffer_samples_ = static_cast<std::uint32_t>(samples);
  buffer_bytes_ = static_cast<std::uint32_t>(samples * 2);
  return 0;
}

std::int32_t CLvAnalogIn::AcquireWithBuffer(bool with_buffer) {
  (void)ReleaseAll();
  // It is all or nothing: if the ring can't be registered, the subsystem just acquired is released
  // again, so a failed call leaves no half-built task.
  if (!Acquire() || (with_buffer && RegisterRing() != 0)) {
    (void)ReleaseAll();
    return kErrMemory;
  }
  return 0;
}

// Resets the settings and counters but leaves started_, buffer_ and the subsystem alone. Clear
// therefore stops the transfer and releases everything before calling this.
void CLvAnalogIn::Defaults() {
  entries_.fill(0);
  gains_.fill(1.0f);
  channel_count_ = 0;
  config_word_ = 0;
  integer_rate_ = 10000;
  conversion_divisor_ = channel_list_divisor_ = 110;
  buffer_bytes_ = 10240;
  buffer_samples_ = 0;
  scans_per_block_ = 0;
  frames_ = 16;
  event_mask_ = 0;
  total_scans_ = -1;
  blocks_done_ = scans_done_ = 0;
  stream_block_limit_ = stream_events_ = 0;
  stream_blocks_ = stream_scans_ = 0;
  stream_result_ = 0;
  resynchronise_ = true;
  wait_handle_ = -1;
  stop_on_buffer_error_ = false;
  stop_mode_ = 1;
  configuration_code_ = 0;
  double_fetch_ = true;
  scan_clock_code_ = 0;
  worker_mode_ = false;
  occurrence_kind_ = 0;
  trigger_ = Trigger{};
  trigger_latched_ = false;
  {
    // These fields are shared with the worker, so they change only under async_lock_.
    const std::lock_guard guard(async_lock_);
    acquisition_position_ = read_position_ = 0;
    last_error_ = 0;
    wrap_ = false;
    occurrence_refnum_ = 0;
  }
  {
    const std::lock_guard guard(buffered_lock_);
    buffered_ = Buffered{};
  }
  buffered_state_ = 0;
}

// --- Configuration and start ---------------------------------------------------------------------

std::int32_t CLvAnalogIn::Configure(const Configuration& c) {
  // A running acquisition ends before its subsystem goes.
  if (started_ || worker_.Exists()) {
    try {
      StopTransfer(true);
    } catch (const ECorvane&) {
    }
  }
  channel_count_ = 0;
  // The smallest of the three limits applies, so neither the flags nor the entry arrays are read
  // or written past their end. A missing gain counts as code 0.
  const std::size_t channels = std::min<std::size_t>({board_channels_, kMaxEntries, c.use_flags.size()});
  for (std::size_t ch = 0; ch < channels; ++ch)
    if (c.use_flags[ch] == 1) AppendEntry(static_cast<std::uint32_t>(ch), ch < c.gains.size() ? c.gains[ch] : 0);
  if (channel_count_ == 0) return kErrScanList;
  // The size is in bytes and is raised to at least 512. For example 10240 bytes are 5120 samples;
  // over 16 frames that is 320 per block, and with 4 channels 80 scans. At 512 bytes and 64
  // channels the division gives 0, which AtLeastOne lifts to 1.
  const std::uint32_t buffer = static_cast<std::uint32_t>(std::max(c.buffer_size, 512));
  // A block of at least one scan: wide lists in small buffers would otherwise get none.
  scans_per_block_ = AtLeastOne(buffer / 2 / AtLeastOne(frames_) / channel_count_);
  configuration_code_ = c.code;
  const std::int32_t acquired = AcquireWithBuffer(c.code != kNoBufferCode);
  if (acquired != 0) return acquired;
  buffer_samples_ = channel_count_ * scans_per_block_ * frames_;
  buffer_bytes_ = buffer_samples_ * 2;
  // The word is rebuilt from zero, so no bits from an earlier configuration or start survive.
  config_word_ = c.input_mode == 2 ? 1 : 0;
  if (c.range == 1) config_word_ |= 0x4;
  if (c.range == 2) config_word_ |= 0x2;
  if (c.range == 3) config_word_ |= 0x6;
  SetTaskHandle(Board() + kHandleAnalogIn);
  return 0;
}

// Returns the word with the trigger bits added and leaves config_word_ itself unchanged, so a
// trigger switched off later leaves no bits behind. Board class 128 uses one fixed bit instead of
// the start and stop bits.
std::uint32_t CLvAnalogIn::WithHardwareTrigger(std::uint32_t word) const {
  if (!trigger_.on || !trigger_.hardware) return word;
  return word | (board_class_ == 128 ? 0x20000 : trigger_.start_bits | trigger_.stop_bits);
}

void CLvAnalogIn::InitAndStart() {
  event_mask_ = kArmedEvents;
  wait_handle_ = SubsystemHandle();
  // Scan clock code 0 only configures the board: no asynchronous transfer is begun and started_ is
  // not set, so StopTransfer has no transfer to end for it.
  if (scan_clock_code_ == 0) {
    (void)Api().CvAInReset(SubsystemHandle());
    (void)Api().CvAInSetCvClk(SubsystemHandle(), conversion_divisor_);
    (void)Api().CvAInSetCfg(SubsystemHandle(), WithHardwareTrigger(config_word_), trigger_.pre, trigger_.post);
    (void)Api().CvAInSetChList(SubsystemHandle(), channel_count_, entries_.data());
    SleepMs(5);
    return;
  }
  (void)Api().CvAInAsyncInit(SubsystemHandle(), WithHardwareTrigger(config_word_), trigger_.pre, trigger_.post,
                             conversion_divisor_ - 1, channel_list_divisor_ - 1, kArmedEvents, channel_count_,
                             entries_.data());
  // Both fields are set before the start call. If that call throws, started_ is already true, and
  // a later StopTransfer still stops and terminates what CvAInAsyncInit set up.
  next_read_index_ = 0;
  started_ = true;
  (void)Api().CvAInAsyncStart(SubsystemHandle());
}

// Turns the requested rates and clocks into divisors and configuration bits, then starts the board
// and, in worker mode, the worker. It needs a channel list from Configure. A failed board start
// returns kErrScanList for scan clock 0 and kErrReserved for the others.
std::int32_t CLvAnalogIn::Start(const StartArguments& s) {
  if (channel_count_ == 0) return kErrScanList;
  // A total below 1 is stored as -1, which Read treats as no limit.
  total_scans_ = s.total >= 1 ? s.total : -1;
  double rate = s.rate != nullptr ? *s.rate : 0.0;
  if (configuration_code_ == kNoBufferCode) rate = board_max_rate_ * 0.5;
  if (rate > board_max_rate_) rate = board_max_rate_;
  // The comparison is negated so that NaN, for which each comparison is false, also ends up as 2.
  if (!(rate > 2.0)) rate = 2.0;  // NaN too
  // The clock bits of an earlier start give way to this one's.
  config_word_ = (config_word_ & ~kClockBits) | 0x600;
  conversion_divisor_ = HalfUpDivisor(kBaseClock, rate, 2);
  channel_list_divisor_ = 2;
  const std::uint16_t cv = s.conversion_clock;
  // Clocks 1 and anything above 4 give 0x08, clock 4 gives 0x18, and 0, 2 and 3 give 0x10.
  config_word_ |= (cv == 1 || cv > 4) ? 0x08 : cv == 4 ? 0x18 : 0x10;
  scan_clock_code_ = s.scan_clock;
  if (s.scan_clock == 0) {
    channel_list_divisor_ = SharedDivisor(conversion_divisor_, channel_count_);
  } else if (s.scan_clock == 1) {
    // A scan rate of 1 or less, or NaN, is replaced by 10.
    const double r = s.scan_rate > 1.0f ? s.scan_rate : 10.0;
    channel_list_divisor_ = HalfUpDivisor(kBaseClock, r, 2);
    config_word_ |= 0x40;
  } else {
    config_word_ |= s.scan_clock <= 3 ? 0x80 : 0xC0;
  }
  // The caller gets back the rate after limiting, which may differ from the one it asked for.
  if (s.rate != nullptr) *s.rate = static_cast<float>(rate);
  blocks_done_ = scans_done_ = 0;
  trigger_latched_ = false;
  trigger_.history_scans = trigger_.history_index = 0;
  if (s.scan_clock == 0) {
    try {
      InitAndStart();
    } catch (const ECorvane&) {
      return kErrScanList;
    }
    return 0;
  }
  integer_rate_ = AtLeastOne(RoundToInteger<std::uint32_t>(rate));
  {
    const std::lock_guard guard(async_lock_);
    acquisition_position_ = read_position_ = 0;
    wrap_ = false;
  }
  try {
    InitAndStart();
  } catch (const ECorvane&) {
    return kErrReserved;
  }
  if (worker_mode_) {
    SleepMs(2);
    // A worker that is still there is kept and no second one is started. The old error is cleared
    // before the new worker can record one of its own.
    if (!worker_.Exists()) {
      {
        const std::lock_guard guard(async_lock_);
        last_error_ = 0;
      }
      if (worker_.StartWorker(&CLvAnalogIn::OccurrenceWorker, this) == CLvWorker::Start::Failed) return kErrReserved;
    }
  }
  return 0;
}

// --- Stop, restart, events, get-scans ------------------------------------------------------------

void CLvAnalogIn::StopTransfer(bool end_worker) {
  worker_mode_ = false;
  {
    const std::lock_guard guard(async_lock_);
    occurrence_refnum_ = 0;
  }
  // The exchange lets one caller only see the transfer as running, so two callers can't both stop
  // and terminate it.
  const bool was_started = started_.exchange(false);
  if (end_worker) {
    // The worker's wait ends when the transfer stops; then it is joined, before anything it uses
    // goes.
    worker_.RequestStop();
    if (was_started) (void)Api().CvAInAsyncStop(SubsystemHandle());
    JoinWorker();
  } else if (was_started) {
    (void)Api().CvAInAsyncStop(SubsystemHandle());
  }
  if (!was_started) return;
  (void)Api().CvClearUserEvents(SubsystemHandle(), kAnalogIn, kAllEvents);
  (void)Api().CvAInAsyncTerm(SubsystemHandle());
}

void CLvAnalogIn::Restart() {
  // The worker, its mode and the occurrence stay: the acquisition goes on as it was started. A
  // failure of the stop fails the restart as one of the start does: no board code leaves it.
  try {
    // Stop, clear and terminate run only if a transfer was running. With scan clock 0 started_ is
    // false, and the restart is just InitAndStart.
    if (started_.exchange(false)) {
      (void)Api().CvAInAsyncStop(SubsystemHandle());
      (void)Api().CvClearUserEvents(SubsystemHandle(), kAnalogIn, kAllEvents);
      (void)Api().CvAInAsyncTerm(SubsystemHandle());
    }
    InitAndStart();
  } catch (const ECorvane&) {
    throw ECorvane(kErrReserved, "CvAInAsyncStart");
  }
}

// Reads the event word and either returns Ok, restarts the acquisition or throws. The order
// decides when several bits are set: buffer error first, then timeout, data error and, outside the
// worker, a stopped acquisition. `ready` is only ever raised here, so the caller must clear it
// first.
CLvAnalogIn::Check CLvAnalogIn::CheckEvents(bool in_worker, bool& ready) {
  std::uint32_t events = 0;
  try {
    (void)Api().CvGetUserEvents(SubsystemHandle(), kAnalogIn, &events);
  } catch (const ECorvane&) {
    // The check's verdicts are the library's codes, never the board's (a subsystem a clear let
    // go of answers -1): a request that fails here fails the check, with code 0.
    throw ECorvane(0, "CvGetUserEvents");
  }
  if ((events & kDataReady) != 0) ready = true;
  // Throws in every case, so no test after a call to it runs. In the worker the code is also kept
  // in last_error_, under the lock.
  auto fail = [&](std::int32_t code, const char* message) {
    if (in_worker) {
      const std::lock_guard guard(async_lock_);
      last_error_ = code;
    }
    throw ECorvane(code, message);
  };
  auto restart = [&] {
    Restart();
    if (in_worker) {
      const std::lock_guard guard(async_lock_);
      // A restarted transfer fills the ring from its front again, so positions from before the
      // restart no longer fit.
      acquisition_position_ = read_position_ = 0;
      wrap_ = false;
    }
    return Check::Restarted;
  };
  if ((events & kBufferError) != 0) {
    if (!stop_on_buffer_error_) return restart();
    fail(kErrDeviceOverflow, kTextAiBufferError);
  }
  if ((events & kDriverTimeout) != 0) fail(kErrTimeout, kTextAiTimeout);
  if ((events & kDataError) != 0) fail(in_worker ? kErrHardware : kErrLimitsReplaced, kTextAiDataError);
  if (!in_worker) {
    std::uint32_t stops = events;
    // With a hardware trigger on, the 0x2 bit doesn't count as a stop; 0x10000 still does.
    if (trigger_.on && trigger_.hardware) stops &= ~kStoppedByTrigger;
    if ((stops & (kAcquisitionStopped | kStoppedByTrigger)) != 0) {
      // Modes 1 and 2 restart, mode 0 fails with code 0, which Read reports as kErrOverwritten,
      // and mode 3 carries on.
      if (stop_mode_ == 1 || stop_mode_ == 2) return restart();
      if (stop_mode_ == 0) fail(0, "CV AI Read error - acquisition stopped by driver");
    }
  }
  return Check::Ok;
}

std::uint32_t CLvAnalogIn::FetchCount() {
  std::uint32_t count = scans_per_block_;
  if (double_fetch_) {
    std::uint32_t data = 0;
    (void)Api().CvAInGetDataCount(SubsystemHandle(), &data);
    // Fetches two blocks at once when more than three are waiting. With 80 scans per block and 4
    // channels, 1000 waiting samples are 250 scans; that is above 240, so 160 are asked for.
    if (3ull * scans_per_block_ < data / AtLeastOne(channel_count_)) count *= 2;
  }
  return count;
}

// Asks the driver where the next scans lie in the ring and trims the answer to what can be read in
// one piece.
CLvAnalogIn::Fetched CLvAnalogIn::GetScans(std::uint32_t count) {
  Fetched f;
  (void)Api().CvAInGetScans(SubsystemHandle(), count, &f.index, &f.valid);
  const std::uint32_t ring = RingScans();
  // In stop mode 3 the driver's count is replaced by the requested one; the limits below still
  // apply to it.
  if (stop_mode_ == 3) f.valid = count;
  // What the driver names must lie inside the ring: never convert from outside it.
  if (f.index >= ring && f.valid > 0) throw ECorvane(kErrNotYetAcquired, "CvAInGetScans");
  // The block is cut at the ring's end: in a ring of 1280 scans, index 1240 with 80 valid scans
  // keeps 40. The inner min stops the subtraction from wrapping when an empty answer carries an
  // index beyond the ring.
  f.valid = std::min({f.valid, count, ring - std::min(f.index, ring)});
  return f;
}

// Tells whether the driver jumped over scans. After a fetch at index 80 with 80 scans, 160 is
// expected next; getting 240 means scans were missed.
bool CLvAnalogIn::SkippedScans(const Fetched& f) {
  if (f.valid == 0) return false;
  const std::uint32_t expected = next_read_index_;
  // The expected index moves on even where the result is not used. The ring can't be empty here:
  // GetScans leaves valid scans only if the index lies inside it.
  next_read_index_ = (f.index + f.valid) % RingScans();
  // A worker fetches too, and a one-frame ring (stop mode 3) is read in place.
  if (worker_mode_ || worker_.Exists() || stop_mode_ == 3) return false;
  return f.index != expected;
}

// Arms the events again after each pass of Read that fetched. A pass that ended in a restart skips
// this.
void CLvAnalogIn::Rearm() {
  event_mask_ = kArmedEvents;
  (void)Api().CvSetUserEvents(SubsystemHandle(), kAnalogIn, kArmedEvents);
}

// --- The synchronous read ------------------------------------------------------------------------

std::int32_t CLvAnalogIn::Read(std::uint32_t wanted, float timeout_seconds, std::int32_t wait_mode, Output out,
                               ReadResult& result) {
  // The delivered count is stored only at the end of Read, so an early error return reports 0
  // scans whatever has already been written to `out`.
  result = ReadResult{};
  const ReadInFlight reading(*this);
  if (channel_count_ == 0) return kErrScanList;
  double timeout = timeout_seconds;
  // A negative timeout is derived from the request: 10000 scans at 10000 per second give 2
  // seconds.
  if (timeout < 0) timeout = static_cast<double>(wanted) / AtLeastOne(integer_rate_) + 1.0;
  const std::uint32_t t_ms = FloorToInteger<std::uint32_t>(timeout * 1000.0);
  // One wait lasts at least as long as the larger of the request and one block takes, plus 100 ms.
  // For 10000 scans at 10000 per second that is 1100 ms, so the 2000 ms timeout above wins, and
  // the whole read may take 4 seconds.
  const std::uint32_t per_wait = std::max(
      ClampToInteger<std::uint32_t>(
          std::floor(std::max(wanted, scans_per_block_) * 1000.0 / ScanRateForWaits() + 0.5) + 100.0),
      t_ms);
  const Clock::time_point limit = Clock::now() + std::chrono::milliseconds(2ull * per_wait);
  std::int32_t code = 0;
  std::uint32_t delivered = 0;
  while (delivered < wanted && Clock::now() < limit) {
    // A clear or the unload ended the read: its wait gave no events.
    if (ReadsEnd()) return kErrTimeout;
    bool ready = false;
    if (wait_mode != 0) {
      // This mode waits by time instead of by event: it sleeps as long as the wanted scans take,
      // asks the board for an update and counts the data as ready. Double fetching stays off for
      // later reads too.
      SleepMs(ClampToInteger<std::uint32_t>(std::ceil(wanted * 1000.0 / AtLeastOne(integer_rate_))));
      double_fetch_ = false;
      try {
        (void)Api().CvImmediateUpdate(SubsystemHandle());
      } catch (const ECorvane&) {
      }
      ready = true;
    } else if (!worker_mode_) {
      try {
        (void)Api().CvWaitForEvent(wait_handle_, event_mask_, per_wait);
      } catch (const ECorvane&) {
        return kErrTimeout;
      }
      // A wake from WakeReads ends the wait just as data would, so the flag is tested again before
      // the events are examined.
      if (ReadsEnd()) return kErrTimeout;
      try {
        if (CheckEvents(false, ready) == Check::Restarted) {
          // The read goes on after a restart and keeps what it has delivered; the code tells the
          // caller that the data has a gap.
          code = kErrOverwritten;
          continue;
        }
      } catch (const ECorvane& e) {
        // Code 0 stands for a failed event request or a driver stop in mode 0. It must not be
        // passed on, because 0 from Read means success.
        return e.Code() != 0 ? e.Code() : kErrOverwritten;
      }
    }
    Fetched f;
    try {
      f = GetScans(FetchCount());
    } catch (const ECorvane&) {
      return kErrNotYetAcquired;
    }
    if (SkippedScans(f)) code = kErrOverwritten;
    if (ready && buffer_ != nullptr && f.valid > 0) {
      std::uint32_t skip = 0;
      bool found = false;
      bool take_block = true;
      if (TriggerPending()) {
        if (SearchTrigger(f.index, f.valid)) {
          // The trigger offset counts samples, so it is divided down to whole scans: offset 10
          // with 4 channels skips 2 scans. Once latched, the trigger is not searched for again in
          // this acquisition.
          skip = std::min(trigger_.offset / channel_count_, f.valid);
          trigger_latched_ = found = true;
        } else {
          // No trigger in this block: nothing is delivered, and the search goes on with the next
          // fetch.
          take_block = false;
        }
      }
      if (take_block) {
        const std::uint32_t there = f.valid - skip;
        const std::uint32_t missing = wanted - delivered;
        std::uint32_t taken = there;
        if (there > missing) {
          // Scans beyond the request are reported as backlog. If 100 are wanted in blocks of 80,
          // the second block has 80 for the 20 still missing, giving a backlog of 60. The block in
          // which the trigger was found reports none.
          if (!found) result.backlog = static_cast<std::int32_t>(std::min<std::uint64_t>(there - missing, 0x7FFFFFFF));
          taken = missing;
        }
        scans_done_ += taken;
        ++blocks_done_;
        if (total_scans_ > 0 && scans_done_ > static_cast<std::uint32_t>(total_scans_)) result.done = true;
        Convert(std::uint64_t{f.index + skip} * channel_count_, taken, out, delivered);
        delivered += taken;
        trigger_.history_scans = std::min(trigger_.pre, f.valid - taken);
        trigger_.history_index = f.valid + f.index - trigger_.history_scans;
      }
    }
    try {
      Rearm();
    } catch (const ECorvane&) {
      return kErrNotArmed;
    }
  }
  // Running out of time is an error only while the trigger is pending. Otherwise a short read
  // returns its code, possibly 0, and the caller must compare result.delivered with what it asked
  // for.
  if (code == 0 && delivered < wanted && TriggerPending()) code = kErrTimeout;
  result.delivered = delivered;
  return code;
}

// --- Clear, fine tune, single scan, data count ---------------------------------------------------

std::int32_t CLvAnalogIn::Clear() {
  // A read in flight on another thread ends first: the clear takes down what it reads.
  const std::unique_lock reading = EndReads();
  std::int32_t result = 0;
  try {
    StopTransfer(true);
  } catch (const ECorvane& e) {
    // The failure is recorded but the teardown goes on, so the task ends up cleared either way.
    Fail(e);
    result = kErrInvalidNumeric;
  }
  // A stop that throws leaves StopTransfer before its own join, so the worker is joined here as
  // well, before its file, the ring and the subsystem go.
  JoinWorker();
  // The worker is gone: the file it wrote can go too.
  stream_file_.Close();
  ReleaseDigitalLines();
  (void)ReleaseAll();
  Defaults();
  if (result == 0) ForgetFailure();
  SetTaskHandle(0);
  // Lowered last, so that a read can't get past its ReadsEnd() test during the teardown.
  reads_end_ = false;
  return result;
}

std::int32_t CLvAnalogIn::FineTune(const FineTuning& f) {
  stop_on_buffer_error_ = f.stop_on_buffer_error;
  double_fetch_ = f.double_fetch;
  std::uint32_t block = f.scans_per_block;
  // A new stop mode forces the ring to be rebuilt even if no block size is given, because the mode
  // decides both the registration and the number of frames.
  if (f.stop_mode != stop_mode_) {
    stop_mode_ = f.stop_mode & 3;
    if (block == 0) block = scans_per_block_;
  }
  if (f.worker_switch != 0) worker_mode_ = f.worker_switch == 1;
  for (std::uint32_t i = 0; i < channel_count_ && i < f.gains.size(); ++i) {
    // A gain of -1 leaves that entry as it is. For the others the channel bits stay, and entry and
    // factor change together so that the conversion matches the board's gain.
    if (f.gains[i] == -1) continue;
    entries_[i] = (entries_[i] & 0x3F) | GainBits(f.gains[i]);
    gains_[i] = GainOf(f.gains[i]);
  }
  if (block == 0 || buffer_bytes_ == 0 || channel_count_ == 0) return 0;
  // The transfer is stopped for good: nothing here starts it again, so the caller has to call
  // Start after a rebuild.
  if (started_ || worker_.Exists()) {
    try {
      StopTransfer(true);
    } catch (const ECorvane&) {
    }
  }
  (void)ReleaseAll();
  std::uint32_t frames = buffer_bytes_ / 2 / channel_count_ / block;
  // The old byte size is divided into blocks of the new size: 10240 bytes with 4 channels and 80
  // scans give 16 frames. With 800 scans the result is 1, which becomes 4, so the ring grows to
  // 12800 samples. Stop mode 3 uses a single frame.
  if (stop_mode_ == 3) {
    frames = 1;
  } else if (frames <= 2) {
    frames = 4;
  }
  const std::uint64_t samples = std::uint64_t{frames} * block * channel_count_;
  // The old ring and subsystem are already released here, so the task can't run again until a
  // later call acquires them.
  if (samples > 0x7FFFFFFF) return kErrNotArmed;
  frames_ = frames;
  scans_per_block_ = block;
  buffer_samples_ = static_cast<std::uint32_t>(samples);
  buffer_bytes_ = buffer_samples_ * 2;
  return AcquireWithBuffer(true) == 0 ? 0 : kErrNotArmed;
}

// Takes one scan by software trigger, without the ring. Board failures are swallowed and the
// result is 0 regardless; if the samples were not fetched, `out` may be left unwritten.
std::int32_t CLvAnalogIn::SingleScan(std::int16_t selector, float delay_seconds, Output out) {
  std::array<std::uint16_t, 256> samples{};
  std::uint32_t count = 0;
  const std::int32_t h = SubsystemHandle();
  try {
    (void)Api().CvAInEnableConv(h, 1);
    (void)Api().CvAInSwStartTrig(h);
    (void)Api().CvAInSwClStart(h);
    if (delay_seconds > 0) {
      SleepMs(FloorToInteger<std::uint32_t>(delay_seconds * 1000.0));
    } else {
      SleepMs(FloorToInteger<std::uint32_t>(channel_count_ / AtLeastOne(integer_rate_) * 1000.0 + 1.0));
    }
    (void)Api().CvAInGetSamples(h, std::min<std::uint32_t>(channel_count_, samples.size()), samples.data(), &count);
    (void)Api().CvAInSwStopTrig(h);
    (void)Api().CvAInEnableConv(h, 0);
  } catch (const ECorvane&) {
  }
  // The board's count is capped again, so a larger answer can't read past the sample array or
  // write more than one value per channel.
  count = std::min<std::uint32_t>({count, channel_count_, static_cast<std::uint32_t>(samples.size())});
  // Selector 1 gives volts, 2 gives raw codes, and 0 and 3 give both; other values write nothing.
  const bool volts = selector == 1 || selector == 0 || selector == 3;
  const bool raw = selector == 2 || selector == 0 || selector == 3;
  for (std::uint32_t p = 0; p < count; ++p) {
    if (volts && out.volts != nullptr) out.volts[p] = Volts(samples[p], p);
    if (raw && out.raw != nullptr) out.raw[p] = Code(samples[p]);
  }
  return 0;
}

// `count` must not be null. It is set to 0 first, so it holds 0 if the request fails; a number too
// large for the signed type is clamped.
std::int32_t CLvAnalogIn::DataCount(std::int32_t* count) {
  *count = 0;
  std::uint32_t data = 0;
  try {
    (void)Api().CvAInGetDataCount(SubsystemHandle(), &data);
  } catch (const ECorvane&) {
    return kErrHardware;
  }
  *count = ClampToInteger<std::int32_t>(data);
  return 0;
}

}  // namespace cvlv
