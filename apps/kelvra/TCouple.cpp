/*
 * Turns the rack's output voltage into thermocouple millivolts and those into degrees, by
 * searching a rising table whose index is the temperature. FindNearest carries both paths:
 * Interpolate refines its index for the display, and ConvertChannel uses the whole degree for the
 * log and the chart. The out-of-range codes travel as ordinary numbers, so each later step has to
 * let them through before calculating.
 */
#include "TCouple.h"

#include <cmath>
#include <cstddef>

namespace kelvra {

namespace {

// Any code other than K is taken as J, as in RackToMillivolts.
std::span<const float> TableOf(int type) {
  return type == kTypeK ? std::span<const float>(kThermocoupleK) : std::span<const float>(kThermocoupleJ);
}

// Exact comparison works because the codes are assigned, never calculated, and a double holds both
// exactly.
bool OutOfRange(double value) { return value == kAboveTable || value == kBelowTable; }

}  // namespace

// Volts to millivolts, divided by the type's gain, less a small offset: 0.5 V on type K gives 500
// / 247.3 - 0.000011, about 2.0218 mV.
double RackToMillivolts(int type, double volts) {
  return type == kTypeK ? volts * 1000.0 / 247.3 - 0.000011 : volts * 1000.0 / 193.4 - 0.000016;
}

int FindNearest(std::span<const float> t, double x) {
  // The end checks below need two entries to measure a step. NaN would fail every comparison and
  // come out as some index.
  if (t.size() < 2 || std::isnan(x)) return kBelowTable;
  std::size_t lo = 0;
  std::size_t hi = t.size() - 1;
  // With last entries 10 and 12 the half step is 1: 12.9 still gives the last index, 13 gives
  // kAboveTable.
  if (x > t[hi]) return x >= t[hi] + (t[hi] - t[hi - 1]) / 2.0 ? kAboveTable : static_cast<int>(hi);
  if (x < t[lo]) return x <= t[lo] - (t[lo + 1] - t[lo]) / 2.0 ? kBelowTable : static_cast<int>(lo);
  // Keeps t[lo] <= x <= t[hi] while the gap halves, which requires a table in rising order.
  while (hi - lo > 1) {
    const std::size_t middle = lo + (hi - lo) / 2;
    if (x >= t[middle]) {
      lo = middle;
    } else {
      hi = middle;
    }
  }
  return static_cast<int>(x - t[lo] < t[hi] - x ? lo : hi);
}

int FindNearestJ(double millivolts) { return FindNearest(kThermocoupleJ, millivolts); }
int FindNearestK(double millivolts) { return FindNearest(kThermocoupleK, millivolts); }

double Interpolate(std::span<const float> t, int resolution, double millivolts) {
  const int n = FindNearest(t, millivolts);
  if (OutOfRange(n) || resolution < 1) return n;
  const auto last = static_cast<int>(t.size()) - 1;
  // The entry below the line's start: n - 1 inside the table, the end entry at either end
  // (index 0 has no entry below it).
  const int from = n == 0 ? 0 : n - 1;
  const int to = n == last ? last : n + 1;
  const double step = t[static_cast<std::size_t>(to)] - t[static_cast<std::size_t>(from)];
  // For n = 20 the line runs from entry 19 to entry 21, and a value halfway between those two
  // gives 20.
  double celsius = from + (to - from) * (millivolts - t[static_cast<std::size_t>(from)]) / step;
  // Resolution 5 means steps of 0.2: 20.33 * 5 = 101.65 rounds to 102, which gives 20.4.
  if (resolution > 1) celsius = std::nearbyint(celsius * resolution) / resolution;
  return celsius;
}

double InterpolateJ(int resolution, double millivolts) { return Interpolate(kThermocoupleJ, resolution, millivolts); }
double InterpolateK(int resolution, double millivolts) { return Interpolate(kThermocoupleK, resolution, millivolts); }

double ToFahrenheit(double celsius) { return OutOfRange(celsius) ? celsius : celsius * 1.8 + 32.0; }

float ConvertChannel(int mode, int range, int type, double volts) {
  const double millivolts = RackToMillivolts(type, volts);
  if (mode == kModeVolts) return static_cast<float>(millivolts);
  int celsius = FindNearest(TableOf(type), millivolts);
  if (mode == kModeCelsius) return static_cast<float>(celsius);
  // A tenth above each nominal range; 1000 lies beyond both tables, so the full range never cuts.
  // The limit is compared in Celsius before the conversion: in the lowest range 110 gives 230 °F
  // and 111 gives 9999.
  static constexpr int kLimits[] = {110, 220, 440, 1000};
  const int limit = kLimits[range >= kRange100 && range <= kRangeAll ? range : kRangeAll];
  if (celsius > limit) celsius = kAboveTable;
  return static_cast<float>(ToFahrenheit(celsius));
}

}  // namespace kelvra
