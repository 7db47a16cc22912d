// The three counters of an 82C54 counter-timer and the board logic around them: the
// configuration word (per counter n: clock source in bits 2n..2n+1 — 0 software strobe,
// 1 the board's 1 MHz timebase, 2 counter 0's output, 3 the external input; external gate 0x40 << n;
// internal gate 0x200 << n, opened by bit n of the software gate word; frequency measurement
// 0x8000 << n), the software gate word and the software clock strobe.
//
// Counting is computed in whole steps from the clock, never tick by tick, so a manual-clock
// jump of any length costs the same.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

#include "corvane/emulator_control.h"

namespace cv::lvrt {

class Counter8254 {
 public:
  static constexpr int kCounters = 3;
  // The clock the counters count and frequency measurements are timed by: the timebase callers
  // convert counts and periods with, not the model's faster base clock.
  static constexpr std::uint32_t kTimebaseHz = 1'000'000;

  void catch_up(std::chrono::nanoseconds now);
  // Brings the counters up to `now` and puts the timebase and the inputs in phase at it: the
  // manual clock starts where real time stood, and its edges must follow from it alone.
  void rephase(std::chrono::nanoseconds now);
  void set_config(std::uint32_t config, std::chrono::nanoseconds now);
  void set_gate_word(std::uint32_t gates, std::chrono::nanoseconds now);
  void strobe(std::chrono::nanoseconds now);
  // 1114: w0 = value << 8 | control byte.
  void write(std::uint32_t word, std::chrono::nanoseconds now);
  // 1115: the count of counter (selector >> 9) & 3; nullopt for counter 3.
  [[nodiscard]] std::optional<std::uint16_t> read(std::uint32_t selector, std::chrono::nanoseconds now);
  [[nodiscard]] std::uint32_t status() const;
  void reset();

  void set_input(int counter, double hz, std::chrono::nanoseconds now);
  void set_external_gate(int counter, bool high, std::chrono::nanoseconds now);
  [[nodiscard]] emu::CounterProbe probe(int counter) const;

 private:
  struct Counter {
    std::uint8_t mode = 0;
    bool bcd = false;
    std::uint8_t rw = 3;
    bool loaded = false;
    std::uint32_t initial = 0;     // 1..65536 (or 10000 in BCD)
    std::uint64_t k = 0;           // clocks counted since the load or trigger
    bool triggered = false;        // modes 1 and 5
    bool gate = true;              // the gate as the counter sees it
    std::optional<std::uint16_t> latch;
    double input_hz = 0;
    bool external_gate = true;
    bool measuring = false;
    std::chrono::nanoseconds measure_done{0};
    std::uint16_t measured = 0;
  };

  [[nodiscard]] std::uint32_t modulus(const Counter& c) const { return c.bcd ? 10000 : 65536; }
  [[nodiscard]] std::uint32_t element(const Counter& c) const;  // the count, binary
  [[nodiscard]] bool output(const Counter& c) const;
  [[nodiscard]] bool counts_while_gate_low(const Counter& c) const { return c.mode == 1 || c.mode == 5; }
  std::uint64_t advance(Counter& c, std::uint64_t clocks);  // rising output edges
  void load(Counter& c, std::uint32_t value);
  void update_gates();
  [[nodiscard]] unsigned source(int n) const { return (config_ >> (2 * n)) & 3; }
  [[nodiscard]] std::uint64_t ticks(double hz, std::chrono::nanoseconds t) const;

  std::array<Counter, kCounters> counters_{};
  std::uint32_t config_ = 0;
  std::uint32_t gate_word_ = 0;
  std::chrono::nanoseconds last_{0};
  std::chrono::nanoseconds origin_{0};  // where every clock source has its edge
  bool started_ = false;
};

}  // namespace cv::lvrt
