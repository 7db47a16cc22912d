// A clock that ticks at num/den Hz from a start time: how many ticks are due by `now`. Exact in
// integers, so the same manual-clock steps always give the same ticks.
#pragma once

#include <chrono>
#include <cstdint>

#include "corvane/cv_clocks.h"

namespace cv::lvrt {

class Pacer {
 public:
  void start(std::chrono::nanoseconds now, std::uint64_t num, std::uint64_t den) {
    start_ = now;
    num_ = num;
    den_ = den == 0 ? 1 : den;
    taken_ = 0;
  }
  void stop() { num_ = 0; }
  [[nodiscard]] bool running() const { return num_ != 0; }
  // Ticks due by `now` and not yet taken; marks them taken.
  [[nodiscard]] std::uint64_t take(std::chrono::nanoseconds now) {
    if (num_ == 0 || now <= start_) return 0;
    const auto elapsed = static_cast<unsigned __int128>(now.count() - start_.count());
    const auto total = static_cast<std::uint64_t>(elapsed * num_ / (static_cast<unsigned __int128>(den_) * 1'000'000'000u));
    const std::uint64_t due = total - taken_;
    taken_ = total;
    return due;
  }

 private:
  std::chrono::nanoseconds start_{0};
  std::uint64_t num_ = 0;
  std::uint64_t den_ = 1;
  std::uint64_t taken_ = 0;
};

// The base clock a configuration word selects (cv::kSlowBaseClockHz, cv::kFastBaseClockHz, beside
// the board description): bit 0x400 in the input words (analog input, digital input, counters),
// 0x40 in the output words.
inline constexpr std::uint32_t kInputFastBase = 0x400;
inline constexpr std::uint32_t kOutputFastBase = 0x40;
[[nodiscard]] constexpr std::uint64_t input_base_hz(std::uint32_t config) {
  return (config & kInputFastBase) != 0 ? std::uint64_t{kFastBaseClockHz} : std::uint64_t{kSlowBaseClockHz};
}
[[nodiscard]] constexpr std::uint64_t output_base_hz(std::uint32_t config) {
  return (config & kOutputFastBase) != 0 ? std::uint64_t{kFastBaseClockHz} : std::uint64_t{kSlowBaseClockHz};
}

}  // namespace cv::lvrt
