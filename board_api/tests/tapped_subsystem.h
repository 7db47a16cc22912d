// Tests of what the board API's exports send: one subsystem of board 0 acquired for each test,
// every request it sends caught by the wire tap (and answered by the test where it says so),
// the driver answering again and the subsystem given back when the test ends.
#pragma once

#include <cstdint>

#include "corvane/cv_lib.h"
#include "emulated_boards.h"
#include "wire_tap.h"

namespace cv::test {

class TappedSubsystem : public test_support::EmulatedBoards {
 protected:
  TappedSubsystem(const char* boards, std::uint32_t kind)
      : EmulatedBoards(boards, test_support::EmulatorClock::Real), kind_(kind) {}

  void SetUp() override {
    EmulatedBoards::SetUp();
    handle_ = open(0, kind_);
    tap_.clear();
  }
  void TearDown() override {
    tap_.forward();
    EmulatedBoards::TearDown();
  }

  WireTap tap_;
  int handle_ = 0;

 private:
  std::uint32_t kind_;
};

}  // namespace cv::test
