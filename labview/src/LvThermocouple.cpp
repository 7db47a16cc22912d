/*
 * Turns a thermocouple voltage into a temperature by looking up the scaled millivolts in a J or K
 * table, whose index is the degree Celsius. The conversion picks the table and hands it to the
 * checked search, which halves the range recursively; a result off either end comes back unchanged
 * in place of a temperature.
 */
#include "LvThermocouple.h"

#include <cmath>

namespace cvlv {

namespace {

// Recursive halving over [lo, hi]; every caller range holds at least two entries.
std::int32_t Search(std::span<const double> t, double x, std::size_t lo, std::size_t hi) {
  if (x > t[hi]) return x >= t[hi] + (t[hi] - t[hi - 1]) / 2 ? kAboveTable : static_cast<std::int32_t>(hi);
  if (x < t[lo]) return x > t[lo] - (t[lo + 1] - t[lo]) / 2 ? static_cast<std::int32_t>(lo) : kBelowTable;
  const std::size_t n = (hi - lo) / 2;
  // A table of two entries ends here; the recursion passes on halves of two or more steps.
  if (n == 0) return static_cast<std::int32_t>(lo);
  if (n == 1) {
    // Magnitudes are compared, and a tie goes to the upper entry.
    const bool upper = lo + 1 < t.size() &&
                       std::fabs(std::fabs(x) - std::fabs(t[lo + 1])) <= std::fabs(std::fabs(x) - std::fabs(t[lo]));
    return static_cast<std::int32_t>(upper ? lo + 1 : lo);
  }
  const std::size_t mid = lo + n;
  return x < t[mid] ? Search(t, x, lo, mid) : Search(t, x, mid, hi);
}

}  // namespace

std::int32_t SearchThermocoupleTable(std::span<const double> table, double millivolts) {
  // NaN compares false everywhere and would end on an arbitrary entry.
  if (table.size() < 2 || std::isnan(millivolts)) return kBelowTable;
  return Search(table, millivolts, 0, table.size() - 1);
}

double ThermocoupleVoltsToTemperature(float volts, std::int16_t type, std::int16_t unit) {
  const bool j = type == 1;
  const float scale = j ? 0.0051706308f : 0.004043672f;
  const float shift = j ? 0.000016f : 0.000011f;
  const float millivolts = volts * 1000.0f * scale - shift;
  const std::int32_t celsius =
      SearchThermocoupleTable(j ? std::span<const double>(kThermocoupleJ) : std::span<const double>(kThermocoupleK),
                              millivolts);
  if (celsius == kAboveTable || celsius == kBelowTable || unit == 1) return celsius;
  return celsius * 1.8 + 32.0;
}

}  // namespace cvlv
