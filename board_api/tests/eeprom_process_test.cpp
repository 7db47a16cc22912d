// EEPROM words written through the board API in one process and read back in another.
#include <gtest/gtest.h>

#include "child_process.h"
#include "corvane/cv_lib.h"
#include "corvane/emulator_control.h"
#include "emulated_boards.h"

namespace {

constexpr const char* kPeerBoards = "0x111,0x14E";

class EepromAcrossProcesses : public test_support::EmulatedBoards {
 protected:
  EepromAcrossProcesses() : EmulatedBoards(kPeerBoards, test_support::EmulatorClock::Real) {}

  static std::uint16_t read_here(int board, std::uint32_t word) {
    const int h = CvAcquireSubsystem(board, BoardLevel, 1);
    std::uint16_t words[128] = {};
    std::uint32_t read = 0;
    EXPECT_EQ(_CvAdapterEepromRead(h, word + 1, words, &read), 0);
    EXPECT_EQ(read, word + 1);
    EXPECT_EQ(CvAcquireSubsystem(h, BoardLevel, 0), 0);
    return words[word];
  }
};

TEST_F(EepromAcrossProcesses, AWordWrittenByAnotherProcessIsReadHereAndTheOtherWayRound) {
  auto written = cv::test::run({CV_LIB_PEER, "eeprom-write", "1", "100", "0xBEEF"}, {{"CORVANE_BOARDS", kPeerBoards}});
  ASSERT_EQ(written.exit_code, 0) << written.out << written.err;
  EXPECT_EQ(written.out, "0\n");
  EXPECT_EQ(read_here(1, 100), 0xBEEF);
  EXPECT_EQ(read_here(0, 100), cv::emu::eeprom_image(0)[100]);  // the other board kept its own

  // Back the other way: all 256 words the record carries, the last one changed.
  const int h = CvAcquireSubsystem(1, BoardLevel, 1);
  std::vector<std::uint16_t> image = cv::emu::eeprom_image(1);
  image[255] = 0x5AA5;
  image[101] = 0x1234;
  ASSERT_EQ(_CvAdapterEepromWrite(h, image.data(), 256), 0);
  EXPECT_EQ(CvAcquireSubsystem(h, BoardLevel, 0), 0);
  EXPECT_EQ(cv::emu::eeprom_image(1)[255], 0x5AA5);
  auto read = cv::test::run({CV_LIB_PEER, "eeprom-read", "1", "101"}, {{"CORVANE_BOARDS", kPeerBoards}});
  EXPECT_EQ(read.exit_code, 0) << read.err;
  EXPECT_EQ(read.out, "0x1234\n");
}

}  // namespace
