// What a process sees when it loads the library: the message when there is no board, once.
#include <gtest/gtest.h>

#include "child_process.h"

namespace {

TEST(Load, NoBoardIsReportedOnceAndBoardsAreListedSilently) {
  // An empty CORVANE_BOARDS gives a process without boards. The message goes to stderr alone and
  // the exit code stays 0, so the exit code does not tell a caller whether a board is there.
  auto none = cv::test::run({LIST_BOARDS}, {{"CORVANE_BOARDS", ""}});
  EXPECT_EQ(none.exit_code, 0);
  EXPECT_EQ(none.err, "No Corvane board detected!\n");
  EXPECT_EQ(none.out, "");

  // std::nullopt, unlike the empty string, yields the two default boards, and stderr must then
  // stay empty.
  auto defaults = cv::test::run({LIST_BOARDS}, {{"CORVANE_BOARDS", std::nullopt}});
  EXPECT_EQ(defaults.exit_code, 0);
  EXPECT_EQ(defaults.err, "");
  EXPECT_NE(defaults.out.find("0  0x111  PCI  serial 273001"), std::string::npos) << defaults.out;
  EXPECT_NE(defaults.out.find("1  0x24B  PXI  serial 587002"), std::string::npos) << defaults.out;
}

TEST(Load, TheSerialComesFromTheBoardsEeprom) {
  auto listed = cv::test::run({LIST_BOARDS}, {{"CORVANE_BOARDS", "0x14E:serial=424242"}});
  EXPECT_EQ(listed.err, "");
  EXPECT_NE(listed.out.find("0  0x14E  PCI  serial 424242"), std::string::npos) << listed.out;
}

TEST(Load, EachBoardIsListedWithItsDescription) {
  auto listed = cv::test::run({LIST_BOARDS}, {{"CORVANE_BOARDS", "0x111,0x24E"}});
  EXPECT_EQ(listed.exit_code, 0);
  // The first three texts come from 0x111 and the last three from 0x24E. Each is searched for in
  // the whole output, so its indentation and line end are pinned, but not the order or the board
  // it stands under.
  for (const char* line : {"       CV2-MF-16-250/12L, multifunction\n",
                           "       analog input    16 channels, 12 bits, 250000 Hz, ranges 0..5 0..10 -5..5 -10..10 V, "
                           "gains 1 10 100 1000, FIFO 4096 + 1024\n",
                           "       counter-timer   3 counters, 16 bits, 8000000 Hz\n",
                           "       DIZE-AO-8/16, analog output\n",
                           "       analog output   8 channels, 16 bits, 100000 Hz, ranges -10..10 V, gains 1, FIFO 2048 + 2\n",
                           "       digital input   1 port, 8 bits\n"}) {
    EXPECT_NE(listed.out.find(line), std::string::npos) << line << listed.out;
  }
}

}  // namespace
