// The thermocouple table and conversion on the examples of its use.
#include <gtest/gtest.h>

#include "Thermocouple.h"

namespace quillon {
namespace {

struct Example {
  std::uint8_t kind;
  bool fahrenheit;
  float volts;
  float want;
  float tolerance;
};

TEST(Thermocouple, Examples) {
  const Example examples[] = {
      {kK, false, 0.02064f, 500.0f, 0.01f},      // a table point
      {kK, true, 0.02064f, 932.0f, 0.02f},
      {kKRack, false, 5.3f, 518.3f, 0.05f},      // between the 500 and 520 °C rows
      {kKRack, false, 12.5f, 1247.3f, 0.05f},
      {kJRack, false, -1.523f, -200.0f, 0.01f},  // the first row
      {kJRack, false, -1.524f, kOutOfRange, 0},
      {kJRack, true, -1.524f, kOutOfRange, 0},   // -999 in either scale
      {kKRack, false, 12.524f, kOutOfRange, 0},  // exactly the last row's value
      {kKRack, false, 20.0f, kOutOfRange, 0},
      {kJ, false, 0.0423f, kOutOfRange, 0},      // above the 750 °C row's 42.283 mV
      {kJ, false, 0.05f, kOutOfRange, 0},
      {kJ, false, 0.042f, 745.6f, 0.05f},
      {kJ, false, 0.0f, 0.0f, 0.001f},
      {kK, false, -0.005891f, -200.0f, 0.01f},
      {4, false, 0.0f, kOutOfRange, 0},          // no such kind
  };
  for (const Example& e : examples) {
    const float got = ThermocoupleTemperature(e.kind, e.fahrenheit, e.volts);
    if (e.want == kOutOfRange) {
      EXPECT_EQ(got, kOutOfRange) << int(e.kind) << " " << e.volts;
    } else {
      EXPECT_NEAR(got, e.want, e.tolerance) << int(e.kind) << " " << e.volts;
    }
  }
}

// The table is made from the reference functions: its columns must rise, the J columns end at
// 750 °C, and its values are those of printed tables at a few known points.
TEST(Thermocouple, TableRisesAndHoldsTheReferencePoints) {
  const auto& table = ThermocoupleTable();
  EXPECT_EQ(table.front().celsius, -200);
  EXPECT_EQ(table.back().celsius, 1250);
  for (std::size_t i = 1; i < table.size(); ++i) {
    EXPECT_GT(table[i].celsius, table[i - 1].celsius);
    for (std::uint8_t kind : {kK, kKRack}) EXPECT_GT(table[i].millivolts[kind], table[i - 1].millivolts[kind]);
    const bool inJ = table[i].celsius <= 750;
    for (std::uint8_t kind : {kJ, kJRack}) {
      if (inJ) {
        EXPECT_GT(table[i].millivolts[kind], table[i - 1].millivolts[kind]);
      } else {
        EXPECT_EQ(table[i].millivolts[kind], kNoValue);
      }
    }
  }
  struct Point {
    float celsius;
    std::uint8_t kind;
    float millivolts;
  };
  for (Point p : {Point{100, kJ, 5.268f}, {750, kJ, 42.283f}, {-200, kJ, -7.890f}, {100, kK, 4.095f},
                  {500, kK, 20.640f}, {1000, kK, 41.269f}, {1250, kK, 50.633f}, {25, kJRack, 250},
                  {25, kKRack, 250}, {-200, kJRack, -1523}, {1250, kKRack, 12524}}) {
    for (const auto& row : table) {
      if (row.celsius == p.celsius) {
        EXPECT_NEAR(row.millivolts[p.kind], p.millivolts, 0.0006f) << p.celsius;
      }
    }
  }
}

}  // namespace
}  // namespace quillon
