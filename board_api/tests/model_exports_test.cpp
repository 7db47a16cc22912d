// The model table and board description exports over emulated boards of every class: what they
// request, what they fill in, and the conversions built on the description.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/cv_lib.h"
#include "corvane/emulator_control.h"
#include "emulated_boards.h"
#include "wire_tap.h"

namespace {

constexpr int kOpen = cv::emu::kOpenCode, kClose = cv::emu::kCloseCode;

// One board of each class, and a PXI form of a multifunction and of an analog-output board.
constexpr const char* kOneOfEachClass = "0x111,0x12D,0x14B,0x14E,0x101,0x211,0x24E,0x183";

// What one board must report. The board member is the position in kOneOfEachClass, so the two
// lists have to keep the same order and length.
struct Expected {
  int board;
  std::uint32_t model;
  CvBoardClass board_class;
  const char* name;
  std::uint32_t ai_channels, ai_bits, ao_channels, ao_bits, dio_ports, dio_bits, counters;
  std::uint32_t ai_ranges, ao_rate;
  float ao_codes_per_volt;
  std::uint16_t ai_xor, ai_mask;
};

// The codes-per-volt column follows from the output span: 4080 codes over the 20 V from -10 to 10
// give 204, and 65520 codes give 3276. Boards without a subsystem expect 0 in its columns.
const Expected kExpected[] = {
    {0, 0x111, CvClassMultifunction, "CV2-MF-16-250/12L", 16, 12, 2, 12, 1, 16, 3, 4, 200000, 204.0f, 0x8000, 0xFFF0},
    {1, 0x12D, CvClassSimultaneous, "CV2-MFS-4-500/12", 4, 12, 2, 12, 1, 16, 3, 2, 200000, 204.0f, 0x8000, 0xFFF0},
    {2, 0x14B, CvClassDigitalIo, "CV2-DIO-64", 0, 0, 0, 0, 4, 16, 3, 0, 0, 0.0f, 0, 0},
    {3, 0x14E, CvClassAnalogOut, "CV2-AO-8/16", 0, 0, 8, 16, 1, 8, 3, 0, 200000, 3276.0f, 0, 0},
    {4, 0x101, CvClassFirstGenMultifunction, "CV-MF-16-100/12L", 16, 12, 2, 12, 1, 8, 3, 4, 200000, 204.0f, 0x0800, 0x0FFF},
    {5, 0x211, CvClassMultifunction, "DIZE-MF-16-250/12L", 16, 12, 2, 12, 1, 16, 3, 4, 200000, 204.0f, 0x8000, 0xFFF0},
    {6, 0x24E, CvClassAnalogOut, "DIZE-AO-8/16", 0, 0, 8, 16, 1, 8, 3, 0, 100000, 3276.0f, 0, 0},
    {7, 0x183, CvClassMultifunction, "CVL-MF-16-250/16DG", 16, 16, 2, 12, 1, 24, 2, 4, 100000, 204.0f, 0x8000, 0xFFFF},
};

// Emulates the eight boards of kOneOfEachClass, numbered 0 to 7 in the order of that string, for
// every test below.
class ModelExports : public test_support::EmulatedBoards {
 protected:
  ModelExports() : EmulatedBoards(kOneOfEachClass, test_support::EmulatorClock::Real) {}
};

TEST_F(ModelExports, EveryClassIsDescribedFromItsRowAndItsEeprom) {
  ASSERT_EQ(cv::emu::board_count(), static_cast<int>(std::size(kExpected)));
  for (const Expected& e : kExpected) {
    SCOPED_TRACE(e.name);
    CvAdapterInfo info;
    // The 0xCC fill makes any field the call leaves unwritten show up, above all those that are
    // expected to be 0.
    std::memset(&info, 0xCC, sizeof info);
    ASSERT_EQ(__CvGetAdapterInfo(e.board, &info), 0);
    EXPECT_EQ(info.model_id, e.model);
    EXPECT_EQ(info.board_class, e.board_class);
    EXPECT_STREQ(info.name, e.name);
    EXPECT_EQ(std::string(info.serial), cv::emu::board_serial(e.board));
    EXPECT_EQ(info.analog_in.channels, e.ai_channels);
    EXPECT_EQ(info.analog_in.bits, e.ai_bits);
    EXPECT_EQ(info.analog_in.range_count, e.ai_ranges);
    EXPECT_EQ(info.analog_in.data_xor, e.ai_xor);
    EXPECT_EQ(info.analog_in.data_mask, e.ai_mask);
    EXPECT_EQ(info.analog_out.channels, e.ao_channels);
    EXPECT_EQ(info.analog_out.bits, e.ao_bits);
    EXPECT_EQ(info.analog_out.rate, e.ao_rate);
    EXPECT_EQ(info.analog_out.lsb[0], e.ao_codes_per_volt);
    EXPECT_EQ(info.digital_in.channels, e.dio_ports);
    EXPECT_EQ(info.digital_in.bits, e.dio_bits);
    EXPECT_EQ(info.digital_out.channels, e.dio_ports);
    EXPECT_EQ(info.counter.channels, e.counters);
    const std::vector<std::uint16_t> image = cv::emu::eeprom_image(e.board);
    // The low byte of EEPROM word 0 counts the input FIFO in units of 1024, so a byte of 4 means
    // 4096. A board without analog input must report 0 whatever that byte holds.
    const std::uint32_t fifo = e.ai_channels != 0 ? (image[0] & 0xFFu) * 1024u : 0u;
    EXPECT_EQ(info.analog_in.fifo_size, fifo);
    for (std::uint8_t b : info.pxi_routing) EXPECT_EQ(b, 0);
    const CvSubsystemInfo zero{};
    EXPECT_EQ(std::memcmp(&info.spare, &zero, sizeof zero), 0);
  }
}

TEST_F(ModelExports, DescriptionAcquiresReadsAndReleasesTheBoardLevel) {
  CvAdapterInfo info{};
  ASSERT_EQ(__CvGetAdapterInfo(3, &info), 0);
  // One description costs a fixed sequence: open, acquire (1415), two reads (514 and 613), release
  // (1416), close. A new request in the call has to be added here, and the log indices below shift
  // with it.
  EXPECT_EQ(RequestCodes(), (std::vector<int>{kOpen, 1415, 514, 613, 1416, kClose}));
  const auto log = cv::emu::request_log();
  EXPECT_EQ(log[1].kind, static_cast<std::uint32_t>(BoardLevel));
  EXPECT_EQ(log[1].board, 3u);
  EXPECT_EQ(log[3].words[0], 256u);  // the whole record's worth of EEPROM

  cv::emu::clear_request_log();
  // These three refusals leave just two opens in the log, so one of them returns before any
  // request. Neither open is followed by an acquire or a close.
  EXPECT_EQ(__CvGetAdapterInfo(0, nullptr), CvBadArgument);
  EXPECT_EQ(__CvGetAdapterInfo(8, &info), CvBadArgument);  // no such board
  EXPECT_EQ(__CvGetAdapterInfo(-1, &info), CvBadArgument);
  EXPECT_EQ(RequestCodes(), (std::vector<int>{kOpen, kOpen}));
}

TEST_F(ModelExports, AFailedRequestReleasesAndLeavesTheRecordAsItWas) {
  // Each of the two reads fails once in turn. The failure at 613 comes after 514 has already
  // succeeded, which is the case where a half-filled record could slip out.
  for (int failing : {514, 613}) {
    cv::emu::clear_request_log();
    cv::emu::inject_fault(failing, -250, 1);
    CvAdapterInfo info;
    std::memset(&info, 0xCC, sizeof info);
    EXPECT_EQ(__CvGetAdapterInfo(0, &info), -250) << failing;
    // Release and close must be the last two requests even when a read failed in between, or the
    // board level would stay reserved.
    EXPECT_EQ(RequestCodes().back(), kClose) << failing;
    EXPECT_EQ(RequestCodes()[RequestCodes().size() - 2], 1416) << failing;
    // The fill pattern is still there, so the caller's record is written only once both reads have
    // succeeded.
    EXPECT_EQ(info.model_id, 0xCCCCCCCCu) << failing;
  }
}

TEST_F(ModelExports, AModelOutsideTheTableIsRefusedAfterTheRelease) {
  cv::test::WireTap tap;
  // Only code 514 gets a made-up answer. Its two subsystem id bytes, low byte first, form 0x0050,
  // which lies below 257, the first id of the table.
  tap.answer([](int code, std::uint32_t* w, int) -> std::optional<int> {
    if (code != 514) return std::nullopt;
    auto* bytes = reinterpret_cast<std::uint8_t*>(w);
    bytes[cv::kPciSubsystemId] = 0x50;  // model id 0x050
    bytes[cv::kPciSubsystemId + 1] = 0;
    return 0;
  });
  CvAdapterInfo info{};
  info.model_id = 77;
  EXPECT_EQ(__CvGetAdapterInfo(0, &info), CvBadArgument);
  EXPECT_EQ(info.model_id, 77u);
  // The last request the tap saw is the release, so an unknown model is turned down only after the
  // board level has been given back.
  EXPECT_EQ(tap.sent().back().code, 1416);

  const int h = CvAcquireSubsystem(0, BoardLevel, 1);
  // The pointer starts at a real row so that the null below is seen to be written by the call. An
  // unknown model clears the pointer, whereas a failed request, in the next test, leaves it alone.
  const CvModelCaps* caps = _CvGetCapsPtr(0x111);
  EXPECT_EQ(_CvGetCapsPtrA(h, &caps), CvBadArgument);
  EXPECT_EQ(caps, nullptr);
  tap.forward();
  EXPECT_EQ(CvAcquireSubsystem(h, BoardLevel, 0), 0);
}

TEST_F(ModelExports, CapsPointersComeFromTheTable) {
  // 256 and 655 are the neighbours of the table's first and last ids, 257 and 654.
  EXPECT_EQ(_CvGetCapsPtr(256), nullptr);
  EXPECT_EQ(_CvGetCapsPtr(655), nullptr);
  ASSERT_NE(_CvGetCapsPtr(0x24E), nullptr);
  EXPECT_STREQ(_CvGetCapsPtr(0x24E)->name, "DIZE-AO-8/16");
  // 0x24E is 590, so its row lies 333 places after the first. Code may therefore index the table
  // by id - 257.
  EXPECT_EQ(_CvGetCapsPtr(257) + (0x24E - 257), _CvGetCapsPtr(0x24E));  // one row per id, in order

  const int h = CvAcquireSubsystem(6, BoardLevel, 1);
  const CvModelCaps* caps = nullptr;
  EXPECT_EQ(_CvGetCapsPtrA(h, &caps), 0);
  EXPECT_EQ(caps, _CvGetCapsPtr(0x24E));
  cv::emu::clear_request_log();
  // The null pointer is refused before the handle is used: the log was cleared just above and
  // stays empty.
  EXPECT_EQ(_CvGetCapsPtrA(h, nullptr), CvBadArgument);
  EXPECT_TRUE(cv::emu::request_log().empty());
  cv::emu::inject_fault(514, -251, 1);
  caps = _CvGetCapsPtr(0x111);
  EXPECT_EQ(_CvGetCapsPtrA(h, &caps), -251);
  EXPECT_EQ(caps, _CvGetCapsPtr(0x111));  // untouched
  EXPECT_EQ(CvAcquireSubsystem(h, BoardLevel, 0), 0);

  // The arguments are model id, subsystem selector and field. Field 1 is the bit count, field 3
  // the last channel number and field 4 the number of channels; a kind without a token reads 0.
  EXPECT_EQ(_CvParseCaps(0x14E, 2, 4), 8);   // AO count
  EXPECT_EQ(_CvParseCaps(0x14E, 2, 1), 16);  // AO bits
  EXPECT_EQ(_CvParseCaps(0x14E, 1, 4), 0);   // no AI token
  EXPECT_EQ(_CvParseCaps(0x111, 7, 3), 2);   // 7 reads the counters as 5 does
}

TEST_F(ModelExports, RawCodesBecomeVoltsInTheRangeTheModePicks) {
  struct Case {
    int board;
    std::uint32_t mode;
    std::uint16_t raw;
    double volts;
  };
  // A raw word is masked, XORed and then scaled over the range. For board 7 on -5..5, 0x4000 ^
  // 0x8000 = 0xC000, and 49152 / 65536 * 10 - 5 = 2.5. In these cases mode bit 0x2 picks a bipolar
  // range and 0x4 the 10 V one.
  const Case cases[] = {
      {7, 0x2 | 0x4, 0x0000, 0.0},            // 16-bit: 0x0000 is mid-scale of -10..10
      {7, 0x2 | 0x4, 0x8000, -10.0},
      {7, 0x2, 0x4000, 2.5},                  // -5..5
      {7, 0x0, 0x1234, 0.0},                  // unipolar: the placeholder 0..0 range wins the narrowest
      {0, 0x2 | 0x4, 0x0000, 0.0},            // 12 bits in the top of the word
      {0, 0x2 | 0x4, 0x000F, 0.0},            // the low bits are masked off
      {0, 0x0, 0xFFF0, 5.0 * 0x7FF0 / 65536}, // 0..5
      {4, 0x4, 0x0FFF, 10.0 * 0x07FF / 4096}, // first generation, 0..10: 0x0FFF ^ 0x0800
  };
  for (const Case& c : cases) {
    // 99 lies outside every range used here, so a result that was never written fails the
    // comparison.
    double volts = 99;
    EXPECT_EQ(CvAInRawToVolts(c.board, c.mode, &c.raw, &volts, 1), 0) << c.board << " " << c.raw;
    EXPECT_NEAR(volts, c.volts, 1e-6) << c.board << " mode " << c.mode << " raw " << c.raw;
  }
}

TEST_F(ModelExports, VoltsBecomeCodesClampedToTheConverter) {
  struct Case {
    int board;
    double volts;
    std::uint32_t code;
  };
  // The code is (volts + 10) times the codes per volt, limited to what the converter's bits can
  // hold. On board 0, 10 V gives 20 * 204 = 4080, while 11 V would give 4284 and is held at 4095.
  // On board 3, 12 V would give 72072 and becomes 65535. NAN takes the code of 0 V, 2040.
  const Case cases[] = {
      {0, 10.0, 4080},  {0, -10.0, 0},   {0, 0.0, 2040},   {0, 11.0, 4095},    {0, -11.0, 0},
      {0, NAN, 2040},   {3, 10.0, 65520}, {3, 0.0, 32760}, {3, 12.0, 65535},  {3, -1e30, 0},
      {2, 5.0, 0},  // no analog output
  };
  for (const Case& c : cases) {
    std::uint32_t code = 0xDEAD;
    EXPECT_EQ(CvAOutVoltsToRaw(c.board, 0, &c.volts, &code, 1), 0) << c.board << " " << c.volts;
    EXPECT_EQ(code, c.code) << c.board << " " << c.volts;
  }
}

TEST_F(ModelExports, ConversionsRefuseWhatTheyCannotConvertAndWriteNothing) {
  // The outputs start at 7, and the checks at the end find that value again: no refused or failed
  // call may store a partial result.
  const std::uint16_t raw[2] = {1, 2};
  double volts[2] = {7, 7};
  const double in[2] = {1, 2};
  std::uint32_t codes[2] = {7, 7};
  EXPECT_EQ(CvAInRawToVolts(0, 0, nullptr, volts, 2), CvBadArgument);
  EXPECT_EQ(CvAInRawToVolts(0, 0, raw, nullptr, 2), CvBadArgument);
  EXPECT_EQ(CvAInRawToVolts(0, 0, raw, volts, 0), CvBadArgument);
  EXPECT_EQ(CvAOutVoltsToRaw(0, 0, nullptr, codes, 2), CvBadArgument);
  EXPECT_EQ(CvAOutVoltsToRaw(0, 0, in, nullptr, 2), CvBadArgument);
  EXPECT_EQ(CvAOutVoltsToRaw(0, 0, in, codes, 0), CvBadArgument);
  // Null pointers and a zero count are refused before the board is asked for anything. The calls
  // after this line have valid arguments and depend on the board itself.
  EXPECT_TRUE(cv::emu::request_log().empty());
  EXPECT_EQ(CvAInRawToVolts(2, 0x2, raw, volts, 2), CvBadArgument);  // a digital board has no range
  EXPECT_EQ(CvAInRawToVolts(9, 0x2, raw, volts, 2), CvBadArgument);  // no such board
  EXPECT_EQ(CvAOutVoltsToRaw(9, 0, in, codes, 2), CvBadArgument);
  // An error from the driver comes back with its own number instead of being turned into
  // CvBadArgument.
  cv::emu::inject_fault(514, -252, 1);
  EXPECT_EQ(CvAInRawToVolts(0, 0x2, raw, volts, 2), -252);
  EXPECT_EQ(volts[0], 7.0);
  EXPECT_EQ(codes[0], 7u);
}

}  // namespace
