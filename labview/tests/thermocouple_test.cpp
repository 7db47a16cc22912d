// The generated thermocouple tables and the search over them.
#include <cmath>

#include <gtest/gtest.h>

#include "LvThermocouple.h"

namespace cvlv {
namespace {

TEST(ThermocoupleTables, HoldTheReferenceValuesAndIncreaseStrictly) {
  EXPECT_DOUBLE_EQ(kThermocoupleJ[0], 0.0);
  // The index is the temperature in whole degrees Celsius and the entry is in millivolts, so 100
  // degrees reads 5.269 mV.
  EXPECT_DOUBLE_EQ(kThermocoupleJ[100], 5.269);
  EXPECT_DOUBLE_EQ(kThermocoupleJ[400], 21.848);
  EXPECT_DOUBLE_EQ(kThermocoupleJ[800], 45.494);
  EXPECT_DOUBLE_EQ(kThermocoupleK[0], 0.0);
  EXPECT_DOUBLE_EQ(kThermocoupleK[100], 4.096);
  EXPECT_DOUBLE_EQ(kThermocoupleK[400], 16.397);
  EXPECT_DOUBLE_EQ(kThermocoupleK[900], 37.326);
  EXPECT_DOUBLE_EQ(kThermocoupleK[970], 40.101);
  // Equal neighbours fail too; starting at 1 keeps the unsigned i - 1 from wrapping.
  for (std::size_t i = 1; i < kThermocoupleJ.size(); ++i) EXPECT_LT(kThermocoupleJ[i - 1], kThermocoupleJ[i]) << i;
  for (std::size_t i = 1; i < kThermocoupleK.size(); ++i) EXPECT_LT(kThermocoupleK[i - 1], kThermocoupleK[i]) << i;
}

TEST(ThermocoupleSearch, EndsOnWholeDegreesAndMarksBothEnds) {
  struct Case {
    double millivolts;
    // Holds a table index, or one of the two out-of-range markers.
    std::int32_t celsius;
  };
  // Results round to the nearest degree: 0.024 mV gives 0 and 0.026 mV gives 1. Both ends have a
  // small margin, so 45.52 still gives 800 although the last entry is 45.494. NaN counts as below
  // the table.
  const Case cases[] = {
      {0.024, 0}, {0.026, 1}, {45.52, 800}, {45.53, kAboveTable}, {-0.02, 0}, {-0.03, kBelowTable},
      {5.269, 100}, {1e9, kAboveTable}, {-1e9, kBelowTable}, {NAN, kBelowTable},
  };
  for (const Case& c : cases) EXPECT_EQ(SearchThermocoupleTable(kThermocoupleJ, c.millivolts), c.celsius) << c.millivolts;
}

TEST(ThermocoupleConversion, ConvertsTypeKToCelsiusOrFahrenheit) {
  // 1.012943 V is about 247.3 times the 4.096 mV that type K holds at 100 degrees.
  EXPECT_EQ(ThermocoupleVoltsToTemperature(1.012943f, 2, 1), 100.0);
  EXPECT_EQ(ThermocoupleVoltsToTemperature(1.012943f, 2, 2), 212.0);
  // Out of range stays 9999 or -9999 whatever the unit.
  EXPECT_EQ(ThermocoupleVoltsToTemperature(100.0f, 1, 2), 9999.0);
  // Scaling the marker to Fahrenheit would give -17966.2 instead.
  EXPECT_EQ(ThermocoupleVoltsToTemperature(-100.0f, 2, 2), -9999.0);
}

}  // namespace
}  // namespace cvlv
