// The board words that the hardware and counter setup choices stand for, by item index.
#pragma once

#include <array>
#include <cstdint>

namespace dlcorvane::codes {

inline constexpr std::array<std::uint32_t, 2> kMode{0, 1};                  // Single-Ended, Differential
inline constexpr std::array<std::uint32_t, 2> kType{2, 0};                  // Bipolar, Unipolar
inline constexpr std::array<std::uint32_t, 2> kRange{0, 4};                 // 5 V, 10 V
inline constexpr std::array<std::uint32_t, 3> kChannelListStart{0xC0, 0x40, 0x80};  // Continuous, Internal, External
inline constexpr std::array<std::uint32_t, 3> kAcquisitionStart{0x18, 0x8, 0x10};   // Continuous, Internal, External
inline constexpr std::array<std::uint32_t, 3> kStartTrigger{0, 0x800, 0x1800};      // None, Rising, Falling
inline constexpr std::array<std::uint32_t, 3> kStopTrigger{0, 0x2000, 0x6000};      // None, Rising, Falling

// Counter mode by the host's value (1 or 2); 0 for any other.
constexpr std::uint32_t CounterMode(std::uint32_t hostMode) {
  return hostMode == 1 ? 0x36 : hostMode == 2 ? 0x34 : 0;
}
inline constexpr std::array<std::uint32_t, 3> kCounterClockInternal{0x1, 0x4, 0x10};
inline constexpr std::array<std::uint32_t, 3> kCounterClockExternal{0x3, 0xC, 0x30};
inline constexpr std::array<std::uint32_t, 3> kCounterGateExternal{0x40, 0x80, 0x100};
inline constexpr std::array<std::uint32_t, 3> kCounterGateSoftware{0x200, 0x400, 0x800};

// The code of an item index, or the first item's for an index past the list (a choice the
// host's stored block could carry from another build).
template <std::size_t N>
constexpr std::uint32_t Pick(const std::array<std::uint32_t, N>& table, std::int32_t index) {
  return index >= 0 && static_cast<std::size_t>(index) < N ? table[static_cast<std::size_t>(index)] : table[0];
}

}  // namespace dlcorvane::codes
