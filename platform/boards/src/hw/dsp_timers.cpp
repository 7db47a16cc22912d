/*
 * Models the DSP's timers and their shared prescaler by calculating how far each has moved between
 * two moments, not by stepping clocks. Each public access calls catch_up first, so elapsed time is
 * counted under the old settings before anything is read or changed. catch_up turns the time into
 * internal clocks and input edges, and distribute runs the prescaler once and passes each enabled
 * timer its share. count_clocks then moves a counter from event to event, while measure computes a
 * width or period from the input frequency.
 */
#include "dsp_timers.h"

#include <algorithm>
#include <cmath>

namespace cv::lvrt {
namespace {

constexpr std::uint32_t kMask = 0xFFFFFF;
constexpr std::uint64_t kRing = std::uint64_t{1} << 24;

constexpr std::uint32_t kEnable = 0x1, kReload = 0x200, kPrescaled = 0x8000, kDataIn = 0x1000;
constexpr std::uint32_t kOverflow = 0x100000, kCompare = 0x200000, kFlags = kOverflow | kCompare;
constexpr unsigned kEventMode = 3, kWidthMode = 4, kPeriodMode = 5, kPwmMode = 7;

constexpr std::uint32_t kPrescalerCount = 0xFFFF82, kPrescalerLoad = 0xFFFF83;
constexpr std::uint32_t kPreloadMask = 0x1FFFFF;
constexpr unsigned kSourceShift = 21;

enum Register { kCount = 0, kCompareReg = 1, kLoad = 2, kStatus = 3 };

// Timers are laid out downwards: timer 0 has the top four addresses and timer 1 the four below.
// The subtraction is unsigned, so the address must not exceed kLastAddress.
int timer_of(std::uint32_t address) { return static_cast<int>((DspTimers::kLastAddress - address) / 4); }
Register register_of(std::uint32_t address) { return static_cast<Register>(address & 3); }

// Whole periods of a square wave of `hz` begun by `t`.
std::uint64_t edges(double hz, std::chrono::nanoseconds t) {
  // Written as a negated comparison so that a NaN frequency also yields no edges.
  if (!(hz > 0) || t.count() <= 0) return 0;
  return static_cast<std::uint64_t>(std::floor(static_cast<long double>(t.count()) * hz / 1e9L));
}

std::uint64_t timer_ticks(std::chrono::nanoseconds t) {
  return static_cast<std::uint64_t>(t.count()) * (DspTimers::kClockHz / 1'000'000) / 1000;
}

}  // namespace

void DspTimers::catch_up(std::chrono::nanoseconds now) {
  // Clocks and edges are counted from the DSP's first access, so that the same clock steps
  // always give the same counts.
  if (!started_) {
    started_ = true;
    origin_ = last_ = now;
  }
  if (now <= last_) return;
  const std::chrono::nanoseconds from = last_ - origin_, to = now - origin_;
  std::array<std::uint64_t, kTimers> tio{};
  for (int i = 0; i < kTimers; ++i) {
    const double hz = timers_[static_cast<std::size_t>(i)].input_hz;
    // Subtracting two totals from the origin keeps fractions that rounding each interval would
    // drop. At 3 Hz, two half-second steps give 1 and then 2 edges, three in all.
    tio[static_cast<std::size_t>(i)] = edges(hz, to) - edges(hz, from);
  }
  const std::uint64_t clocks = timer_ticks(to) - timer_ticks(from);
  last_ = now;
  distribute(clocks, tio);
}

// The prescaler moves only while an enabled timer uses it; otherwise its phase stands still.
bool DspTimers::prescaler_running() const {
  for (const Timer& t : timers_) {
    if ((t.control & kEnable) != 0 && (t.control & kPrescaled) != 0) return true;
  }
  return false;
}

// Divides by preload + 1 and carries the remainder in the phase. With preload 2 and phase 2, five
// clocks make 7: two go out and phase 1 remains.
std::uint64_t DspTimers::prescale(std::uint64_t source_clocks) {
  const std::uint64_t period = (prescaler_load_ & kPreloadMask) + std::uint64_t{1};
  const std::uint64_t total = prescaler_phase_ + source_clocks;
  prescaler_phase_ = static_cast<std::uint32_t>(total % period);
  return total / period;
}

void DspTimers::distribute(std::uint64_t timer_clocks, const std::array<std::uint64_t, kTimers>& tio) {
  const unsigned source = (prescaler_load_ >> kSourceShift) & 3;
  std::uint64_t scaled = 0;
  // Source 0 is the internal clock and 1 to 3 are the inputs of timers 0 to 2. This runs once,
  // before the loop, because all prescaled timers share the result.
  if (prescaler_running()) scaled = prescale(source == 0 ? timer_clocks : tio[source - 1]);
  for (std::size_t i = 0; i < timers_.size(); ++i) {
    Timer& t = timers_[i];
    if ((t.control & kEnable) == 0) continue;
    const unsigned m = mode(t);
    if (m == kEventMode) {
      count_clocks(t, tio[i]);
    } else if (m == kWidthMode || m == kPeriodMode) {
      measure(t, tio[i]);
    } else {
      count_clocks(t, (t.control & kPrescaled) != 0 ? scaled : timer_clocks);
    }
  }
}

void DspTimers::count_clocks(Timer& t, std::uint64_t n) {
  if (n == 0) return;
  const bool pwm = mode(t) == kPwmMode;
  const bool reload = !pwm && (t.control & kReload) != 0;
  if (!pwm && !reload) {
    // Free running over the whole 24-bit ring.
    std::uint64_t to_compare = (t.compare - t.count) & kMask;
    // A count already at the compare value meets it again only after a full ring. From 0xFFFFFE
    // with compare 1, three clocks set both flags and leave the count at 1.
    if (to_compare == 0) to_compare = kRing;
    if (n >= to_compare) t.flags |= kCompare;
    if (n >= kRing - t.count) t.flags |= kOverflow;
    t.count = static_cast<std::uint32_t>((t.count + n) & kMask);
    return;
  }
  // From event to event; once the count has gone back to TLR twice, the rest is whole cycles.
  bool seen_reload = false;
  std::uint64_t left_at_reload = 0;
  auto reloaded = [&] {
    if (t.count == t.compare) t.flags |= kCompare;
    // Every cycle from one reload to the next is the same and the flags are sticky, so whole
    // cycles can be dropped. With load 10, compare 14 and 23 clocks from 10, the reloads leave 18
    // and then 13; the cycle is 5, 3 clocks remain and the count ends at 13. This bounds the loop
    // for any time jump.
    if (seen_reload && left_at_reload > n) n %= left_at_reload - n;
    seen_reload = true;
    left_at_reload = n;
  };
  while (n > 0) {
    if (reload && t.count == t.compare) {  // the clock after the compare loads TLR
      t.count = t.load;
      --n;
      reloaded();
      continue;
    }
    std::uint64_t to_compare = (t.compare - t.count) & kMask;
    if (to_compare == 0) to_compare = kRing;
    const std::uint64_t to_wrap = kRing - t.count;
    if (to_compare < to_wrap) {
      if (n < to_compare) break;
      t.count = t.compare;
      t.flags |= kCompare;
      n -= to_compare;
      continue;
    }
    if (n < to_wrap) break;
    n -= to_wrap;
    t.flags |= kOverflow;
    // PWM restarts from the load value at the wrap, while reload mode passes through 0 and reloads
    // only after the compare.
    t.count = pwm ? t.load : 0;
    if (pwm) {
      reloaded();
    } else if (t.count == t.compare) {
      t.flags |= kCompare;
    }
  }
  // What is left is too short to reach the next event, so it is simply added.
  t.count = static_cast<std::uint32_t>((t.count + n) & kMask);
}

void DspTimers::measure(Timer& t, std::uint64_t new_edges) {
  t.input_edges += new_edges;
  // A whole period of the input after the enable: the width or period is known.
  if (!(t.input_hz > 0) || t.input_edges < 2) return;
  double rate = static_cast<double>(kClockHz);
  if ((t.control & kPrescaled) != 0) {
    const unsigned source = (prescaler_load_ >> kSourceShift) & 3;
    const double source_hz = source == 0 ? rate : timers_[source - 1].input_hz;
    rate = source_hz / static_cast<double>((prescaler_load_ & kPreloadMask) + 1);
  }
  // The input is taken as a square wave, so a width is half a period: at a rate of 1 MHz, a 1 kHz
  // input gives 500 for the width and 1000 for the period, added to the load value.
  const double span = mode(t) == kWidthMode ? rate / (2 * t.input_hz) : rate / t.input_hz;
  t.count = static_cast<std::uint32_t>((t.load + static_cast<std::uint64_t>(std::llround(span))) & kMask);
  t.flags |= kCompare;
}

void DspTimers::write(std::uint32_t address, std::uint32_t value, std::chrono::nanoseconds now) {
  catch_up(now);
  value &= kMask;
  if (address == kPrescalerLoad) {
    prescaler_load_ = value;
    prescaler_phase_ = 0;
    return;
  }
  if (address == kPrescalerCount) return;  // read-only
  Timer& t = timers_[static_cast<std::size_t>(timer_of(address))];
  switch (register_of(address)) {
    case kStatus: {
      const bool was_enabled = (t.control & kEnable) != 0;
      // Writing a 1 to a flag clears it and writing a 0 leaves it, so 0x200001 clears the compare
      // flag and enables the timer.
      t.flags &= ~(value & kFlags);
      t.control = value & ~(kFlags | kDataIn);
      // Only the change from disabled to enabled restarts the count; rewriting the status of a
      // running timer leaves it in place.
      if (!was_enabled && (t.control & kEnable) != 0) {
        t.count = t.load;
        t.input_edges = 0;
      }
      break;
    }
    case kLoad: t.load = value; break;
    case kCompareReg: t.compare = value; break;
    case kCount: break;  // read-only
  }
}

std::uint32_t DspTimers::read(std::uint32_t address, std::chrono::nanoseconds now) {
  catch_up(now);
  if (address == kPrescalerLoad) return prescaler_load_;
  // The phase counts up but the register reads downwards: preload 9 at phase 3 reads 6.
  if (address == kPrescalerCount) return (prescaler_load_ & kPreloadMask) - prescaler_phase_;
  const Timer& t = timers_[static_cast<std::size_t>(timer_of(address))];
  switch (register_of(address)) {
    case kStatus: return t.control | t.flags;
    case kLoad: return t.load;
    case kCompareReg: return t.compare;
    case kCount: return t.count;
  }
  return 0;
}

// Sets registers directly, without the side effects of write: flags are stored as given, the
// read-only counts can be set, and enabling a timer does not load its count.
void DspTimers::preset(std::uint32_t address, std::uint32_t value, std::chrono::nanoseconds now) {
  catch_up(now);
  value &= kMask;
  if (address == kPrescalerCount) {
    const std::uint32_t preload = prescaler_load_ & kPreloadMask;
    // Inverse of the read: with preload 9, a value of 6 gives phase 3. The cap stops the
    // subtraction from wrapping.
    prescaler_phase_ = preload - std::min(value, preload);
    return;
  }
  if (address == kPrescalerLoad) {
    prescaler_load_ = value;
    return;
  }
  Timer& t = timers_[static_cast<std::size_t>(timer_of(address))];
  switch (register_of(address)) {
    case kStatus:
      t.control = value & ~kFlags;
      t.flags = value & kFlags;
      break;
    case kLoad: t.load = value; break;
    case kCompareReg: t.compare = value; break;
    case kCount: t.count = value; break;
  }
}

void DspTimers::set_input(int timer, double hz, std::chrono::nanoseconds now) {
  catch_up(now);
  timers_[static_cast<std::size_t>(timer)].input_hz = hz > 0 ? hz : 0;
}

void DspTimers::pulse(int timer, std::uint64_t count, std::chrono::nanoseconds now) {
  catch_up(now);
  std::array<std::uint64_t, kTimers> tio{};
  tio[static_cast<std::size_t>(timer)] = count;
  // With no internal clocks passed, only what listens to this input moves: the timer itself in an
  // event or measuring mode, and the prescaler if the input is its source.
  distribute(0, tio);
}

}  // namespace cv::lvrt
