// Conversions every family needs where the library turns computed values into board words, time-outs
// and counts: a floating value outside the integer's range, or NaN, has no defined conversion in
// C++, so each goes through one of these.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>

namespace cvlv {

// `value` truncated toward zero into T; NaN gives 0, values beyond T's range its nearest end.
template <std::integral T>
T ClampToInteger(double value) {
  if (std::isnan(value)) return 0;
  constexpr double kLowest = static_cast<double>(std::numeric_limits<T>::lowest());
  constexpr double kHighest = static_cast<double>(std::numeric_limits<T>::max());
  if (value <= kLowest) return std::numeric_limits<T>::lowest();
  // kHighest may round up past the range (for 64-bit types): compare with >=.
  if (value >= kHighest) return std::numeric_limits<T>::max();
  return static_cast<T>(value);
}

template <std::integral T>
T FloorToInteger(double value) {
  return ClampToInteger<T>(std::floor(value));
}

// Rounds half up (floor(value + 0.5)), as the board words expect.
template <std::integral T>
T RoundToInteger(double value) {
  return ClampToInteger<T>(std::floor(value + 0.5));
}

// A divisor that may come out 0 from whole-number arithmetic serves as 1: a rate or block count
// of 0 then gives the longest wait rather than a division by zero.
constexpr std::uint32_t AtLeastOne(std::uint32_t value) { return value == 0 ? 1 : value; }

}  // namespace cvlv
