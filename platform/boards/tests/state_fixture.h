// Tests that touch the state directory: it starts empty, with a known board set.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "corvane/cv_lvrt.h"
#include "corvane/emulator_control.h"
#include "emulated_boards.h"
#include "scratch_state.h"

namespace cv::test {

// The folder is emptied before the base's SetUp runs, so no EEPROM image of an earlier test is
// left for the boards to find.
class StateTest : public test_support::EmulatedBoards {
 protected:
  static constexpr const char* kBoards = "0x111,0x24B,0x14E";
  StateTest() : EmulatedBoards(kBoards, test_support::EmulatorClock::Real) {}

  void SetUp() override {
    empty_scratch_state_dir();
    // A fatal ASSERT leaves just the helper it stands in, so SetUp must stop here itself or go on
    // with a folder that was never emptied.
    if (HasFatalFailure()) return;
    dir_ = cv::emu::state_dir();
    EmulatedBoards::SetUp();
  }

  static int devctl(CvIoContext& ctx, cv::Request code, cv::IoRecord& r) {
    return cv_io_devctl(&ctx, static_cast<int>(code), &r, sizeof r);
  }
  static std::uint16_t record_word(const cv::IoRecord& r, std::size_t i) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&r) + cv::kEepromDataByte;
    // Low byte first: 0x34, 0x12 read as 0x1234.
    return static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  }

  std::string dir_;
};

}  // namespace cv::test
