/*
 * Models the counters of an 8254 without stepping them clock by clock. Each counter keeps its
 * initial count and k, the clocks since its load or last restart; element() and output() work out
 * the count and the output level from these and the mode. catch_up() turns elapsed time into
 * clocks, and the methods that take a time call it before they change or read anything, so past
 * clocks are counted under the old settings. The const queries show the state at the last
 * catch-up.
 */
#include "counter8254.h"

#include <cmath>

#include "corvane/cv_protocol.h"

namespace cv::lvrt {
namespace {

// Masks for counter 0, shifted left by the counter number: counter 1 has 0x80, 0x400 and 0x10000.
constexpr std::uint32_t kExternalGate = 0x40, kInternalGate = 0x200, kMeasure = 0x8000;
constexpr unsigned kSourceStrobe = 0, kSourceBase = 1, kSourceCounter0 = 2, kSourceInput = 3;

// 0x1234 becomes 1234. Digits above 9 are not refused: 0x1F becomes 10 + 15 = 25.
std::uint32_t from_bcd(std::uint32_t v) {
  return (v & 0xF) + 10 * ((v >> 4) & 0xF) + 100 * ((v >> 8) & 0xF) + 1000 * ((v >> 12) & 0xF);
}
std::uint16_t to_bcd(std::uint32_t v) {
  return static_cast<std::uint16_t>(v % 10 | (v / 10 % 10) << 4 | (v / 100 % 10) << 8 | (v / 1000 % 10) << 12);
}

}  // namespace

// Counted from the unit's phase origin, not from absolute time: the same advance of the manual
// clock gives the same edges on every run.
std::uint64_t Counter8254::ticks(double hz, std::chrono::nanoseconds t) const {
  const std::chrono::nanoseconds since = t - origin_;
  // Written as a negation so that a NaN rate gives no ticks either.
  if (!(hz > 0) || since.count() <= 0) return 0;
  return static_cast<std::uint64_t>(std::floor(static_cast<long double>(since.count()) * hz / 1e9L));
}

std::uint32_t Counter8254::element(const Counter& c) const {
  if (!c.loaded) return 0;
  const std::uint64_t n = c.initial, m = modulus(c);
  switch (c.mode) {
    // Runs from n down to 1 and never shows 0: for n = 4 it reads 4, 3, 2, 1, 4.
    case 2: return static_cast<std::uint32_t>(n - c.k % n);
    case 3: {
      // The count falls by two and reloads at each half period, the high half taking the odd
      // clock: n = 5 reads 5, 3, 1, then 5, 3.
      const std::uint64_t high = (n + 1) / 2, q = c.k % n;
      const std::uint64_t into = q < high ? q : q - high;
      return static_cast<std::uint32_t>(n > 2 * into ? n - 2 * into : 0);
    }
    // These modes do not reload: after 0 the count wraps to m - 1 and goes on down. Adding m first
    // keeps the unsigned subtraction from going below zero.
    default: return static_cast<std::uint32_t>((n + m - c.k % m) % m);
  }
}

bool Counter8254::output(const Counter& c) const {
  if (!c.loaded) return c.mode != 0;
  switch (c.mode) {
    case 0: return c.k >= c.initial;
    case 1: return !c.triggered || c.k >= c.initial;
    // Low for the single clock where the count is 1. An initial count of 1 would otherwise hold it
    // low for good.
    case 2: return !c.gate || c.initial == 1 || element(c) != 1;
    case 3: return !c.gate || c.k % c.initial < (c.initial + 1) / 2;
    case 4: return c.k != c.initial;
    case 5: return !c.triggered || c.k != c.initial;
    default: return true;
  }
}

// Returns the rising output edges made by these clocks, which catch_up() feeds to counters clocked
// from counter 0.
std::uint64_t Counter8254::advance(Counter& c, std::uint64_t clocks) {
  if (!c.loaded || clocks == 0) return 0;
  if (!c.gate && !counts_while_gate_low(c)) return 0;
  std::uint64_t edges = 0;
  // Counts the multiples of the initial count that k passes: initial 4, k = 6 and 5 clocks give (2
  // + 5) / 4 = 1, the one at 8.
  if (c.mode == 2 || c.mode == 3) edges = (c.k % c.initial + clocks) / c.initial;
  if ((c.mode == 0 || c.mode == 1) && c.k < c.initial && c.k + clocks >= c.initial) edges = 1;
  c.k += clocks;
  return edges;
}

void Counter8254::catch_up(std::chrono::nanoseconds now) {
  // The first call only fixes the time origin; no clocks are counted before it.
  if (!started_) {
    started_ = true;
    last_ = now;
    origin_ = now;
  }
  if (now <= last_) return;
  std::uint64_t counter0_edges = 0;
  // Counter 0 must go first, since its edges in this interval clock the later counters in the same
  // pass.
  for (int n = 0; n < kCounters; ++n) {
    Counter& c = counters_[static_cast<std::size_t>(n)];
    std::uint64_t clocks = 0;
    switch (source(n)) {
      case kSourceBase: clocks = ticks(kTimebaseHz, now) - ticks(kTimebaseHz, last_); break;
      // Subtracting totals, not rounding each interval, keeps fractions from getting lost: at 1000
      // Hz, three steps of 0.4 ms give 0, 0 and 1 clocks.
      case kSourceInput: clocks = ticks(c.input_hz, now) - ticks(c.input_hz, last_); break;
      case kSourceCounter0: clocks = n == 0 ? 0 : counter0_edges; break;
      case kSourceStrobe: break;
    }
    const std::uint64_t edges = advance(c, clocks);
    if (n == 0) counter0_edges = edges;
    if (c.measuring && now >= c.measure_done) c.measuring = false;
  }
  last_ = now;
}

void Counter8254::rephase(std::chrono::nanoseconds now) {
  catch_up(now);
  // last_, not now, because catch_up() ignores an earlier time; both ends of the next interval are
  // then measured from the same origin.
  origin_ = last_;
}

void Counter8254::update_gates() {
  for (int n = 0; n < kCounters; ++n) {
    Counter& c = counters_[static_cast<std::size_t>(n)];
    bool gate = true;
    // The internal gate bit wins over the external one; with neither set the gate is high.
    if ((config_ & (kInternalGate << n)) != 0) {
      gate = (gate_word_ >> n & 1) != 0;
    } else if ((config_ & (kExternalGate << n)) != 0) {
      gate = c.external_gate;
    }
    if (gate && !c.gate) {  // a rising gate triggers or restarts the counter
      if (c.mode == 1 || c.mode == 5) c.triggered = true;
      if (c.mode == 1 || c.mode == 5 || c.mode == 2 || c.mode == 3) c.k = 0;
    }
    c.gate = gate;
  }
}

void Counter8254::set_config(std::uint32_t config, std::chrono::nanoseconds now) {
  catch_up(now);
  config_ = config;
  update_gates();
  for (int n = 0; n < kCounters; ++n) {
    if ((config & (kMeasure << n)) == 0) continue;
    // One full period of the input, from its next edge, counted in timebase ticks.
    Counter& c = counters_[static_cast<std::size_t>(n)];
    c.measuring = true;
    // Without an input signal the measurement never ends.
    c.measure_done = std::chrono::nanoseconds::max();
    if (c.input_hz > 0) {
      const double period_ns = 1e9 / c.input_hz;
      const double since = static_cast<double>((now - origin_).count());
      // An input of 1000 Hz measured from 2.3 ms after the origin has its next edge at 3 ms and is
      // done at 4 ms.
      const double first_edge = std::ceil(since / period_ns) * period_ns;
      c.measure_done = origin_ + std::chrono::nanoseconds(static_cast<std::int64_t>(std::ceil(first_edge + period_ns)));
      const double counted = std::round(static_cast<double>(kTimebaseHz) / c.input_hz);
      // The result is a count down from 0xFFFC: 5000 timebase ticks read as 65532 - 5000 = 60532.
      // Periods too long for that are held at 0.
      c.measured = static_cast<std::uint16_t>(counted >= 0xFFFC ? 0 : 0xFFFC - counted);
    }
  }
}

void Counter8254::set_gate_word(std::uint32_t gates, std::chrono::nanoseconds now) {
  catch_up(now);
  gate_word_ = gates;
  update_gates();
}

void Counter8254::strobe(std::chrono::nanoseconds now) {
  catch_up(now);
  for (int n = 0; n < kCounters; ++n) {
    if (source(n) == kSourceStrobe) advance(counters_[static_cast<std::size_t>(n)], 1);
  }
}

void Counter8254::load(Counter& c, std::uint32_t value) {
  // Mode 1 sets the low byte only and mode 2 the high byte only, so 0x34 loads as 0x3400;
  // otherwise all 16 bits are used.
  std::uint32_t n = c.rw == 1 ? value & 0xFF : c.rw == 2 ? (value & 0xFF) << 8 : value & 0xFFFF;
  if (c.bcd) n = from_bcd(n);
  // Zero stands for the full count. It also keeps initial nonzero, which the divisions in
  // element(), output() and advance() need.
  if (n == 0) n = modulus(c);
  c.initial = n;
  c.loaded = true;
  c.k = 0;
  // Modes 1 and 5 wait for a new rising gate after each load.
  c.triggered = false;
}

void Counter8254::write(std::uint32_t word, std::chrono::nanoseconds now) {
  catch_up(now);
  // Word 0x03E834 has control byte 0x34: counter 0, both bytes, mode 2, binary, with an initial
  // count of 0x03E8 = 1000.
  const std::uint32_t control = word & 0xFF, select = control >> 6, rw = (control >> 4) & 3;
  if (select == 3) {  // read-back: bit 5 clear latches the counts of the counters in bits 1-3
    if ((control & 0x20) == 0) {
      for (int n = 0; n < kCounters; ++n) {
        Counter& c = counters_[static_cast<std::size_t>(n)];
        // A count already latched is kept until it is read, so a second latch command changes
        // nothing.
        if ((control >> (n + 1) & 1) != 0 && !c.latch) c.latch = static_cast<std::uint16_t>(element(c));
      }
    }
    return;
  }
  Counter& c = counters_[select];
  if (rw == 0) {  // counter latch command
    if (!c.latch) c.latch = static_cast<std::uint16_t>(element(c));
    return;
  }
  std::uint8_t mode = (control >> 1) & 7;
  if (mode > 5) mode = static_cast<std::uint8_t>(mode - 4);  // 6 and 7 are modes 2 and 3
  c.mode = mode;
  c.bcd = (control & 1) != 0;
  c.rw = static_cast<std::uint8_t>(rw);
  // A count latched under the old programming must not be read as one of the new.
  c.latch.reset();
  load(c, word >> 8);
}

std::optional<std::uint16_t> Counter8254::read(std::uint32_t selector, std::chrono::nanoseconds now) {
  const std::uint32_t n = (selector >> 9) & 3;
  if (n >= kCounters) return std::nullopt;
  catch_up(now);
  Counter& c = counters_[n];
  // Once the measurement is over, reads give its result for as long as the measure bit stays set.
  // Until then they give the count.
  if (c.measuring == false && (config_ & (kMeasure << n)) != 0 && c.input_hz > 0) return c.measured;
  std::uint16_t value;
  if (c.latch) {
    value = *c.latch;
    // A latch serves one read; the next sees the live count again.
    c.latch.reset();
  } else {
    value = static_cast<std::uint16_t>(element(c));
  }
  // Counts are kept and latched in binary, and only this read turns them into BCD.
  return c.bcd ? to_bcd(value) : value;
}

std::uint32_t Counter8254::status() const {
  std::uint32_t s = 0;
  for (int n = 0; n < kCounters; ++n) {
    const Counter& c = counters_[static_cast<std::size_t>(n)];
    if (output(c)) s |= status::kUctOutput0 << n;
    if (c.measuring) s |= status::kUctMeasuring0 << n;
  }
  return s;
}

void Counter8254::reset() {
  for (Counter& c : counters_) {
    const double hz = c.input_hz;
    const bool gate = c.external_gate;
    c = Counter{};
    c.input_hz = hz;  // what is wired to the inputs stays
    c.external_gate = gate;
  }
  config_ = 0;
  gate_word_ = 0;
  // With the configuration cleared, every gate comes out high.
  update_gates();
}

void Counter8254::set_input(int counter, double hz, std::chrono::nanoseconds now) {
  catch_up(now);
  // A negative or NaN rate is stored as 0, which gives no clocks.
  counters_[static_cast<std::size_t>(counter)].input_hz = hz > 0 ? hz : 0;
}

void Counter8254::set_external_gate(int counter, bool high, std::chrono::nanoseconds now) {
  catch_up(now);
  // The level is kept even while the configuration does not use it, and takes effect once
  // set_config() selects the external gate.
  counters_[static_cast<std::size_t>(counter)].external_gate = high;
  update_gates();
}

emu::CounterProbe Counter8254::probe(int counter) const {
  const Counter& c = counters_[static_cast<std::size_t>(counter)];
  // The count is given in binary even for a BCD counter, and a pending latch is left untouched.
  return {static_cast<std::uint16_t>(element(c)), c.loaded ? c.initial : 0, c.mode, c.bcd, output(c), c.gate, c.measuring};
}

}  // namespace cv::lvrt
