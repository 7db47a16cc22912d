// The arithmetic that turns a session's settings into the board's words: span and gain choice,
// clock divisors, the time-out rule, the packing of the multifunction boards' output word and the
// output code conversion. Pure functions, so each rule can be checked on its own.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "corvane/cv_clocks.h"

namespace OxaCorvane {

inline constexpr std::uint32_t kAInDifferential = 0x1;
inline constexpr std::uint32_t kAInBipolar = 0x2;
inline constexpr std::uint32_t kAInSpan10 = 0x4;
inline constexpr std::uint32_t kAInExternalStart = 0x800;

struct SpanChoice {
  std::uint32_t bits = 0;  // kAInBipolar, kAInSpan10
  std::uint32_t gainCode = 0;
};

// The narrowest span and gain that hold [min, max]; the first table entry when none does.
inline SpanChoice ChooseSpan(double min, double max, const float* gains, std::uint32_t gainCount) {
  SpanChoice choice;
  double low = 0.0;
  double high = 0.0;
  if (min < 0.0) {
    choice.bits |= kAInBipolar;
    if (max > 5.0 || min < -5.0) {
      choice.bits |= kAInSpan10;
      low = -10.0;
      high = 10.0;
    } else {
      low = -5.0;
      high = 5.0;
    }
  } else if (max <= 5.0) {
    high = 5.0;
  } else {
    choice.bits |= kAInSpan10;
    high = 10.0;
  }
  double best = 999999.0;
  std::uint32_t index = 0;
  for (std::uint32_t i = 0; i < gainCount; ++i) {
    const double g = gains[i];
    const double hi = (1.0 / g) * high;
    const double lo = (1.0 / g) * low;
    if (hi >= max && lo <= min && hi - max < best) {
      best = hi - max;
      index = i;
    }
  }
  choice.gainCode = index & 3u;
  return choice;
}

// The plug-in's divisor, the fraction dropped (cv::TruncatedDivisorFromRate; cv::DivisorFromRate
// rounds instead); nothing for a rate the board's clock cannot divide down to, nor for one
// slower than a 32-bit divisor makes.
inline std::optional<std::uint32_t> TruncatedDivisor(double base, double rate) {
  if (!(rate > 0.0) || !std::isfinite(rate) || rate > base || base / rate - 1.0 >= 4294967296.0) return std::nullopt;
  return cv::TruncatedDivisorFromRate(base, rate);
}

// Half a FIFO's worth of scans must fit in the wait: a longer one gets that time and 500 ms.
inline int TimeoutFor(int timeout, std::uint32_t fifoSize, double scanRate, int channels, bool output) {
  if (!(scanRate > 0.0)) return timeout;
  const double half = static_cast<double>(fifoSize >> 1);
  double t = 1000.0 * half / scanRate;
  if (output) t *= channels;
  t = std::floor(t);
  if (t > timeout && t + 500.0 < static_cast<double>(std::numeric_limits<int>::max())) return static_cast<int>(t) + 500;
  return timeout;
}

// Channels 0 and 1 of a multifunction board's output share one word, 12 bits each.
inline std::uint32_t PackOutputWord(const std::uint16_t* samples, const std::uint32_t* list, int count) {
  std::uint32_t word = 0;
  for (int i = 0; i < count; ++i) {
    if (list[i] == 0) word |= samples[i] & 0xFFFu;
    else if (list[i] == 1) word |= static_cast<std::uint32_t>(samples[i] & 0xFFFu) << 12;
  }
  return word;
}

// floor((v + offset) x scale) as a 16-bit code; no clipping, so a value past full scale wraps.
inline std::uint16_t VoltsToCode(double volts, double scale, double offset) {
  const double code = std::floor((volts + offset) * scale);
  if (!std::isfinite(code)) return 0;
  const double wrapped = std::fmod(code, 65536.0);
  return static_cast<std::uint16_t>(static_cast<std::int64_t>(wrapped < 0 ? wrapped + 65536.0 : wrapped));
}

}  // namespace OxaCorvane
