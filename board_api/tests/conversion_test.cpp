// Raw codes to volts and volts to codes on described boards: the range a mode picks, the data
// coding of each family, and output codes kept within the converter.

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "cv_description.h"

namespace {

CvAdapterInfo board(std::uint32_t model) {
  const std::uint16_t eeprom[] = {0x0404, 0x4E53};
  CvAdapterInfo info{};
  EXPECT_EQ(cv::describe_board(model, eeprom, 2, &info), 0);
  return info;
}

constexpr std::uint32_t kBipolar = 0x2, kTenVolt = 0x4;

TEST(AInRange, ModeBitsPickWidestOrNarrowestOfThePolarity) {
  const struct {
    std::uint32_t model, mode;
    int index;
  } cases[] = {
      // SU5 SU10 SB5 SB10 DU5 DU10 DB5 DB10: ties keep the single-ended entry
      {257, 0, 0},
      {257, kTenVolt, 1},
      {257, kBipolar, 2},
      {257, kBipolar | kTenVolt, 3},
      {257, 0x1 | kBipolar | kTenVolt, 3},  // other bits are not read
      // 0 SB5 SU10 SB10 0 DB5 DU10 DB10: "0" is a unipolar range of span 0
      {387, 0, 0},
      {387, kTenVolt, 2},
      {387, kBipolar, 1},
      {387, kBipolar | kTenVolt, 3},
      // SU5 SU10 SB5 SB10: both halves are searched, the second is empty
      {301, kBipolar | kTenVolt, 3},
      // no analog input: nothing to pick
      {331, 0, -1},
      {331, kBipolar, -1},
      {272, 0, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cv::choose_ai_range(board(c.model), c.mode), c.index)
        << c.model << " mode " << c.mode;
  }
}

TEST(AInRawToVolts, CodesThroughMaskXorLsbAndOffset) {
  const struct {
    std::uint32_t model, mode;
    std::uint16_t raw;
    double volts;
  } cases[] = {
      // 12-bit first generation: offset binary in the low 12 bits
      {257, kBipolar | kTenVolt, 0x0000, 0.0},
      {257, kBipolar | kTenVolt, 0x0800, -10.0},
      {257, kBipolar | kTenVolt, 0x07FF, 4095 * 20.0 / 4096 - 10},
      {257, kBipolar, 0x0FFF, 2047 * 10.0 / 4096 - 5},
      {257, kBipolar, 0xF000, 0.0},  // bits above the mask are dropped
      {257, kTenVolt, 0x07FF, 4095 * 10.0 / 4096},
      // 16-bit: two's complement
      {265, kBipolar | kTenVolt, 0x0000, 0.0},
      {265, kBipolar | kTenVolt, 0x8000, -10.0},
      {265, kBipolar | kTenVolt, 0x7FFF, 65535 * 20.0 / 65536 - 10},
      // 12-bit left-justified: the low nibble is masked off
      {273, kBipolar, 0x000F, 0.0},
      {273, kBipolar, 0x7FF0, 0xFFF0 * 10.0 / 65536 - 5},
      // the 0 V placeholder range gives 0 V for every code
      {387, 0, 0x1234, 0.0},
  };
  for (const auto& c : cases) {
    double volts = 99;
    ASSERT_EQ(cv::ain_raw_to_volts(board(c.model), c.mode, &c.raw, &volts, 1), 0);
    EXPECT_DOUBLE_EQ(volts, c.volts) << c.model << " raw " << c.raw;
  }
}

TEST(AInRawToVolts, RefusesWithoutWriting) {
  const CvAdapterInfo mf = board(265), dio = board(331);
  const std::uint16_t raw[2] = {1, 2};
  double volts[2] = {7, 7};
  EXPECT_EQ(cv::ain_raw_to_volts(mf, kBipolar, nullptr, volts, 2), -1);
  EXPECT_EQ(cv::ain_raw_to_volts(mf, kBipolar, raw, nullptr, 2), -1);
  EXPECT_EQ(cv::ain_raw_to_volts(mf, kBipolar, raw, volts, 0), -1);
  EXPECT_EQ(cv::ain_raw_to_volts(dio, kBipolar, raw, volts, 2), -1);  // no range to pick
  EXPECT_EQ(volts[0], 7);
  EXPECT_EQ(volts[1], 7);
  EXPECT_EQ(cv::ain_raw_to_volts(mf, kBipolar, raw, volts, 2), 0);
  EXPECT_DOUBLE_EQ(volts[1], (0x8002 * 10.0 / 65536) - 5);
}

TEST(AOutVoltsToRaw, FactorsOfTheDescriptionClampedToFullScale) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> volts = {10.0, 0.0, -10.0, 5.0, 10.5, -10.5, 1e300, -inf, nan};
  const struct {
    std::uint32_t model;
    std::vector<std::uint32_t> codes;
  } cases[] = {
      // 204 codes per volt, 12 bits
      {257, {4080, 2040, 0, 3060, 4095, 0, 4095, 0, 2040}},
      // 3276 codes per volt, 16 bits
      {334, {65520, 32760, 0, 49140, 65535, 0, 65535, 0, 32760}},
      // no analog output
      {331, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    std::vector<std::uint32_t> codes(volts.size(), 0xDEAD);
    ASSERT_EQ(cv::aout_volts_to_raw(board(c.model), volts.data(), codes.data(),
                                    static_cast<std::uint32_t>(volts.size())),
              0);
    EXPECT_EQ(codes, c.codes) << c.model;
  }
}

TEST(AOutVoltsToRaw, RefusesWithoutWriting) {
  const CvAdapterInfo mf = board(257);
  const double volts = 1.0;
  std::uint32_t code = 0xDEAD;
  EXPECT_EQ(cv::aout_volts_to_raw(mf, nullptr, &code, 1), -1);
  EXPECT_EQ(cv::aout_volts_to_raw(mf, &volts, nullptr, 1), -1);
  EXPECT_EQ(cv::aout_volts_to_raw(mf, &volts, &code, 0), -1);
  EXPECT_EQ(code, 0xDEADu);
}

}  // namespace
