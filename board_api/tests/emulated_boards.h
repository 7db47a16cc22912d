// Tests of the board API over the emulated boards: a known board set, the manual clock, and
// the handles a test acquires, released when it ends.
#pragma once

#include <vector>

#include <gtest/gtest.h>

#include "corvane/cv_lib.h"
#include "corvane/emulator_control.h"

namespace cv::test {

class EmulatedBoards : public ::testing::Test {
 protected:
  explicit EmulatedBoards(const char* boards) : boards_(boards) {}

  void SetUp() override {
    cv::emu::configure_boards(boards_);
    cv::emu::clear_faults();
    cv::emu::use_manual_clock(true);
  }
  void TearDown() override {
    for (int h : handles_) EXPECT_GE(CvAcquireSubsystem(h, 0, 0), 0);
    cv::emu::use_manual_clock(false);
  }

  int open(int board, std::uint32_t kind) {
    const int h = CvAcquireSubsystem(board, kind, 1);
    EXPECT_GT(h, 0);
    handles_.push_back(h);
    return h;
  }

 private:
  const char* boards_;
  std::vector<int> handles_;
};

}  // namespace cv::test
