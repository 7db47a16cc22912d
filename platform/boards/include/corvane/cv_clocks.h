/* The boards' two base clocks, beside the board description (cv_adapter_info.h): every clock
 * divisor of a board divides one of them, analog, digital and counter transfers alike. A bit of
 * the configuration word selects the faster, 0x400 in the input words and 0x40 in the output
 * words; the DSP timers count the fast one. Usable from C; the divisors are C++. */
#ifndef CORVANE_CV_CLOCKS_H
#define CORVANE_CV_CLOCKS_H

#define CV_SLOW_BASE_CLOCK_HZ 11000000u
#define CV_FAST_BASE_CLOCK_HZ 33000000u

#ifdef __cplusplus
#include <cmath>
#include <cstdint>

namespace cv {

inline constexpr std::uint32_t kSlowBaseClockHz = CV_SLOW_BASE_CLOCK_HZ;
inline constexpr std::uint32_t kFastBaseClockHz = CV_FAST_BASE_CLOCK_HZ;

// The divisor that paces `rate` off the base clock `base`: one less than the base's ticks in a
// period, rounded half to even, never below 0; a rate below 1 counts as 1.
inline std::uint32_t DivisorFromRate(double base, double rate) {
  const double ticks = std::nearbyint(base / (rate < 1.0 ? 1.0 : rate));
  return ticks >= 1.0 ? static_cast<std::uint32_t>(ticks) - 1 : 0;
}

// The divisor of a board that counts from 0, in whole ticks: the base's ticks in a period less
// one, the fraction dropped, never below 0, and at most the largest 32-bit divisor; a rate of 0
// or below, or not a number, counts as 1.
constexpr std::uint32_t TruncatedDivisorFromRate(double base, double rate) {
  const double ticks = base / (rate > 0.0 ? rate : 1.0);
  if (!(ticks >= 1.0)) return 0;
  if (ticks >= 4294967296.0) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(ticks) - 1;
}

}  // namespace cv
#endif

#endif /* CORVANE_CV_CLOCKS_H */
