// A fixture over emulated boards on the manual clock: the boards named, the request log and the
// faults cleared, and every adapter a test opens closed at its end.
#pragma once

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/corvane32.h"
#include "corvane/emulator_control.h"

namespace test_support {

class EmulatedBoards : public ::testing::Test {
 protected:
  void UseBoards(const char* boards) {
    cv::emu::configure_boards(boards);
    cv::emu::use_manual_clock(true);
    cv::emu::clear_request_log();
    cv::emu::clear_faults();
  }
  void TearDown() override {
    for (HANDLE a : adapters_) {
      DWORD error = 0;
      (void)_CvAdapterClose(a, &error);
    }
    cv::emu::clear_faults();
    cv::emu::use_manual_clock(false);
  }
  HANDLE Open(DWORD adapter) {
    HANDLE h = nullptr;
    DWORD error = 0;
    EXPECT_TRUE(_CvAdapterOpen(adapter, &error, &h)) << error;
    adapters_.push_back(h);
    return h;
  }
  static std::vector<cv::emu::LoggedRequest> Requests(int code) {
    std::vector<cv::emu::LoggedRequest> out;
    for (const auto& r : cv::emu::request_log())
      if (r.code == code) out.push_back(r);
    return out;
  }
  static bool Held(int board, std::uint32_t kind) {
    return cv::emu::reservation(board, kind).holder != cv::emu::Holder::None;
  }

  std::vector<HANDLE> adapters_;
};

}  // namespace test_support
