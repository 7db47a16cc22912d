// The analog-output task: configuration, single updates, start, clock, software triggers and
// clear. Waveform output from the driver buffer and its completion worker are in
// CLvAnalogOutWave.cpp, the buffered style in CLvAnalogOutBuffered.cpp.
#include "CLvAnalogOut.h"

#include <algorithm>
#include <cmath>

#include "LvErrors.h"
#include "LvNumeric.h"

namespace cvlv {

namespace {

constexpr std::uint32_t kKind = static_cast<std::uint32_t>(CvSubsystem::AnalogOut);
constexpr std::uint32_t kConfigAnalogOutBoard = 0x40000001;
constexpr std::uint32_t kConfigMultifunction = 0x1;
constexpr std::uint32_t kDefaultRate = 20000;
// Mid-scale 0x800 for both 12-bit outputs of a multifunction board, packed as in WriteOneUpdate.
constexpr std::uint32_t kMidScalePair = 0x800800;
constexpr std::uint32_t kMidScale12 = 0x800;
constexpr std::uint32_t kAllEvents = 0xFFFFF;
constexpr std::uint32_t kStartEvents = 0x34520;

// The configuration word and the event mask of an output mode (1 for any mode not listed).
struct ModeSetup {
  std::uint32_t word;
  std::uint32_t events;
};
// Only mode 4 looks at `continuous`, which adds bit 0x2000 to its word. Modes 6 and 7 ask for no
// events.
ModeSetup SetupOf(std::int16_t mode, bool continuous) {
  switch (mode) {
    case 2: return {0x41, 0x14120};
    case 3: return {0x41, 0x34520};
    case 4: return {continuous ? 0x40002041u : 0x40000041u, 0x14120};
    case 5: return {0x40000041, 0x14100};
    case 6: return {0x8041, 0};
    case 7: return {0x412041, 0};
    default: return {0x40000041, 0x34520};
  }
}

}  // namespace

// The worker is ended before the lock is taken, because it may need the lock itself to finish.
CLvAnalogOut::~CLvAnalogOut() {
  StopWorker();
  std::lock_guard guard(lock_);
  if (Acquired()) (void)ClearLocked(false, false);
}

void CLvAnalogOut::TakeDescription(const CvAdapterInfo& info) {
  model_id_ = info.model_id & 0xFFFF;
  board_class_ = info.board_class;
  channels_ = info.analog_out.channels;
  // These two models carry 96 outputs whatever the description says.
  if (Has96()) channels_ = 96;
  // The list has kListEntries places, so this cap is what keeps TakeList inside it.
  channels_ = std::min<std::uint32_t>(channels_, kListEntries);
  // The second copy lets Defaults restore the FIFO size after a task has changed it.
  description_fifo_ = fifo_size_ = info.analog_out.fifo_size;
  data_xor_ = info.analog_out.data_xor;
  data_mask_ = info.analog_out.data_mask;
  max_rate_ = IsAnalogOutBoard() ? kAnalogOutClassRate : info.analog_out.rate;
}

void CLvAnalogOut::StopWorker() {
  // A worker waiting on the board ends when its transfer stops.
  {
    std::lock_guard guard(lock_);
    // Raised under the lock and before the stop, so that a worker woken by the stop already sees
    // it and leaves the task to the caller.
    ending_worker_.store(true);
    // Mode 1 has a transfer to stop only when the buffered style is running.
    if (worker_.IsRunning() && Acquired() && (output_mode_ != 1 || (state_ & kStateRunning) != 0)) {
      try {
        if (IsAnalogOutBoard()) {
          (void)Api().CvAOAsyncStop(SubsystemHandle());
        } else {
          (void)Api().CvAOutAsyncStop(SubsystemHandle());
        }
      } catch (const ECorvane&) {
      }
    }
  }
  // The join happens outside the lock; holding it here could deadlock with a worker waiting for
  // it.
  worker_.Stop();
  ending_worker_.store(false);
}

// The three getters take the lock, which is not recursive, so code already holding it must read
// the members directly.
std::uint32_t CLvAnalogOut::ListCount() const {
  std::lock_guard guard(lock_);
  return count_;
}

std::uint32_t CLvAnalogOut::Divisor() const {
  std::lock_guard guard(lock_);
  return divisor_;
}

std::uint32_t CLvAnalogOut::ConfigWord() const {
  std::lock_guard guard(lock_);
  return config_word_;
}

// Rebuilds the list from scratch, which also drops the mark bits Configure adds. Flags 0, 1, 1
// give the list 1, 2 and a count of 2; a flag other than 1 lists nothing, and flags beyond the
// board's channels are ignored.
void CLvAnalogOut::TakeList(std::span<const std::int32_t> flags) {
  list_.fill(0);
  count_ = 0;
  const std::size_t n = std::min<std::size_t>(flags.size(), channels_);
  for (std::size_t i = 0; i < n; ++i)
    if (flags[i] == 1) list_[count_++] = static_cast<std::uint32_t>(i);
}

// Puts the task back to its unconfigured state. The board description stays, and so do the
// software waveform sets.
void CLvAnalogOut::Defaults() {
  list_.fill(0);
  count_ = 0;
  config_word_ = 0;
  update_rate_ = 0;
  buffer_bytes_ = 1024;
  divisor_ = 110000;
  values_per_frame_ = 0;
  frames_ = 4;
  buffer_ = nullptr;
  buffer_scan_values_ = 0;
  wait_handle_ = kNoHandle;
  event_mask_ = 0x4120;
  events_read_ = 0;
  total_values_ = 0;
  output_mode_ = 1;
  keep_outputs_ = 0;
  repetitions_ = 0;
  update_channel_mode_ = false;
  trigger_first_ = trigger_second_ = false;
  large_dsp_ = false;
  dsp_flag_a_ = dsp_flag_b_ = false;
  update_channel_ = -1;
  fifo_size_ = description_fifo_;
  dsp_base_ = 0;
  base_clock_ = kBoardClockHz;
  dsp_words_.clear();
  state_ = 0;
  values_per_write_ = writes_ = ring_scans_ = 0;
  writer_error_.store(0);
  // Taken while the task's lock is held, so the order is lock_ first, then positions_lock_; taking
  // them the other way round elsewhere could deadlock.
  const std::lock_guard positions(positions_lock_);
  pending_ = consumed_ = write_position_ = 0;
  consumed_total_ = 0;
}

std::int32_t CLvAnalogOut::Configure(std::uint32_t buffer_bytes, std::span<const std::int32_t> flags,
                                     std::int32_t keep_outputs, std::int32_t update_channel,
                                     std::int8_t trigger_code, Configured& out) {
  std::lock_guard guard(lock_);
  TakeList(flags);
  if (count_ == 0) return kErrScanList;
  // Code 1 sets only the first flag, codes 2 and 3 set both, and any other code neither. Start
  // turns them into bits 0x80 and 0x200 of the configuration word.
  trigger_first_ = trigger_code >= 1 && trigger_code <= 3;
  trigger_second_ = trigger_code >= 2 && trigger_code <= 3;
  if (IsAnalogOutBoard()) {
    update_channel_ = update_channel;
    update_channel_mode_ = update_channel > 0;
    if (update_channel_mode_) {
      // The update channel is a 1-based place in the list, capped at its end: 5 with three outputs
      // listed marks index 2.
      const std::uint32_t updating = std::min<std::uint32_t>(static_cast<std::uint32_t>(update_channel), count_) - 1;
      for (std::uint32_t i = 0; i < count_; ++i) {
        if (Has96()) {
          list_[i] |= 0x80;
        } else {
          // The marks sit above the channel number, which is at most 31 on these boards, so both
          // share one list entry.
          list_[i] |= i == updating ? 0x60 : 0x20;
        }
      }
    }
  }
  keep_outputs_ = keep_outputs;
  // From here on each failure releases the subsystem, so a failed call does not keep the board.
  if (!Acquire()) {
    (void)Release();
    return kErrHardwareInit;
  }
  try {
    (void)Api().CvDspRegRead(SubsystemHandle(), 2u, &dsp_base_);
  } catch (const ECorvane&) {
    (void)Release();
    return kErrHardwareInit;
  }
  // A size of 0 becomes 1, so the buffer size is never zero.
  buffer_bytes_ = buffer_bytes > 0 ? buffer_bytes : 1;
  config_word_ |= IsAnalogOutBoard() ? kConfigAnalogOutBoard : kConfigMultifunction;
  SetTaskHandle(Board() + kHandleAnalogOut);
  out.handle = static_cast<std::int32_t>(TaskHandle());
  out.channels = static_cast<std::int32_t>(count_);
  return 0;
}

// Lists the outputs, acquires the board, converts the volts to codes and writes them at once, with
// no buffer or worker. `volts` is matched to the listed outputs by position, so it needs one value
// per flag of 1.
std::int32_t CLvAnalogOut::WriteOneUpdate(std::span<const double> volts, std::span<const std::int32_t> flags,
                                          std::int32_t keep_outputs, std::int32_t update_count, bool reset) {
  std::lock_guard guard(lock_);
  if (channels_ == 0) return kErrChannelOutOfRange;
  TakeList(flags);
  if (count_ == 0) return kErrScanList;
  keep_outputs_ = keep_outputs;
  update_channel_mode_ = update_count > 0;
  if (!Acquire()) {
    (void)Release();
    return kErrHardwareInit;
  }
  SetTaskHandle(Board() + kHandleAnalogOut);
  const std::int32_t handle = SubsystemHandle();
  try {
    // The reset needs both the request and keep_outputs at 0; a nonzero keep_outputs leaves the
    // present outputs standing until the new codes arrive.
    if (reset && keep_outputs_ == 0) {
      if (IsAnalogOutBoard()) {
        (void)Api().CvAO32Reset(handle);
      } else {
        (void)Api().CvAOutReset(handle);
      }
    }
    config_word_ = kConfigAnalogOutBoard;
    // Mode 1 tells ClearLocked that there is no asynchronous transfer to stop.
    output_mode_ = 1;
    // Sized for the longest possible list, so count_ codes always fit.
    std::array<std::uint32_t, kListEntries> codes{};
    (void)Api().CvAOutVoltsToRaw(static_cast<int>(Board()), kConfigAnalogOutBoard, volts.data(), codes.data(), count_);
    if (IsAnalogOutBoard()) {
      if (Has96()) {
        (void)Api().CvAO96SetUpdateChannel(handle, 0u, 0u);
      } else {
        (void)Api().CvAO32SetUpdateChannel(handle, 0u, 0u);
      }
      // The 1-based place in the list after which the held codes are updated. 10 with four outputs
      // listed becomes 4, so the update still goes out, after the last write.
      const std::uint32_t update_after = std::min<std::uint32_t>(static_cast<std::uint32_t>(std::max(update_count, 0)),
                                                                 count_);
      for (std::uint32_t i = 0; i < count_; ++i) {
        const std::uint32_t channel = list_[i] & 0xFFFF;
        const std::uint32_t code = codes[i] & 0xFFFF;
        if (update_channel_mode_) {
          if (Has96()) {
            (void)Api().CvAO96WriteHold(handle, channel, code);
          } else {
            (void)Api().CvAO32WriteHold(handle, channel, code);
          }
          if (i + 1 == update_after) {
            if (Has96()) {
              (void)Api().CvAO96Update(handle);
            } else {
              (void)Api().CvAO32Update(handle);
            }
          }
        } else if (Has96()) {
          (void)Api().CvAO96Write(handle, channel, code);
        } else {
          (void)Api().CvAO32Write(handle, channel, code);
        }
      }
    } else {
      // Each code goes to the output it was listed for; an output not listed gets mid-scale.
      std::uint32_t output[2] = {kMidScale12, kMidScale12};
      // Output 1 alone with code 0xABC gives the word 0xABC800: its code in the upper 12 bits,
      // mid-scale for output 0 in the lower.
      for (std::uint32_t i = 0; i < count_; ++i)
        if (list_[i] < 2) output[list_[i]] = codes[i] & 0xFFF;
      (void)Api().CvAOutPutValue(handle, output[0] | output[1] << 12);
    }
  } catch (const ECorvane&) {
    (void)Release();
    // After a hardware error the task has neither subsystem nor handle, so it must be acquired
    // anew.
    SetTaskHandle(0);
    return kErrHardware;
  }
  return 0;
}

// Picks the rate and divisor for Start and returns the rate the divisor really gives, which can
// differ from the request. The caller must hold the lock.
float CLvAnalogOut::StartClock(float requested, std::int16_t mode) {
  double rate = requested;
  // Written as a negation so that NaN takes the default rate too, along with zero and negative
  // rates.
  if (!(rate > 0)) rate = kDefaultRate;
  // The floor of 1 keeps a board described with rate 0 from producing a zero rate and a division
  // by zero.
  const double limit = mode == 6 ? kDspPlaybackRate : std::max<std::uint32_t>(max_rate_, 1);
  if (rate > limit) rate = limit;
  update_rate_ = RoundToInteger<std::uint32_t>(rate);
  divisor_ = HalfUpCountingDivisor(OutputBase(), rate, 2);
  return static_cast<float>(CountedRate(OutputBase(), divisor_));
}

// Prepares the rate, mode, events and configuration word. It needs a channel list from an earlier
// configuration, and `rate` is overwritten with the rate actually reached.
std::int32_t CLvAnalogOut::Start(std::int32_t repetitions, std::int16_t mode, float* rate) {
  std::lock_guard guard(lock_);
  if (count_ == 0) return kErrScanList;
  // Fewer than one repetition means endless output, recorded as a total of -1.
  if (repetitions < 1) {
    total_values_ = -1;
    repetitions_ = 0;
  } else {
    repetitions_ = static_cast<std::uint32_t>(repetitions);
    // Computed in floating point and clamped: 3,000,000 repetitions of 1024 would overflow and
    // become 2147483647.
    total_values_ = ClampToInteger<std::int32_t>(static_cast<double>(repetitions_) * buffer_bytes_);
  }
  *rate = StartClock(*rate, mode);
  // Stays in force only if the reset below throws; otherwise the mode's own mask replaces it.
  event_mask_ = kStartEvents;
  const std::int32_t handle = SubsystemHandle();
  try {
    if (keep_outputs_ == 0) (void)Api().CvAOutReset(handle);
    const ModeSetup setup = SetupOf(mode, repetitions < 1);
    // A mode outside 2 to 7 runs as mode 1, matching the default case of SetupOf.
    output_mode_ = mode >= 2 && mode <= 7 ? static_cast<std::uint32_t>(mode) : 1;
    config_word_ = setup.word;
    event_mask_ = setup.events;
    if (trigger_first_) config_word_ |= 0x80;
    if (trigger_second_) config_word_ |= 0x200;
    // Only modes 1 and 4 send the configuration word here, and only when the outputs need not be
    // kept.
    if (output_mode_ == 4 || output_mode_ == 1) {
      if (keep_outputs_ == 0) (void)Api().CvAOutSetCfg(handle, config_word_, 0u);
    }
    if (output_mode_ == 4) (void)Api().CvAOutSetCvClk(handle, divisor_);
  } catch (const ECorvane&) {
    // Unlike WriteOneUpdate, a failure here leaves the subsystem acquired, so the caller still has
    // to clear the task.
    return kErrReserved;
  }
  return 0;
}

// Works out a consistent rate, period and divisor without touching the board. It stores only
// update_rate_; Start works out its own rate and divisor from its arguments.
std::int32_t CLvAnalogOut::SetClock(Clock& io) {
  std::lock_guard guard(lock_);
  const double base = OutputClockBase(model_id_);
  double rate = io.rate;
  // A negative rate means "not given": the period is tried next, then the divisor, then the stored
  // rate. Rate -1 with period 0.001 gives 1000 Hz.
  if (rate < 0) {
    if (io.period > 0) {
      rate = 1.0 / io.period;
    } else if (io.divisor >= 1) {
      rate = DividedRate(base, static_cast<std::uint32_t>(io.divisor));
    } else {
      rate = update_rate_;
    }
  }
  // NaN passes the test for a negative rate, so it is turned into 0 here before the rounding.
  if (std::isnan(rate)) rate = 0;
  rate = std::min(rate, static_cast<double>(kAnalogOutClassRate));
  update_rate_ = RoundToInteger<std::uint32_t>(rate);
  io.base = static_cast<float>(base);
  // A rate that rounds to 0 has no divisor or period; both come back as -1, which also avoids
  // dividing by zero.
  if (update_rate_ != 0) {
    // At most the 50 MHz base: within an int32.
    io.divisor = static_cast<std::int32_t>(FloorDivisor(base, update_rate_, 0));
    io.period = static_cast<float>(1.0 / update_rate_);
  } else {
    io.divisor = -1;
    io.period = -1;
  }
  io.rate = static_cast<float>(update_rate_);
  return 0;
}

std::int32_t CLvAnalogOut::SoftwareTrigger(bool start, bool stop) {
  std::lock_guard guard(lock_);
  if (count_ == 0) return kErrScanList;
  try {
    // When both are asked for, the start goes out before the stop.
    if (start) (void)Api().CvAOutSwStartTrig(SubsystemHandle());
    if (stop) (void)Api().CvAOutSwStopTrig(SubsystemHandle());
  } catch (const ECorvane&) {
    return kErrReserved;
  }
  return 0;
}

// Without `stop` this is a poll: it returns at once and reports whether a worker exists and has
// ended. With `stop` it clears the task, which resets the outputs and joins the worker.
std::int32_t CLvAnalogOut::Wait(bool stop, std::uint8_t* finished) {
  bool has_worker = false;
  {
    std::lock_guard guard(lock_);
    if (!Acquired()) {
      *finished = 1;
      return kErrNotArmed;
    }
    // Noted before Clear ends the worker. The block also gives the lock back, since Clear takes it
    // again.
    has_worker = worker_.Exists();
  }
  if (stop) {
    (void)Clear(true);
    *finished = has_worker ? 1 : 0;
    return 0;
  }
  *finished = has_worker && !worker_.IsRunning() ? 1 : 0;
  return 0;
}

void CLvAnalogOut::ReleaseBuffer() {
  if (buffer_ == nullptr) return;
  try {
    (void)Api().CvReleaseBuffer(SubsystemHandle(), buffer_, kKind);
  } catch (const ECorvane&) {
  }
  // Forgotten even when the release throws, so the same buffer is never released twice.
  buffer_ = nullptr;
}

std::int32_t CLvAnalogOut::Clear(bool reset) {
  // The completion or writer worker first: its wait ends when the transfer stops.
  StopWorker();
  std::lock_guard guard(lock_);
  const std::int32_t result = ClearLocked(reset, false);
  // An earlier failure is forgotten only once the teardown has fully succeeded.
  if (result == 0) ForgetFailure();
  return result;
}

// The teardown order matters: stop the transfer, clear its events, terminate it, and only then
// release the buffer it used and the subsystem. The lock must be held.
std::int32_t CLvAnalogOut::ClearLocked(bool reset, bool from_worker) {
  // A worker clearing the task from its own thread must not wait for itself to end.
  if (!from_worker) worker_.Stop();
  if (!Acquired()) {
    SetTaskHandle(0);
    return 0;
  }
  const std::int32_t handle = SubsystemHandle();
  bool failed = false;
  // Each step even when one before failed, so that the buffer and the subsystem go in any case.
  const auto step = [&failed](auto&& request) { TeardownStep(failed, request); };
  if (output_mode_ != 1) {
    if (IsAnalogOutBoard()) {
      step([&] { (void)Api().CvAOAsyncStop(handle); });
    } else {
      step([&] { (void)Api().CvAOutAsyncStop(handle); });
    }
    step([&] { (void)Api().CvClearUserEvents(handle, kKind, kAllEvents); });
    if (IsAnalogOutBoard()) {
      step([&] { (void)Api().CvAOAsyncTerm(handle); });
    } else {
      step([&] { (void)Api().CvAOutAsyncTerm(handle); });
    }
  }
  if (buffer_ != nullptr) {
    step([&] { (void)Api().CvReleaseBuffer(handle, buffer_, kKind); });
    buffer_ = nullptr;
  }
  if (reset) {
    if (IsAnalogOutBoard()) {
      step([&] { (void)Api().CvAO32Reset(handle); });
    } else {
      step([&] { (void)Api().CvAOutPutValue(handle, kMidScalePair); });
    }
  }
  // Mode 4 without a reset skips this call, leaving the converter's enable as it is.
  if (output_mode_ != 4 || reset) step([&] { (void)Api().CvAOutEnableConv(handle, 0u); });
  if (!Release()) failed = true;
  SetTaskHandle(0);
  // After a failed step the defaults are not restored, although the handle is gone and the buffer
  // forgotten.
  if (failed) return kErrInvalidNumeric;
  // Last, because output_mode_ and buffer_ decide which steps above are needed.
  Defaults();
  return 0;
}

}  // namespace cvlv
