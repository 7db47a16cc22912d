// The words and factors the start routines take from the dialog's choices. An item index
// outside a table (a radio group with no item chosen) gives no bits.
#pragma once

#include <array>
#include <cstdint>

namespace quillon {

template <std::size_t N>
constexpr std::uint32_t ItemWord(const std::array<std::uint32_t, N>& words, std::int32_t item) {
  return item >= 0 && std::size_t(item) < N ? words[std::size_t(item)] : 0;
}

// CvAInCfg bits by item.
inline constexpr std::array<std::uint32_t, 2> kModeBits{0x0, 0x1};      // Single-ended, Differential
inline constexpr std::array<std::uint32_t, 2> kTypeBits{0x2, 0x0};      // Bipolar, Unipolar
inline constexpr std::array<std::uint32_t, 2> kRangeBits{0x0, 0x4};     // 5 V, 10 V
inline constexpr std::array<std::uint32_t, 3> kStartTrigger{0x0, 0x800, 0x1800};
inline constexpr std::array<std::uint32_t, 3> kStopTrigger{0x0, 0x2000, 0x6000};

// The range code: bipolar 5 V 1, bipolar 10 V 3, unipolar 5 V 0, unipolar 10 V 2.
constexpr int RangeCode(std::int32_t typeItem, std::int32_t rangeItem) {
  return (typeItem == 0 ? 1 : 0) + (rangeItem == 1 ? 2 : 0);
}

// Volts per code by resolution (12-bit, 16-bit) and range code, and the offset in volts.
inline constexpr double kVoltsPerCode[2][4] = {{5.0 / 4096, 10.0 / 4096, 10.0 / 4096, 20.0 / 4096},
                                               {5.0 / 65536, 10.0 / 65536, 10.0 / 65536, 20.0 / 65536}};
inline constexpr double kRangeOffset[4] = {0, -5, 0, -10};
// A board's analog input counts as 16-bit when its data XOR word lies above 0x800.
constexpr int ResolutionRow(std::uint16_t dataXor) { return dataXor > 0x800 ? 1 : 0; }

// Counter-timer words per counter n: clock (internal / external), gate (internal / external),
// mode (Square / Pulse; no choice counts as Square).
constexpr std::uint32_t ClockWord(int n, bool external) { return (external ? 0x3u : 0x1u) << (2 * n); }
constexpr std::uint32_t GateWord(int n, bool external) { return external ? 0x40u << n : 0x200u << n; }
constexpr std::uint32_t ModeWord(std::int32_t typeItem) { return typeItem == 1 ? 0x34 : 0x36; }

}  // namespace quillon
