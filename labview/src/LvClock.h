// The boards' clock bases and the divisor arithmetic every family pacing a transfer uses: one
// place for the bases, the model rules that choose them and the roundings of the divisors.
// These are this library's own rules, and each name says which: HalfUp rounds half up, Floor
// and Whole drop the fraction, Counting subtracts the board's count from 0. None is
// cv::DivisorFromRate (half to even), which the other board programs share.
#pragma once

#include <algorithm>
#include <cstdint>

#include "LvNumeric.h"
#include "corvane/cv_clocks.h"

namespace cvlv {

// Analog input, the DSP timers and most outputs count this clock.
inline constexpr std::uint32_t kBoardClockHz = cv::kFastBaseClockHz;
// The digital-I/O boards' transfers, and the outputs of models 340 and 341.
inline constexpr std::uint32_t kFastClockHz = 50'000'000;

// The clocked digital transfers' base: the fast clock on digital-I/O boards.
constexpr std::uint32_t DigitalTransferBase(bool digital_io_board) {
  return digital_io_board ? kFastClockHz : kBoardClockHz;
}
// The analog output's base at start: the fast clock on models 340 and 341.
constexpr std::uint32_t OutputStartBase(std::uint32_t model) {
  return model == 340 || model == 341 ? kFastClockHz : kBoardClockHz;
}
// The base the output's clock calls report and divide by: the fast clock on model 340 only.
constexpr std::uint32_t OutputClockBase(std::uint32_t model) { return model == 340 ? kFastClockHz : kBoardClockHz; }

// floor(base / rate + 0.5), computed as (1 / rate) x base, at least `minimum`.
inline std::uint32_t HalfUpDivisor(double base, double rate, std::uint32_t minimum) {
  return std::max(RoundToInteger<std::uint32_t>((1.0 / rate) * base), minimum);
}
// floor(base / rate), at least `minimum`: the base's whole ticks in a period.
inline std::uint32_t FloorDivisor(double base, double rate, std::uint32_t minimum) {
  return std::max(FloorToInteger<std::uint32_t>(base / rate), minimum);
}
// floor(base / rate + 0.5) - 1 for a board that counts from 0, at least `minimum`.
inline std::uint32_t HalfUpCountingDivisor(double base, double rate, std::uint32_t minimum) {
  return HalfUpDivisor(base, rate, minimum + 1) - 1;
}
// floor(base / rate + 0.5) - 1 with the quotient divided directly, as the DSP prescaler is
// loaded: through 1 / rate (HalfUpCountingDivisor) rates at half a step come out one lower.
// 0 where the quotient rounds to 0; NaN gives 0.
inline std::uint32_t HalfUpCountingPrescale(double base, double rate) {
  const std::uint32_t quotient = RoundToInteger<std::uint32_t>(base / rate);
  return quotient > 0 ? quotient - 1 : 0;
}
// base / rate in whole numbers (a rate of 0 counts as 1).
constexpr std::uint32_t WholeDivisor(std::uint32_t base, std::uint32_t rate) { return base / AtLeastOne(rate); }
// The fastest rate whose divisor counted from 0 in whole numbers (cv::TruncatedDivisorFromRate,
// which the other board programs share) is still at least 1.
constexpr std::uint32_t FastestCountingRate(std::uint32_t base) { return base / 2; }
// A divisor shared among `channels` channels in whole numbers, at least 1 (a count of 0 counts
// as 1): the channel-list divisor of an unbuffered scan.
constexpr std::uint32_t SharedDivisor(std::uint32_t divisor, std::uint32_t channels) {
  return AtLeastOne(WholeDivisor(divisor, channels));
}

// The rate a divisor gives (a divisor of 0 counts as 1).
constexpr double DividedRate(double base, std::uint32_t divisor) { return base / AtLeastOne(divisor); }
// The rate a divisor counted from 0 gives, in whole numbers: base / (divisor + 1).
constexpr std::uint32_t CountedRate(std::uint32_t base, std::uint32_t divisor) {
  return static_cast<std::uint32_t>(base / (std::uint64_t{divisor} + 1));
}
// Scans per second of `channels` channels converted at base / divisor, in whole numbers and at
// least 1 (a divisor or count of 0 counts as 1): what the workers size their waits by.
constexpr std::uint32_t ScanRate(std::uint32_t base, std::uint32_t divisor, std::uint32_t channels) {
  const std::uint64_t per_scan = std::uint64_t{AtLeastOne(divisor)} * AtLeastOne(channels);
  return AtLeastOne(static_cast<std::uint32_t>(base / per_scan));
}

// The ESSI bit clock: the board clock, or an eighth of it for rates below that eighth.
constexpr std::uint32_t EssiBitClockBase(std::uint32_t rate) {
  return rate < kBoardClockHz / 8 ? kBoardClockHz / 8 : kBoardClockHz;
}
// The ESSI divider: base / rate in whole numbers, made even.
constexpr std::uint32_t EssiBitDivider(std::uint32_t base, std::uint32_t rate) { return WholeDivisor(base, rate) & ~1u; }

}  // namespace cvlv
