// The rack's thermocouple conversion: the type J and K reference tables (millivolts at every
// whole degree Celsius, index = degree, generated at build time from the framework's ITS-90
// reference functions and stored as 32-bit floats), the rack amplifier's scaling, the
// nearest-entry search, the display's interpolation and the log's whole-degree conversion.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace kelvra {

extern const std::array<float, 801> kThermocoupleJ;  // 0..800 °C
extern const std::array<float, 971> kThermocoupleK;  // 0..970 °C

// Out-of-range codes; every conversion passes them through unchanged.
inline constexpr int kAboveTable = 9999;
inline constexpr int kBelowTable = -9999;

// Codes as the settings file stores them.
enum CoupleTypeCode : int { kTypeJ = 0, kTypeK = 1 };
enum CoupleModeCode : int { kModeVolts = 0, kModeCelsius = 1, kModeFahrenheit = 2 };
enum CoupleRangeCode : int { kRange100 = 0, kRange200 = 1, kRange400 = 2, kRangeAll = 3 };

// The thermocouple voltage behind the rack's amplified output.
[[nodiscard]] double RackToMillivolts(int type, double volts);

// The index (= °C) of the entry nearest to `millivolts`, a tie going to the higher index;
// kAboveTable / kBelowTable at half a step or more beyond either end (NaN: kBelowTable).
[[nodiscard]] int FindNearest(std::span<const float> table, double millivolts);
[[nodiscard]] int FindNearestJ(double millivolts);
[[nodiscard]] int FindNearestK(double millivolts);

// The display's temperature in °C: a straight line through the nearest entry's neighbours (at
// either end through the end entry and its one neighbour), rounded to 1/resolution °C for
// resolutions above 1. ±9999 and a resolution below 1 give the nearest index itself.
[[nodiscard]] double Interpolate(std::span<const float> table, int resolution, double millivolts);
[[nodiscard]] double InterpolateJ(int resolution, double millivolts);
[[nodiscard]] double InterpolateK(int resolution, double millivolts);

// The value the log file and the chart show: millivolts (mode volts), whole °C, or °F with the
// range's limit (above it 9999).
[[nodiscard]] float ConvertChannel(int mode, int range, int type, double volts);

// °C to °F, ±9999 passed through.
[[nodiscard]] double ToFahrenheit(double celsius);

}  // namespace kelvra
