// Tests of the emulated boards' registers: a known board set, the manual clock, and a channel
// per subsystem opened on demand.
#pragma once

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>

#include <gtest/gtest.h>

#include "corvane/cv_lvrt.h"
#include "corvane/emulator_control.h"
#include "emulated_boards.h"
#include "scratch_state.h"

namespace cv::test {

using namespace std::chrono_literals;

class BoardTest : public test_support::EmulatedBoards {
 protected:
  BoardTest() : EmulatedBoards(kBoards) {}
  // Board 0 CV2 multifunction 12-bit, 1 first generation 12-bit, 2 CV2 multifunction 16-bit,
  // 3 digital (8 banks), 4 analog output 32 channels, 5 analog output 96 channels, 6 the PXI
  // digital board.
  static constexpr const char* kBoards = "0x111,0x101,0x121,0x14C,0x152,0x154,0x24B";
  enum : std::uint32_t { kMf12, kFirstGen, kMf16, kDio, kAo32, kAo96, kPxiDio };

  void SetUp() override {
    empty_scratch_state_dir();
    if (HasFatalFailure()) return;
    EmulatedBoards::SetUp();
  }
  void TearDown() override {
    for (auto& [key, ctx] : contexts_) (void)cv_io_close(ctx.get());
    EmulatedBoards::TearDown();
  }

  CvIoContext* channel(std::uint32_t board, std::uint32_t kind) {
    auto& ctx = contexts_[{board, kind}];
    if (!ctx) {
      ctx = std::make_unique<CvIoContext>(CvIoContext{kind, board});
      EXPECT_EQ(cv_io_open(ctx.get()), 0);
    }
    return ctx.get();
  }
  // A request with the standard record, words from w0; the record comes back in `r`.
  int send(std::uint32_t board, std::uint32_t kind, Request code, std::initializer_list<std::uint32_t> words,
           IoRecord* out = nullptr) {
    IoRecord r{};
    std::size_t i = 0;
    for (std::uint32_t w : words) r.w[i++] = w;
    const int rc = cv_io_devctl(channel(board, kind), static_cast<int>(code), &r, sizeof r);
    if (out != nullptr) *out = r;
    return rc;
  }
  // The output word `index` of a request, after asserting that it succeeded.
  std::uint32_t ask(std::uint32_t board, std::uint32_t kind, Request code, std::initializer_list<std::uint32_t> words,
                    std::size_t index) {
    IoRecord r{};
    EXPECT_EQ(send(board, kind, code, words, &r), 0) << static_cast<int>(code);
    return r.w[index];
  }
  int bare(std::uint32_t board, std::uint32_t kind, Request code) {
    return cv_io_devctl(channel(board, kind), static_cast<int>(code), nullptr, 0);
  }

 private:
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::unique_ptr<CvIoContext>> contexts_;
};

}  // namespace cv::test
