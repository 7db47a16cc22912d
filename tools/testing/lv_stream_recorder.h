// Stream files as the LabVIEW function library's stream workers record them: the built library
// loaded by name over emulated boards on the emulator's manual clock, so every block is known
// before it is converted.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/emulator_control.h"
#include "lv_host.h"

namespace tools::test {

class StreamRecorder : public cvlv::test::BoardsTest {
 protected:
  void TearDown() override {
    cv::emu::use_manual_clock(false);
    cvlv::test::BoardsTest::TearDown();
  }

  // Digital-I/O board 0x14B, `lines` clocked input lines at 11,000 scans a second; each frame
  // of `scansPerFrame` scans shows the words of its entry in `frames`.
  void RecordDigitalStream(const std::filesystem::path& file, const std::vector<std::vector<std::uint16_t>>& frames,
                           std::size_t lines, std::uint64_t scansPerFrame) {
    Load("0x14B");
    cv::emu::use_manual_clock(true);
    ASSERT_TRUE(cv::emu::set_digital_loopback(0, false));
    std::vector<std::uint32_t> flags(256, 0);
    for (std::size_t l = 0; l < lines; ++l) flags[l] = 1;
    std::int32_t handle = -7, values = -7, perFrame = -7, count = -7;
    ASSERT_EQ(LV_FN(*library_, CVDIOConfig)(1, 0, 16, flags.data(), 1, &handle, &values, &perFrame, &count), 0);
    const auto show = [&](const std::vector<std::uint16_t>& words) {
      for (std::size_t l = 0; l < lines; ++l) ASSERT_TRUE(cv::emu::set_digital_input(0, static_cast<int>(l), words[l]));
    };
    show(frames.at(0));
    cvlv::test::PStr path = cvlv::test::PStr::From(file.string());
    float actual = 0;
    const auto started = cv::emu::clock_now();
    ASSERT_EQ(LV_FN(*library_, CVDIOStart)(static_cast<std::uint32_t>(handle), -1.0, 0, 50000.0f, path.data(), 0, 1, 1,
                                           0, &actual, 0, 0),
              0);
    ASSERT_TRUE(cvlv::test::WaitUntil([] { return cv::emu::waiting_threads(0) >= 1; }));
    // 50 kHz asks for divisor 999 on the board's 11 MHz base: 11,000 scans a second.
    for (std::size_t f = 0; f < frames.size(); ++f) {
      const std::chrono::nanoseconds due(((f + 1) * scansPerFrame * 1000 * 1'000'000'000ull + 10'999'999) / 11'000'000);
      if (due > cv::emu::clock_now() - started) cv::emu::advance_clock(due - (cv::emu::clock_now() - started));
      if (f + 1 < frames.size()) show(frames[f + 1]);
      ASSERT_TRUE(cvlv::test::WaitUntil([&] {
        std::int32_t blocks = -1, done = -1;
        LV_FN(*library_, CVDIStream)(static_cast<std::uint32_t>(handle), &blocks, &done);
        return blocks == static_cast<std::int32_t>(f + 1);
      })) << f;
    }
    ASSERT_EQ(LV_FN(*library_, CVDIOClear)(&handle, 0), 0);
  }

  // Multifunction board 0x111 (12-bit codes of the second generation), channels 0 to 3 at
  // +-10 V and gain 1, `blocks` blocks of 256 scans at 10,000 scans a second.
  void RecordAnalogStream(const std::filesystem::path& file, std::uint64_t blocks) {
    Load("0x111");
    cv::emu::use_manual_clock(true);
    cvlv::test::GuardedArray<std::int32_t> gains(16, 0, -99), flags(16, 0, -99);
    for (std::size_t c = 0; c < 4; ++c) flags[c] = 1;
    std::int32_t handle = -7, count = -7;
    ASSERT_EQ(LV_FN(*library_, CVAIConfig)(1, 32768, 0, &handle, &count, 3, gains.data(), 0, flags.data(), 0, 16), 0);
    cvlv::test::PStr path = cvlv::test::PStr::From(file.string());
    const auto task = static_cast<std::uint32_t>(handle);
    ASSERT_EQ(LV_FN(*library_, CVAIStreamInit)(task, 0, path.data()), 0);
    float rate = 40000.0f;
    ASSERT_EQ(LV_FN(*library_, CVAIStart)(task, 0, 1, 0, &rate, 4, 0.0f), 0);
    std::int32_t done = -1, scans = -1;
    ASSERT_EQ(LV_FN(*library_, CVAIStream)(task, &done, &scans), 0);
    ASSERT_TRUE(cvlv::test::WaitUntil([] { return cv::emu::waiting_threads(0) >= 1; }));
    for (std::uint64_t block = 1; block <= blocks; ++block) {
      cv::emu::advance_clock(std::chrono::nanoseconds(256 * 100'000));
      ASSERT_TRUE(cvlv::test::WaitUntil([&] {
        LV_FN(*library_, CVAIStream)(task, &done, &scans);
        return done == static_cast<std::int32_t>(block);
      })) << block;
    }
    ASSERT_EQ(LV_FN(*library_, CVAIClear)(&handle), 0);
  }
};

}  // namespace tools::test
