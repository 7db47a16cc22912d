// What each kind of transfer moves between the board and its driver buffer, and the clocks
// that pace it. Elements move in runs: one call per run, no virtual call per sample.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "transfer.h"

namespace cv::lvrt {
namespace {

constexpr std::uint64_t kNsPerSecond = 1'000'000'000;

// Analog-input configuration fields (CvAInCfg) beside the clocks.
constexpr std::uint32_t kAiStartTrigger = 0x1800;
constexpr std::uint32_t kAiStopTrigger = 0x6000;
// Analog-output configuration fields.
constexpr std::uint32_t kAoClockField = 0x3, kAoInternal = 0x1, kAoExternal = 0x2, kAoContinuous = 0x3;
constexpr std::uint32_t kAoStartTrigger = 0x180;
constexpr std::uint32_t kAoStopTrigger = 0x600;

template <typename T>
void fill(T* out, std::uint64_t n, const std::vector<std::uint32_t>& values, std::uint64_t first) {
  const std::size_t count = values.size();
  std::size_t entry = static_cast<std::size_t>(first % count);
  for (std::uint64_t i = 0; i < n; ++i) {
    ring_put(out + i, values[entry]);
    if (++entry == count) entry = 0;
  }
}

template <typename T>
void produce_analog(Transfer& t, const Hardware& hw, T* out, std::uint64_t first, std::uint64_t n) {
  if (!(hw.ai.loopback && hw.ao.channels() > 0)) {
    t.samples.produce(hw.ai.signals, t.list, t.ranges, t.coding, out, first, n);
    return;
  }
  const std::size_t count = t.list.size();
  std::size_t entry = static_cast<std::size_t>(first % count);
  for (std::uint64_t i = 0; i < n; ++i) {
    const int channel = static_cast<int>(t.list[entry] & kEntryChannelMask);
    const double volts = hw.ao.volts(static_cast<std::size_t>(channel) % hw.ao.channels());
    ring_put(out + i, t.coding.encode(volts, t.ranges[entry]));
    if (++entry == count) entry = 0;
  }
}

template <typename T>
void produce_counts(const Transfer& t, Hardware& hw, T* out, std::uint64_t first, std::uint64_t n) {
  const std::size_t count = t.list.size();
  std::size_t entry = static_cast<std::size_t>(first % count);
  std::uint64_t scan = first / count;
  for (std::uint64_t i = 0; i < n; ++i) {
    if (entry == 0 || i == 0) hw.counters.catch_up(t.time_of(scan));
    ring_put(out + i, hw.counters.probe(static_cast<int>(t.list[entry] % Counter8254::kCounters)).count);
    if (++entry == count) {
      entry = 0;
      ++scan;
    }
  }
}

// The count registers (TCR) of the DSP timers the list names, at each scan's time. Counts are
// 24-bit: a buffer of 16-bit elements keeps their low 16 bits.
template <typename T>
void produce_dsp_counts(const Transfer& t, Hardware& hw, T* out, std::uint64_t first, std::uint64_t n) {
  constexpr std::uint32_t kCountRegister = 0xFFFF8C;  // timer n's at 0xFFFF8C - 4n
  const std::size_t count = t.list.size();
  std::size_t entry = static_cast<std::size_t>(first % count);
  std::uint64_t scan = first / count;
  for (std::uint64_t i = 0; i < n; ++i) {
    const auto timer = static_cast<std::uint32_t>(t.list[entry] % DspTimers::kTimers);
    ring_put(out + i, hw.timers.read(kCountRegister - 4 * timer, t.time_of(scan)));
    if (++entry == count) {
      entry = 0;
      ++scan;
    }
  }
}

template <typename T>
void produce_as(Transfer& t, Hardware& hw, T* out, std::uint64_t first, std::uint64_t n) {
  switch (t.stream) {
    case Stream::AnalogIn: produce_analog(t, hw, out, first, n); break;
    case Stream::Counters: produce_counts(t, hw, out, first, n); break;
    case Stream::DspTimers: produce_dsp_counts(t, hw, out, first, n); break;
    case Stream::EssiIn:
      for (std::uint64_t i = 0; i < n; ++i) ring_put(out + i, hw.essi.take(t.essi_port));
      break;
    default: {
      // The pins hold still between requests: one reading serves the whole run.
      std::vector<std::uint32_t> values(t.list.size());
      for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = t.banked ? hw.digital.bank_live(static_cast<int>(t.list[i] & 7)) : hw.digital.input_word();
      }
      fill(out, n, values, first);
    }
  }
}

std::atomic<std::uint64_t> production_ns{0};
std::atomic<std::uint64_t> caller_production_ns{0};  // on threads the emulator does not own
// The emulator's own thread, kept as an id: a thread-local of this library, which clients may
// load at run time, would be dynamic TLS, which the leak checker cannot always walk at exit.
std::atomic<std::thread::id> own_thread{};

// A run never blocks, so its span on the monotonic clock is its CPU time (but for a preemption);
// the thread's CPU clock would cost a system call at each end of every run.
std::uint64_t run_clock_ns() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

ClockChoice internal(std::uint64_t num, std::uint64_t den, bool trigger) {
  return {num != 0 ? ClockSource::Internal : ClockSource::None, {num, den == 0 ? 1 : den}, trigger};
}

}  // namespace

std::uint64_t Transfer::scans_due(std::chrono::nanoseconds now) const {
  if (rate.num == 0 || now <= start) return 0;
  const auto elapsed = static_cast<unsigned __int128>(now.count() - start.count());
  return static_cast<std::uint64_t>(elapsed * rate.num / (static_cast<unsigned __int128>(rate.den) * kNsPerSecond));
}

std::chrono::nanoseconds Transfer::time_of(std::uint64_t scan) const {
  if (rate.num == 0) return start;
  // Clocks slow enough put a scan past what nanoseconds hold: it is due never.
  constexpr auto kNever = std::chrono::nanoseconds::max();
  const auto per_scan = static_cast<unsigned __int128>(rate.den) * kNsPerSecond;
  if (scan != 0 && per_scan > ~static_cast<unsigned __int128>(0) / scan) return kNever;
  const auto num = static_cast<unsigned __int128>(scan) * per_scan;
  const auto ns = num / rate.num + (num % rate.num != 0);  // the first nanosecond at which it is due
  if (ns > static_cast<unsigned __int128>(kNever.count() - std::max<std::int64_t>(start.count(), 0))) return kNever;
  return start + std::chrono::nanoseconds(static_cast<std::int64_t>(ns));
}

namespace {

ClockChoice analog_in_pace(const ModelTraits& traits, std::uint32_t config, std::uint32_t cv_divisor,
                           std::uint32_t cl_divisor, std::uint32_t count) {
  const bool trigger = (config & kAiStartTrigger) != 0;
  const std::uint64_t base = input_base_hz(config);
  const std::uint64_t n = std::max<std::uint32_t>(count, 1);
  const std::uint32_t cl = config & kClClockField, cv = config & kCvClockField;
  if (cl == kClInternal) return internal(base, std::uint64_t{cl_divisor} + 1, trigger);
  if (cl == kClExternal) return {ClockSource::External, {}, trigger};
  if (cl == kClContinuous) {
    if (cv == kCvInternal) return internal(base, (std::uint64_t{cv_divisor} + 1) * n, trigger);
    if (cv == kCvContinuous) return internal(traits.ai_rate, n, trigger);
    if (cv == kCvExternal) return {ClockSource::External, {}, trigger};
  }
  return {ClockSource::None, {}, trigger};  // software clocks: the driver makes no scans
}

ClockChoice analog_out_pace(const ModelTraits& traits, std::uint32_t config, std::uint32_t divisor) {
  const bool trigger = (config & kAoStartTrigger) != 0;
  switch (config & kAoClockField) {
    case kAoInternal:
      return internal(output_base_hz(config), std::uint64_t{divisor} + 1, trigger);
    case kAoContinuous: return internal(traits.ao_rate, 1, trigger);
    case kAoExternal: return {ClockSource::External, {}, trigger};
    default: return {ClockSource::None, {}, trigger};
  }
}

}  // namespace

ClockChoice analog_in_clock(const ModelTraits& traits, std::uint32_t config, std::uint32_t cv_divisor,
                            std::uint32_t cl_divisor, std::uint32_t count) {
  ClockChoice c = analog_in_pace(traits, config, cv_divisor, cl_divisor, count);
  c.stop_trigger = (config & kAiStopTrigger) != 0;
  return c;
}

ClockChoice analog_out_clock(const ModelTraits& traits, std::uint32_t config, std::uint32_t divisor) {
  ClockChoice c = analog_out_pace(traits, config, divisor);
  c.stop_trigger = (config & kAoStopTrigger) != 0;
  return c;
}

ClockChoice digital_clock(Flow flow, std::uint32_t config, std::uint32_t divisor) {
  const std::uint64_t base = flow == Flow::Input ? input_base_hz(config) : output_base_hz(config);
  return internal(base, std::uint64_t{divisor} + 1, false);
}

std::chrono::nanoseconds production_cpu() {
  return std::chrono::nanoseconds(static_cast<std::int64_t>(production_ns.load(std::memory_order_relaxed)));
}

std::chrono::nanoseconds caller_production_cpu() {
  return std::chrono::nanoseconds(static_cast<std::int64_t>(caller_production_ns.load(std::memory_order_relaxed)));
}

void mark_own_thread() { own_thread.store(std::this_thread::get_id(), std::memory_order_relaxed); }

void produce(Transfer& t, Hardware& hw, std::uint64_t first, std::uint64_t n) {
  const std::uint64_t began = run_clock_ns();
  struct Account {
    std::uint64_t began;
    ~Account() {
      const std::uint64_t spent = run_clock_ns() - began;
      production_ns.fetch_add(spent, std::memory_order_relaxed);
      if (std::this_thread::get_id() != own_thread.load(std::memory_order_relaxed)) {
        caller_production_ns.fetch_add(spent, std::memory_order_relaxed);
      }
    }
  } const account{began};
  const DriverBuffer& b = *t.buffer;
  const std::uint64_t slot = first % b.geometry().ring_elements();
  if (b.geometry().wide()) {
    produce_as(t, hw, b.wide() + slot, first, n);
  } else {
    produce_as(t, hw, b.narrow() + slot, first, n);
  }
}

void consume(Transfer& t, Hardware& hw, std::uint64_t first, std::uint64_t n, std::vector<std::uint32_t>& taken) {
  const DriverBuffer& b = *t.buffer;
  const std::uint64_t slot = first % b.geometry().ring_elements();
  const std::size_t count = t.list.size();
  std::size_t entry = static_cast<std::size_t>(first % count);
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint32_t word = b.get(slot + i);
    const std::uint32_t target = t.list[entry];
    switch (t.stream) {
      case Stream::AnalogOutPacked: hw.ao.put_value(word); break;
      case Stream::AnalogOutChannels:
        hw.ao.write_channel(target & hw.ao.channel_bits(), static_cast<std::uint16_t>(word));
        break;
      case Stream::EssiOut: hw.essi.transmit(t.essi_port, word); break;
      default:
        if (t.banked) {
          hw.digital.write_bank(static_cast<int>(target & 7), static_cast<std::uint16_t>(word));
        } else {
          hw.digital.write_output(word);
        }
    }
    taken.push_back(word);
    if (++entry == count) entry = 0;
  }
}

}  // namespace cv::lvrt
