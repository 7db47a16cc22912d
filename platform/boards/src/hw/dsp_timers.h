// The DSP56301's three 24-bit timers and their common prescaler, at X addresses 0xFFFF82 to
// 0xFFFF8F: timer n has its count (TCR) at 0xFFFF8C - 4n, compare (TCPR) +1, load (TLR) +2 and
// control/status (TCSR) +3; the prescaler's count (TPCR) is 0xFFFF82, its load (TPLR) 0xFFFF83.
//
// The timer clock is the DSP's internal clock / 2, 33 MHz; with TCSR bit 0x8000 a timer counts
// the prescaler's output instead, which divides its source (TPLR bits 21-22: 0 the timer clock,
// 1..3 the TIO input of timer 0..2) by the preload (TPLR bits 0-20) + 1. The event-counter
// mode (TCSR bits 4-7 = 3) counts its own TIO input. Setting the enable bit loads the count from
// TLR; the count runs up, sets the compare flag 0x200000 when it reaches TCPR (and goes back to
// TLR with the reload bit 0x200) and the overflow flag 0x100000 when it wraps past 0xFFFFFF
// (PWM mode 7 then goes back to TLR). Writing a 1 to a flag clears it. The width and period
// modes (4, 5) capture TLR + the width or period of their TIO input in timer clocks.
//
// Counting is computed in whole jumps, never clock by clock, so any clock step costs the same.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

#include "corvane/cv_clocks.h"

namespace cv::lvrt {

class DspTimers {
 public:
  static constexpr int kTimers = 3;
  static constexpr std::uint64_t kClockHz = cv::kFastBaseClockHz;
  static constexpr std::uint32_t kFirstAddress = 0xFFFF82, kLastAddress = 0xFFFF8F;

  [[nodiscard]] static bool owns(std::uint32_t address) {
    return address >= kFirstAddress && address <= kLastAddress;
  }

  void catch_up(std::chrono::nanoseconds now);
  void write(std::uint32_t address, std::uint32_t value, std::chrono::nanoseconds now);
  [[nodiscard]] std::uint32_t read(std::uint32_t address, std::chrono::nanoseconds now);
  // Sets a register as it stands, flags included, without the side effects of a write.
  void preset(std::uint32_t address, std::uint32_t value, std::chrono::nanoseconds now);

  // The TIO input of a timer: a square wave of `hz` (0: none), and single edges.
  void set_input(int timer, double hz, std::chrono::nanoseconds now);
  void pulse(int timer, std::uint64_t edges, std::chrono::nanoseconds now);

 private:
  struct Timer {
    std::uint32_t control = 0;  // TCSR without its flags
    std::uint32_t flags = 0;    // TOF, TCF
    std::uint32_t load = 0, compare = 0, count = 0;
    double input_hz = 0;
    std::uint64_t input_edges = 0;  // TIO edges since the timer was enabled (measurement modes)
  };

  [[nodiscard]] static unsigned mode(const Timer& t) { return (t.control >> 4) & 0xF; }
  void count_clocks(Timer& t, std::uint64_t clocks);
  void measure(Timer& t, std::uint64_t edges);
  // Source clocks into the prescaler; returns its output pulses.
  std::uint64_t prescale(std::uint64_t source_clocks);
  [[nodiscard]] bool prescaler_running() const;
  // Hands `clocks` of each kind to the timers that count them.
  void distribute(std::uint64_t timer_clocks, const std::array<std::uint64_t, kTimers>& tio);

  std::array<Timer, kTimers> timers_{};
  std::uint32_t prescaler_load_ = 0;   // TPLR
  std::uint32_t prescaler_phase_ = 0;  // source clocks into the current prescaler period
  std::chrono::nanoseconds origin_{0}, last_{0};
  bool started_ = false;
};

}  // namespace cv::lvrt
