// The type J and type K reference tables of the thermocouple conversion and its search. The tables
// hold millivolts at every whole degree Celsius (index = degree); they are generated at build
// time from the framework's ITS-90 reference functions.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace cvlv {

extern const std::array<double, 801> kThermocoupleJ;  // 0..800 °C
extern const std::array<double, 971> kThermocoupleK;  // 0..970 °C

inline constexpr std::int32_t kAboveTable = 9999;
inline constexpr std::int32_t kBelowTable = -9999;

// The whole degree Celsius of `millivolts` in `table`: the entry the search ends on (not an
// interpolation), or kAboveTable / kBelowTable beyond half a step past either end.
std::int32_t SearchThermocoupleTable(std::span<const double> table, double millivolts);

// The conversion as the library offers it: type 1 is J, any other K; unit 1 is Celsius, any
// other Fahrenheit (never applied to the out-of-range results).
double ThermocoupleVoltsToTemperature(float volts, std::int16_t type, std::int16_t unit);

}  // namespace cvlv
