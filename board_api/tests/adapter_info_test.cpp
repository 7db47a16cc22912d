// The board description built from a model id and the EEPROM words read.

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/cv_clocks.h"
#include "cv_description.h"
#include "cv_model_table.h"

namespace {

// EEPROM words from their bytes in little-endian order.
std::vector<std::uint16_t> eeprom_of(const std::string& bytes) {
  std::vector<std::uint16_t> words((bytes.size() + 1) / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    words[i / 2] |= static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[i]) << (8 * (i % 2)));
  }
  return words;
}

// FIFO bytes 4 (x 1024) and 2 (x 256), then the serial and a date field.
const std::vector<std::uint16_t> kFactory = eeprom_of(std::string("\x04\x02SN-4711\0\0\0", 12) +
                                                      "2024-01-31\0\0");

CvAdapterInfo describe(std::uint32_t model, const std::vector<std::uint16_t>& words = kFactory) {
  CvAdapterInfo info;
  std::memset(&info, 0xAB, sizeof info);
  EXPECT_EQ(cv::describe_board(model, words.data(), words.size(), &info), 0) << model;
  return info;
}

bool is_zero(const CvSubsystemInfo& b) {
  static const CvSubsystemInfo zero{};
  return std::memcmp(&b, &zero, sizeof b) == 0;
}

TEST(AdapterInfo, FirstGenerationMultifunctionBoard) {
  const CvAdapterInfo info = describe(257);
  EXPECT_EQ(info.model_id, 257u);
  EXPECT_EQ(info.board_class, CvClassFirstGenMultifunction);
  EXPECT_STREQ(info.name, "CV-MF-16-100/12L");
  EXPECT_STREQ(info.serial, "SN-4711");

  const CvSubsystemInfo& ai = info.analog_in;
  EXPECT_EQ(ai.channels, 16u);
  EXPECT_EQ(ai.bits, 12u);
  EXPECT_EQ(ai.rate, 100'000u);
  ASSERT_EQ(ai.gain_count, 4u);
  EXPECT_EQ(std::vector<float>(ai.gains, ai.gains + 4), (std::vector<float>{1, 10, 100, 1000}));
  EXPECT_EQ(ai.data_xor, 0x0800);
  EXPECT_EQ(ai.data_mask, 0x0FFF);
  EXPECT_EQ(ai.fifo_size, 4u * 1024);
  EXPECT_EQ(ai.second_fifo_size, 2u * 256);
  // Eight tokens: the four single-ended ranges, then the same four differential ones.
  ASSERT_EQ(ai.range_count, 4u);
  const float min[] = {0, 0, -5, -10}, max[] = {5, 10, 5, 10}, lsb[] = {5, 10, 10, 20};
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ai.range_min[i], min[i % 4]);
    EXPECT_EQ(ai.range_max[i], max[i % 4]);
    EXPECT_EQ(ai.lsb[i], lsb[i % 4] / 4096);
    EXPECT_EQ(ai.offset[i], -min[i % 4]);
  }

  const CvSubsystemInfo& ao = info.analog_out;
  EXPECT_EQ(ao.channels, 2u);
  EXPECT_EQ(ao.bits, 12u);
  EXPECT_EQ(ao.rate, 200'000u);
  EXPECT_EQ(ao.gain_count, 1u);
  EXPECT_EQ(ao.gains[0], 1.0f);
  EXPECT_EQ(ao.range_count, 1u);
  EXPECT_EQ(ao.range_min[0], -10.0f);
  EXPECT_EQ(ao.range_max[0], 10.0f);
  EXPECT_EQ(ao.lsb[0], 204.0f);
  EXPECT_EQ(ao.offset[0], 10.0f);
  EXPECT_EQ(ao.data_xor, 0);
  EXPECT_EQ(ao.data_mask, 0x0FFF);
  EXPECT_EQ(ao.fifo_size, 2048u);
  EXPECT_EQ(ao.second_fifo_size, 2u);

  EXPECT_EQ(info.digital_in.channels, 1u);
  EXPECT_EQ(info.digital_in.bits, 8u);
  EXPECT_EQ(info.digital_in.rate, 1'000'000u);
  EXPECT_EQ(info.digital_out.channels, 1u);
  EXPECT_EQ(info.counter.channels, 3u);
  EXPECT_EQ(info.counter.bits, 16u);
  EXPECT_EQ(info.counter.rate, 8'000'000u);
  EXPECT_TRUE(is_zero(info.spare));
  for (std::uint8_t b : info.pxi_routing) EXPECT_EQ(b, 0);
  for (std::uint8_t b : info.padding) EXPECT_EQ(b, 0);
}

// The LSB divides by the codes of the data mask's width: 12 bits on first-generation boards,
// 16 on the left-justified later ones whatever their resolution.
TEST(AdapterInfo, RangeLsbFollowsTheDataMaskWidth) {
  const struct {
    std::uint32_t model;
    float codes;
  } cases[] = {{257, 4096}, {265, 65536}, {273, 65536}, {283, 65536}, {289, 65536}};
  for (const auto& c : cases) {
    const CvSubsystemInfo ai = describe(c.model).analog_in;
    EXPECT_EQ(ai.lsb[0], 5 / c.codes) << c.model;
    EXPECT_EQ(ai.lsb[3], 20 / c.codes) << c.model;
  }
  // Four-token list of a simultaneous board without gains: two ranges per half.
  const CvSubsystemInfo mfs = describe(301).analog_in;
  EXPECT_EQ(mfs.range_count, 2u);
  EXPECT_EQ(mfs.range_max[3], 10.0f);
  EXPECT_EQ(mfs.range_max[4], 0.0f);
}

TEST(AdapterInfo, PlaceholderRangeTokenIsZeroVolts) {
  // "0 SB5 SU10 SB10 0 DB5 DU10 DB10 "
  const CvSubsystemInfo ai = describe(387).analog_in;
  ASSERT_EQ(ai.range_count, 4u);
  for (int i : {0, 4}) {
    EXPECT_EQ(ai.range_min[i], 0.0f);
    EXPECT_TRUE(std::signbit(ai.range_min[i]));  // minus the maximum of 0
    EXPECT_EQ(ai.range_max[i], 0.0f);
    EXPECT_EQ(ai.lsb[i], 0.0f);
  }
  EXPECT_EQ(ai.range_max[2], 10.0f);
  EXPECT_EQ(ai.lsb[2], 10.0f / 65536);
  EXPECT_EQ(ai.lsb[1], 10.0f / 65536);
}

// A PXI form: class and capability counts of its PCI twin, everything else from its own row.
TEST(AdapterInfo, PxiFormTakesCountsFromItsPciTwin) {
  const CvAdapterInfo pxi = describe(529), pci = describe(273);
  EXPECT_EQ(pxi.model_id, 529u);
  EXPECT_EQ(pxi.board_class, pci.board_class);
  EXPECT_STREQ(pxi.name, "DIZE-MF-16-250/12L");
  EXPECT_EQ(0, std::memcmp(&pxi.analog_in, &pci.analog_in, sizeof pxi.analog_in));

  // 596 carries 64 output channels in its own tokens; the description counts its twin's 96.
  const CvAdapterInfo ao96 = describe(596);
  EXPECT_EQ(cv::parse_caps(596, 2, 4), 64);
  EXPECT_EQ(ao96.analog_out.channels, 96u);
  EXPECT_STREQ(ao96.name, "DIZE-AO-64/16");
  // 590 updates at its own 100 kHz, not its twin's 200 kHz.
  EXPECT_EQ(describe(590).analog_out.rate, 100'000u);
  EXPECT_EQ(describe(334).analog_out.rate, 200'000u);

  const CvAdapterInfo cvxl = describe(643);
  EXPECT_EQ(cvxl.board_class, CvClassMultifunction);
  EXPECT_EQ(cvxl.counter.channels, 2u);
  EXPECT_EQ(cvxl.counter.bits, 24u);
}

TEST(AdapterInfo, BlocksFilledByClass) {
  const CvAdapterInfo ao = describe(334);
  EXPECT_EQ(ao.board_class, CvClassAnalogOut);
  EXPECT_TRUE(is_zero(ao.analog_in));
  EXPECT_EQ(ao.analog_out.channels, 8u);
  EXPECT_EQ(ao.analog_out.bits, 16u);
  EXPECT_EQ(ao.analog_out.lsb[0], 3276.0f);
  EXPECT_EQ(ao.analog_out.data_mask, 0xFFFF);
  EXPECT_EQ(ao.analog_out.fifo_size, 2048u);
  EXPECT_EQ(ao.digital_in.channels, 1u);
  EXPECT_EQ(ao.counter.channels, 3u);
  EXPECT_EQ(ao.counter.bits, 24u);

  const CvAdapterInfo dio = describe(333);
  EXPECT_EQ(dio.board_class, CvClassDigitalIo);
  EXPECT_TRUE(is_zero(dio.analog_in));
  EXPECT_TRUE(is_zero(dio.analog_out));
  EXPECT_EQ(dio.digital_in.channels, 16u);
  EXPECT_EQ(dio.digital_in.bits, 16u);
  EXPECT_EQ(dio.digital_out.channels, 16u);
  EXPECT_EQ(dio.digital_in.rate, 1'000'000u);
  EXPECT_EQ(dio.counter.rate, 33'000'000u);

  const CvAdapterInfo mfs = describe(271);
  EXPECT_EQ(mfs.board_class, CvClassFirstGenSimultaneous);
  EXPECT_EQ(mfs.analog_in.channels, 6u);

  // Rows without a board: class from the id, no counts, no ranges, nothing read past "No".
  const CvAdapterInfo none = describe(272);
  EXPECT_EQ(none.board_class, CvClassFirstGenSimultaneous);
  EXPECT_EQ(none.analog_in.channels, 0u);
  EXPECT_EQ(none.analog_in.gain_count, 0u);
  EXPECT_EQ(none.analog_in.range_count, 0u);
  const CvAdapterInfo x = describe(395);
  EXPECT_EQ(x.board_class, CvClassAnalogOut);
  EXPECT_STREQ(x.name, "x");
  EXPECT_EQ(x.analog_out.channels, 0u);
  EXPECT_EQ(describe(400).board_class, CvClassNone);
}

// The serial number is the text from EEPROM byte 2 to its terminator, cut to the field, taken
// only from the words that were read.
TEST(AdapterInfo, SerialRunsToItsTerminatorWithinTheFieldAndTheWordsRead) {
  const std::string long_text(600, 'S');
  const struct {
    std::string bytes;
    std::size_t words;  // how many of them were read
    std::string serial;
  } cases[] = {
      {std::string("\x01\x01SN-4711\0", 10), 5, "SN-4711"},
      {"\x01\x01" "0123456789" "2024-01-31", 11, "01234567892024-01-31"},  // no terminator in bytes 2-11
      {"\x01\x01" "0123456789" "2024-01-31", 3, "0123"},                   // only three words read
      {"\x01\x01" "0123456789", 1, ""},
      {"\x01\x01" "0123456789", 0, ""},
      {"\x01\x01" + long_text, 256, std::string(CvSerialChars - 1, 'S')},  // cut to the field
  };
  for (const auto& c : cases) {
    const std::vector<std::uint16_t> words = eeprom_of(c.bytes);
    CvAdapterInfo info;
    std::memset(&info, 0xAB, sizeof info);
    ASSERT_EQ(cv::describe_board(257, words.data(), c.words, &info), 0);
    ASSERT_EQ(info.serial[CvSerialChars - 1], '\0') << c.words;
    EXPECT_EQ(std::string(info.serial), c.serial) << c.words;
    EXPECT_EQ(info.analog_in.fifo_size, c.words > 0 ? 1024u : 0u);
  }
  CvAdapterInfo info;
  ASSERT_EQ(cv::describe_board(257, nullptr, 256, &info), 0);
  EXPECT_STREQ(info.serial, "");
  EXPECT_EQ(info.analog_in.second_fifo_size, 0u);
}

TEST(AdapterInfo, ModelOutsideTheTableLeavesTheRecordAlone) {
  for (std::uint32_t model : {0u, 256u, 655u, 0x2FFu, 0xFFFu}) {
    CvAdapterInfo info, before;
    std::memset(&info, 0x5A, sizeof info);
    before = info;
    EXPECT_EQ(cv::describe_board(model, kFactory.data(), kFactory.size(), &info), -1) << model;
    EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0) << model;
  }
  EXPECT_EQ(cv::describe_board(257, kFactory.data(), kFactory.size(), nullptr), -1);
}

CvPciConfig pci_with_subsystem_id(std::uint16_t id) {
  CvPciConfig pci{};
  pci.bytes[cv::kPciSubsystemId] = static_cast<std::uint8_t>(id);
  pci.bytes[cv::kPciSubsystemId + 1] = static_cast<std::uint8_t>(id >> 8);
  return pci;
}

TEST(AdapterInfo, ModelIdAndCapsRecordFromThePciHeader) {
  EXPECT_EQ(cv::model_id_of(pci_with_subsystem_id(0x3211)), 0x211u);  // PXI bit kept
  EXPECT_EQ(cv::model_id_of(pci_with_subsystem_id(0x0111)), 0x111u);

  const CvModelCaps* sentinel = &cv::CvModelTable[0];
  const CvModelCaps* out = sentinel;
  EXPECT_EQ(cv::caps_after_pci(-7, pci_with_subsystem_id(0x111), &out), -7);
  EXPECT_EQ(out, sentinel);  // a failed request stores nothing
  EXPECT_EQ(cv::caps_after_pci(3, pci_with_subsystem_id(0x111), &out), 3);
  EXPECT_EQ(out, cv::find_model(0x111));
  // Success of the request is not success of the lookup.
  EXPECT_EQ(cv::caps_after_pci(0, pci_with_subsystem_id(0x0FF), &out), -1);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(cv::caps_after_pci(0, pci_with_subsystem_id(0x111), nullptr), -1);
}

TEST(BaseClocks, DivisorFromRateRoundsHalvesToEvenAndNeverGoesBelowZero) {
  const struct {
    double base, rate;
    std::uint32_t divisor;
  } cases[] = {
      {cv::kSlowBaseClockHz, 1000, 10999},  // 11 MHz / 1 kHz
      {cv::kFastBaseClockHz, 1000, 32999},  // the DSP timers' 1 kHz
      {cv::kFastBaseClockHz, 0, 32999999},  // a rate below 1 counts as 1
      {cv::kSlowBaseClockHz, 4e6, 2},       // 2.75 ticks round to 3
      {10, 4, 1},                           // 2.5 ticks: the even 2
      {14, 4, 3},                           // 3.5 ticks: the even 4
      {cv::kSlowBaseClockHz, 1e9, 0},       // no whole tick
  };
  for (const auto& c : cases) EXPECT_EQ(cv::DivisorFromRate(c.base, c.rate), c.divisor) << c.base << " / " << c.rate;
}

// The rule of the boards that count from 0 in whole numbers: whole rates give base / rate - 1 in
// integers, at every base and rate.
TEST(BaseClocks, TruncatedDivisorFromRateDropsTheFractionOfTheTicksLessOne) {
  const struct {
    double base, rate;
    std::uint32_t divisor;
  } cases[] = {
      {cv::kSlowBaseClockHz, 1000, 10999},
      {cv::kSlowBaseClockHz, 3000, 3665},  // 3666.67 ticks
      {cv::kSlowBaseClockHz, 4e6, 1},
      {cv::kSlowBaseClockHz, 0.5, 21999999},
      {cv::kFastBaseClockHz, 0, 32999999},
      {cv::kFastBaseClockHz, -3, 32999999},
      {cv::kFastBaseClockHz, std::nan(""), 32999999},
      {cv::kSlowBaseClockHz, 2e7, 0},
      {cv::kSlowBaseClockHz, INFINITY, 0},
      {cv::kSlowBaseClockHz, 1e-30, 0xFFFFFFFF},
      {4294967296.0, 1, 0xFFFFFFFF},
      {4294967295.5, 1, 0xFFFFFFFE},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cv::TruncatedDivisorFromRate(c.base, c.rate), c.divisor) << c.base << " / " << c.rate;
  std::size_t differing = 0;
  for (const std::uint32_t base : {cv::kSlowBaseClockHz, cv::kFastBaseClockHz, 50'000'000u})
    for (std::uint32_t rate = 1; rate <= base; rate += rate < 100'000 ? 1 : 997)
      differing += cv::TruncatedDivisorFromRate(base, rate) != base / rate - 1;
  EXPECT_EQ(differing, 0u);
}

}  // namespace
