// The one fixture over emulated boards: a known board set with the request log and the faults
// cleared, the emulator on the manual clock unless a fixture asks for the real one, and
// everything a test opens given back when it ends. The board API's two forms cannot share a
// translation unit: a test includes its form's header before this one and gets that form's
// helpers, subsystems opened through the C form (corvane/cv_lib.h, `open`) or adapters through
// the Windows form (corvane/corvane32.h, `Open`); a test of the emulator alone gets neither.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/cv_protocol.h"
#include "corvane/emulator_control.h"

namespace test_support {

enum class EmulatorClock { Manual, Real };

class EmulatedBoards : public ::testing::Test {
 protected:
  // Each test names its boards (UseBoards).
  explicit EmulatedBoards(EmulatorClock clock = EmulatorClock::Manual) : clock_(clock) {}
  // Each test starts on `boards`, a board set as CORVANE_BOARDS names it ("0x111,0x14B").
  explicit EmulatedBoards(const char* boards, EmulatorClock clock = EmulatorClock::Manual)
      : boards_(boards), clock_(clock) {}

  void SetUp() override {
    if (boards_ != nullptr) UseBoards(boards_);
  }
  void TearDown() override {
    while (!at_end_.empty()) {
      at_end_.back()();
      at_end_.pop_back();
    }
    cv::emu::clear_faults();
    if (clock_ == EmulatorClock::Manual) cv::emu::use_manual_clock(false);
  }

  // Replaces the board set; what was opened on the last one is dropped with it.
  void UseBoards(const char* boards) {
    cv::emu::configure_boards(boards);
    if (clock_ == EmulatorClock::Manual) cv::emu::use_manual_clock(true);
    cv::emu::clear_faults();
    cv::emu::clear_request_log();
  }

  // `close` runs when the test ends, after everything opened later.
  void AtEnd(std::function<void()> close) { at_end_.push_back(std::move(close)); }

  // The codes of the requests that reached the boards, in order.
  static std::vector<int> RequestCodes() {
    std::vector<int> codes;
    for (const auto& r : cv::emu::request_log()) codes.push_back(r.code);
    return codes;
  }
  // The requests of one code that reached the boards (of one board), in order.
  static std::vector<cv::emu::LoggedRequest> Requests(int code) {
    std::vector<cv::emu::LoggedRequest> out;
    for (const auto& r : cv::emu::request_log())
      if (r.code == code) out.push_back(r);
    return out;
  }
  static std::vector<cv::emu::LoggedRequest> Requests(int board, int code) {
    std::vector<cv::emu::LoggedRequest> out;
    for (const auto& r : Requests(code))
      if (r.board == static_cast<std::uint32_t>(board)) out.push_back(r);
    return out;
  }
  // How many requests of one code reached the boards.
  static int RequestCount(cv::Request code) { return static_cast<int>(Requests(static_cast<int>(code)).size()); }
  static bool Held(int board, std::uint32_t kind) {
    return cv::emu::reservation(board, kind).holder != cv::emu::Holder::None;
  }

#if defined(CV_LIB_API)
  // A subsystem acquired through the C form, given back when the test ends.
  int open(int board, std::uint32_t kind) {
    const int h = CvAcquireSubsystem(board, kind, 1);
    EXPECT_GT(h, 0);
    AtEnd([h] { EXPECT_GE(CvAcquireSubsystem(h, 0, 0), 0); });
    return h;
  }
#elif defined(CORVANE32_API)
  // Whether the close at the test's end is checked: not where the test replaced the board set
  // under the adapter, which the new set no longer knows.
  enum class Close { Unchecked, Checked };
  // An adapter opened through the Windows form, closed when the test ends.
  HANDLE Open(DWORD adapter, Close close = Close::Unchecked) {
    HANDLE h = nullptr;
    DWORD error = 0;
    EXPECT_TRUE(_CvAdapterOpen(adapter, &error, &h)) << error;
    AtEnd([h, close] {
      DWORD error = 0;
      const bool closed = _CvAdapterClose(h, &error);
      if (close == Close::Checked) {
        EXPECT_TRUE(closed) << error;
      }
    });
    return h;
  }
  // The driver opened through the Windows form, `boards` the number it reports; closed, and the
  // close checked, when the test ends.
  HANDLE OpenDriver(DWORD& boards) {
    HANDLE h = nullptr;
    DWORD error = 0;
    EXPECT_TRUE(CvDriverOpen(&h, &error, &boards)) << error;
    AtEnd([h] {
      DWORD error = 0;
      EXPECT_TRUE(CvDriverClose(h, &error)) << error;
    });
    return h;
  }
  // Writes words of a board's EEPROM from word 0, as another program would.
  static void StoreEeprom(int board, const std::vector<WORD>& words) {
    DWORD error = 0;
    HANDLE adapter = nullptr;
    ASSERT_TRUE(_CvAdapterOpen(static_cast<DWORD>(board), &error, &adapter)) << error;
    ASSERT_TRUE(_CvAdapterEepromWrite(adapter, &error, words.data(), static_cast<DWORD>(words.size()))) << error;
    ASSERT_TRUE(_CvAdapterClose(adapter, &error));
  }
#endif

 private:
  const char* boards_ = nullptr;
  EmulatorClock clock_;
  std::vector<std::function<void()>> at_end_;
};

}  // namespace test_support
