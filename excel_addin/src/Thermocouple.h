// Temperature of a measured voltage for J and K thermocouples, bare or at the output of the
// thermocouple rack, by an 80-row table with linear interpolation.
#pragma once

#include <array>
#include <cstdint>

namespace quillon {

// Conversion kinds: the table's value columns.
enum ThermocoupleKind : std::uint8_t { kJ = 0, kJRack = 1, kK = 2, kKRack = 3 };

inline constexpr float kOutOfRange = -999.0f;
// Marks the J columns above the J range.
inline constexpr float kNoValue = 99999.0f;

struct ThermocoupleRow {
  float celsius;
  std::array<float, 4> millivolts;  // by kind
};
inline constexpr std::size_t kThermocoupleRows = 80;

// The table, two of its cells mended (see Thermocouple.cpp).
const std::array<ThermocoupleRow, kThermocoupleRows>& ThermocoupleTable();

// −999 when the voltage lies outside the table for the kind (also in °F); kinds above 3 too.
float ThermocoupleTemperature(std::uint8_t kind, bool fahrenheit, float volts);

}  // namespace quillon
