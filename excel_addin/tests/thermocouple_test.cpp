// The thermocouple table and conversion on the examples of its use.
#include <gtest/gtest.h>

#include <algorithm>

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

// The table is data, with two cells mended where a value broke its column's rise; the cells
// that rounding alone would make otherwise keep the table's values. Each is seen through the
// conversion as well, which interpolates from it.
TEST(Thermocouple, TableHoldsItsCellsAndTheTwoMendedOnes) {
  const auto& table = ThermocoupleTable();
  EXPECT_EQ(table.front().celsius, -200);
  EXPECT_EQ(table.back().celsius, 1250);
  struct Cell {
    float celsius;
    std::uint8_t kind;
    float millivolts;
    float volts;  // a voltage converted near the cell
    float want;   // its temperature in °C
  };
  const Cell cells[] = {
      {1080, kK, 44.349f, 0.0444f, 1081.34f},   // mended from 44.439
      {320, kKRack, 3227, 3.3f, 327.05f},       // mended from 3327
      {300, kKRack, 3022, 3.0215f, 299.95f},    // 3021 by rounding alone
      {620, kJRack, 6632, 6.6315f, 619.96f},    // 6631 by rounding alone
      {0, kJRack, 3.1f, 0.0031f, 0.0f},
      {750, kJ, 42.283f, 0.0422f, 748.69f},
      {1250, kKRack, 12524, 12.5235f, 1249.94f},
  };
  for (const Cell& c : cells) {
    const auto row = std::find_if(table.begin(), table.end(), [&](const ThermocoupleRow& r) { return r.celsius == c.celsius; });
    ASSERT_NE(row, table.end()) << c.celsius;
    EXPECT_EQ(row->millivolts[c.kind], c.millivolts) << c.celsius << " kind " << int(c.kind);
    EXPECT_NEAR(ThermocoupleTemperature(c.kind, false, c.volts), c.want, 0.02f) << c.celsius << " kind " << int(c.kind);
  }
  for (std::size_t i = 1; i < table.size(); ++i) {
    EXPECT_GT(table[i].celsius, table[i - 1].celsius);
    for (std::uint8_t kind : {kK, kKRack}) EXPECT_GT(table[i].millivolts[kind], table[i - 1].millivolts[kind]);
    for (std::uint8_t kind : {kJ, kJRack}) {
      if (table[i].celsius <= 750) EXPECT_GT(table[i].millivolts[kind], table[i - 1].millivolts[kind]);
      else EXPECT_EQ(table[i].millivolts[kind], kNoValue);
    }
  }
}

}  // namespace
}  // namespace quillon
