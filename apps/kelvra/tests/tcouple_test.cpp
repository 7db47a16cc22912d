// The conversion against the reference tables' published points and the search's edges.
#include "TCouple.h"

#include <cmath>

#include <gtest/gtest.h>

namespace kelvra {
namespace {

// The temperature doubles as the table index: the tables hold one entry per degree, starting at 0
// °C.
struct ReferencePoint {
  int type;
  int celsius;
  double millivolts;
};

// Points of the ITS-90 reference tables (to 0.001 mV).
constexpr ReferencePoint kReference[] = {
    {kTypeJ, 0, 0.000},    {kTypeJ, 100, 5.269},  {kTypeJ, 200, 10.779}, {kTypeJ, 300, 16.327},
    {kTypeJ, 400, 21.848}, {kTypeJ, 500, 27.393}, {kTypeJ, 600, 33.102}, {kTypeJ, 700, 39.132},
    {kTypeJ, 760, 42.919}, {kTypeJ, 799, 45.430}, {kTypeJ, 800, 45.494}, {kTypeK, 0, 0.000},
    {kTypeK, 100, 4.096},  {kTypeK, 200, 8.138},  {kTypeK, 300, 12.209}, {kTypeK, 400, 16.397},
    {kTypeK, 500, 20.644}, {kTypeK, 600, 24.905}, {kTypeK, 700, 29.129}, {kTypeK, 800, 33.275},
    {kTypeK, 900, 37.326}, {kTypeK, 970, 40.101},
};

TEST(TCouple, TablesHoldTheReferencePointsAndTheSearchFindsThem) {
  for (const ReferencePoint& p : kReference) {
    // The two tables differ in length, J ending at 800 °C and K reaching at least 970 °C, so spans
    // give them a common type.
    const auto& table = p.type == kTypeJ ? std::span<const float>(kThermocoupleJ) : std::span<const float>(kThermocoupleK);
    // The published values are rounded to 0.001 mV, so an entry may be off by half of that; the
    // extra 1e-6 allows for storage as float.
    EXPECT_NEAR(table[static_cast<std::size_t>(p.celsius)], p.millivolts, 0.0005 + 1e-6) << p.type << " " << p.celsius;
    EXPECT_EQ(FindNearest(table, p.millivolts), p.celsius) << p.type << " " << p.celsius;
  }
  // Every step rises: the search's bisection needs it.
  for (std::size_t i = 1; i < kThermocoupleJ.size(); ++i) ASSERT_GT(kThermocoupleJ[i], kThermocoupleJ[i - 1]) << i;
  for (std::size_t i = 1; i < kThermocoupleK.size(); ++i) ASSERT_GT(kThermocoupleK[i], kThermocoupleK[i - 1]) << i;
}

// A value slightly outside the table still takes the end entry: 45.51 mV is 0.016 past the last J
// entry and gives 800, while 45.6 is 0.106 past it and is reported as above.
TEST(TCouple, SearchEndsAndTies) {
  EXPECT_EQ(FindNearestJ(45.494), 800);
  EXPECT_EQ(FindNearestJ(45.51), 800);
  EXPECT_EQ(FindNearestJ(45.6), kAboveTable);
  EXPECT_EQ(FindNearestK(-0.05), kBelowTable);
  EXPECT_EQ(FindNearestK(-0.01), 0);
  // Zero volts converts to -0.000016 mV, just under the first entry, and must still read as 0 °C.
  EXPECT_EQ(FindNearestJ(RackToMillivolts(kTypeJ, 0.0)), 0);
  EXPECT_EQ(FindNearestJ(std::nan("")), kBelowTable);
  // Halfway between two entries goes to the higher one.
  const double half = (static_cast<double>(kThermocoupleJ[100]) + kThermocoupleJ[101]) / 2.0;
  // The sum of two floats is formed in double, so the midpoint is exact, and the next smaller
  // double has to fall to the lower entry.
  EXPECT_EQ(FindNearestJ(half), 101);
  EXPECT_EQ(FindNearestJ(std::nextafter(half, 0.0)), 100);
}

TEST(TCouple, RackScaling) {
  EXPECT_DOUBLE_EQ(RackToMillivolts(kTypeJ, 0.0), -0.000016);
  EXPECT_DOUBLE_EQ(RackToMillivolts(kTypeK, 0.5), 0.5 * 1000 / 247.3 - 0.000011);
  EXPECT_DOUBLE_EQ(RackToMillivolts(kTypeJ, 1.0), 1000 / 193.4 - 0.000016);
}

TEST(TCouple, ConvertChannelByModeAndRange) {
  const double j100 = (5.269 + 0.000016) * 193.4 / 1000.0;  // rack volts of 5.269 mV
  const double k500 = (20.644 + 0.000011) * 247.3 / 1000.0;
  struct Case {
    int mode, range, type;
    double volts;
    float expected;
  } cases[] = {
      {kModeCelsius, kRange100, kTypeJ, j100, 100.0f}, {kModeFahrenheit, kRange200, kTypeJ, j100, 212.0f},
      {kModeFahrenheit, kRange100, kTypeJ, j100, 212.0f}, {kModeFahrenheit, kRange400, kTypeK, k500, 9999.0f},
      {kModeFahrenheit, kRangeAll, kTypeK, k500, 932.0f}, {kModeCelsius, kRange100, kTypeK, k500, 500.0f},
      {kModeFahrenheit, kRangeAll, kTypeJ, 10.0, 9999.0f}, {kModeFahrenheit, kRangeAll, kTypeK, -0.02, -9999.0f},
      {kModeVolts, kRange100, kTypeJ, j100, 5.269f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(ConvertChannel(c.mode, c.range, c.type, c.volts), c.expected, 1e-4)
        << c.mode << " " << c.range << " " << c.type << " " << c.volts;
  }
}

TEST(TCouple, DisplayInterpolation) {
  // Midway between the entries for 99 and 101 must give 100 even though entry 100 need not lie
  // there: the line is drawn through both neighbours of the nearest entry.
  const double halfway = (static_cast<double>(kThermocoupleJ[99]) + kThermocoupleJ[101]) / 2.0;
  EXPECT_NEAR(InterpolateJ(1, halfway), 100.0, 1e-9);
  // 0.37 of the way from 100 °C to 101 °C, at each resolution.
  const double part = kThermocoupleJ[100] + (static_cast<double>(kThermocoupleJ[101]) - kThermocoupleJ[100]) * 0.37;
  EXPECT_NEAR(InterpolateJ(1, part), 100.37, 0.01);
  // Above 1, the resolution is the number of steps per degree: 0.37 * 2 = 0.74 rounds to 1 step of
  // 0.5, 0.37 * 5 = 1.85 to 2 steps of 0.2, and 0.37 * 10 = 3.7 to 4 steps of 0.1.
  EXPECT_DOUBLE_EQ(InterpolateJ(2, part), 100.5);
  EXPECT_DOUBLE_EQ(InterpolateJ(5, part), 100.4);
  EXPECT_DOUBLE_EQ(InterpolateJ(10, part), 100.4);
  EXPECT_DOUBLE_EQ(InterpolateJ(0, part), 100.0);  // below 1: the nearest entry
  // The ends: the last entry and index 0 (which has no entry below it).
  EXPECT_NEAR(InterpolateJ(1, kThermocoupleJ[800]), 800.0, 1e-9);
  EXPECT_NEAR(InterpolateK(1, kThermocoupleK[0]), 0.0, 1e-9);
  EXPECT_NEAR(InterpolateK(1, kThermocoupleK[1] / 2.0), 0.5, 0.01);
  // Outside the table the marker comes back as it is, neither interpolated nor rounded to the
  // resolution.
  EXPECT_EQ(InterpolateK(1, 45.0), kAboveTable);
  EXPECT_EQ(InterpolateJ(10, -1.0), kBelowTable);
}

}  // namespace
}  // namespace kelvra
