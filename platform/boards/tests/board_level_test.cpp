// Board-level requests, calibration DACs and DSP registers.
#include <cstring>

#include "board_fixture.h"

namespace cv::test {
namespace {

// Adds a reader for the text replies, which come back as bytes laid over the standard record.
class BoardLevelTest : public BoardTest {
 protected:
  std::string text(std::uint32_t board, Request code) {
    IoRecord r;
    // The non-zero fill makes a missing terminator visible; a zeroed record would end the text by
    // itself.
    std::memset(&r, 0xAA, sizeof r);
    EXPECT_EQ(cv_io_devctl(channel(board, BoardLevel), static_cast<int>(code), &r, sizeof r), 0);
    const char* bytes = reinterpret_cast<const char*>(&r);
    // The bound stops the search at 40 bytes, so an unterminated reply gives n = 40 and fails the
    // next check.
    const std::size_t n = ::strnlen(bytes, 40);
    EXPECT_LT(n, 40u) << "not terminated within 40 bytes";
    return std::string(bytes, n);
  }
};

TEST_F(BoardLevelTest, TextsComeFromTheEepromFieldsAndAreAlwaysTerminated) {
  EXPECT_EQ(text(kMf12, Request::SerialNumber), cv::emu::board_serial(kMf12));
  EXPECT_EQ(text(kMf12, Request::ManufactureDate), "2022-06-14");
  EXPECT_EQ(text(kMf12, Request::CalibrationDate), "2024-02-09");
  // Fields filled to the last byte without a terminator stop at their own end.
  IoRecord w{};
  // 18 words are 36 bytes: two leading bytes, then fields of 10, 12 and 12 bytes with no
  // terminator between them. A reader that ignored field ends would run on into the next field.
  w.w[0] = w.w[1] = 18;
  std::memset(reinterpret_cast<std::uint8_t*>(&w) + kEepromDataByte, 'A', 36);
  ASSERT_EQ(cv_io_devctl(channel(kMf12, BoardLevel), static_cast<int>(Request::EepromWrite), &w, sizeof w), 0);
  EXPECT_EQ(text(kMf12, Request::SerialNumber), std::string(10, 'A'));  // bytes 2-11
  EXPECT_EQ(text(kMf12, Request::ManufactureDate), std::string(12, 'A'));
  EXPECT_EQ(text(kMf12, Request::CalibrationDate), std::string(12, 'A'));
}

TEST_F(BoardLevelTest, InterruptEnableAndEventWordsShowInTheBoardStatus) {
  EXPECT_EQ(ask(kMf12, BoardLevel, Request::BoardStatus, {}, 0), 0u);
  ASSERT_EQ(send(kMf12, BoardLevel, Request::EnableInterrupt, {1}), 0);
  ASSERT_EQ(send(kMf12, BoardLevel, Request::SetBoardEvents1, {0x30}), 0);
  ASSERT_EQ(send(kMf12, BoardLevel, Request::SetBoardEvents2, {0x40}), 0);
  ASSERT_EQ(send(kMf12, AnalogIn, Request::AInSetCfg, {0x40}), 0);
  ASSERT_EQ(send(kMf12, AnalogIn, Request::AInEnableConv, {1}), 0);
  ASSERT_EQ(bare(kMf12, AnalogIn, Request::AInSwStartTrig), 0);
  // The comparison is exact, with no mask, so an unexpected extra status bit fails too.
  EXPECT_EQ(ask(kMf12, BoardLevel, Request::BoardStatus, {}, 0), status::kBoardInterrupts | status::kBoardAInRunning);
}

TEST_F(BoardLevelTest, CalibrationDacsPowerOnFromTheEepromAndTakeWrites) {
  // Words 21-52 carry two DACs each, the even one in the high byte, as the wizard stores them.
  std::vector<std::uint16_t> image = cv::emu::eeprom_image(kMf12);
  // Each DAC gets its own number as its value: word 26 (i = 5) holds 0x0A0B for DACs 10 and 11. A
  // swapped byte or shifted word is then easy to see.
  for (std::uint16_t i = 0; i < 32; ++i) image[21 + i] = static_cast<std::uint16_t>((2 * i) << 8 | (2 * i + 1));
  // DACs 0 and 1 get distinct values, since 0 and 1 say little about whether the load happened.
  image[21] = 0xAABB;
  IoRecord w{};
  // 53 words reach from word 0 to word 52, the last DAC pair. Words 0 to 20 are written back as
  // they were read.
  w.w[0] = w.w[1] = 53;  // written from word 0
  std::memcpy(reinterpret_cast<std::uint8_t*>(&w) + kEepromDataByte, image.data(), 53 * sizeof image[0]);
  ASSERT_EQ(cv_io_devctl(channel(kMf12, BoardLevel), static_cast<int>(Request::EepromWrite), &w, sizeof w), 0);
  // The DACs load from the EEPROM at power-on, so the write above has to come before this restart.
  UseBoards(kBoards);  // the next power-on
  std::array<std::uint8_t, 64> dacs = *cv::emu::calibration_dacs(kMf12);
  EXPECT_EQ(dacs[0], 0xAA);
  EXPECT_EQ(dacs[1], 0xBB);
  for (std::size_t i = 2; i < dacs.size(); ++i) EXPECT_EQ(dacs[i], i) << i;
  // The word packs 2 from bit 13, the strobe bit 0x1000, 3 from bit 8 and the value in the low
  // byte. It addresses DAC 2 * 8 + 3 = 19.
  ASSERT_EQ(send(kMf12, CalDiag, Request::CalDacWrite, {2u << 13 | 0x1000 | 3u << 8 | 0x5A}), 0);
  dacs[2 * 8 + 3] = 0x5A;
  EXPECT_EQ(*cv::emu::calibration_dacs(kMf12), dacs);
  EXPECT_EQ(send(kMf12, CalDiag, Request::CalDacWrite, {0x0312}), kDrvBadArgument);   // no DAC strobe bit
  EXPECT_EQ(send(kMf12, CalDiag, Request::CalDacWrite, {0x11000}), kDrvBadArgument);  // above 16 bits
  // The refused writes must leave the 64 values as they were.
  EXPECT_EQ(*cv::emu::calibration_dacs(kMf12), dacs);
}

TEST_F(BoardLevelTest, DspRegistersAre24BitWithTheFirmwareWordsReadOnly) {
  struct Case {
    std::uint32_t board, firmware_family;
  } cases[] = {{kMf12, 0x400000}, {kDio, 0x200000}, {kAo32, 0x100000}, {kFirstGen, 0}, {kPxiDio, 0x200000}};
  for (const Case& c : cases) {
    // The top hex digit of the 24-bit word 0 tells the firmware family; the first-generation board
    // reads 0 there.
    EXPECT_EQ(ask(c.board, BoardLevel, Request::DspRegRead, {0}, 1) & 0xF00000, c.firmware_family) << c.board;
  }
  // 0xFFFFFF is the highest address. The value loses its top byte, so 0x12345678 reads back as
  // 0x345678.
  ASSERT_EQ(send(kDio, DSPCounter, Request::DspRegWrite, {0xFFFFFF, 0x12345678}), 0);
  EXPECT_EQ(ask(kDio, DSPCounter, Request::DspRegRead, {0xFFFFFF}, 1), 0x345678u);
  EXPECT_EQ(ask(kDio, DSPCounter, Request::DspRegRead, {0x10E100}, 1), 0u);  // never written
  EXPECT_EQ(send(kDio, DSPCounter, Request::DspRegWrite, {0x1000000, 1}), kDrvBadArgument);
  EXPECT_EQ(send(kDio, DSPCounter, Request::DspRegRead, {0xFFFFFFFF}), kDrvBadArgument);
  const std::uint32_t firmware = ask(kDio, DSPCounter, Request::DspRegRead, {0}, 1);
  // Writing a firmware word succeeds but changes nothing, so the test compares the value before
  // and after rather than expecting an error.
  ASSERT_EQ(send(kDio, DSPCounter, Request::DspRegWrite, {0, 7}), 0);
  EXPECT_EQ(ask(kDio, DSPCounter, Request::DspRegRead, {0}, 1), firmware);
  ASSERT_TRUE(cv::emu::preset_dsp_register(kDio, 2, 0x4000));
  EXPECT_EQ(ask(kDio, DSPCounter, Request::DspRegRead, {2}, 1), 0x4000u);
  // 1 << 24 is the first address past the range; the emulator's accessor answers it with an empty
  // optional.
  EXPECT_EQ(cv::emu::dsp_register(kDio, 1 << 24), std::nullopt);
}

}  // namespace
}  // namespace cv::test
