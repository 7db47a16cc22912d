// Measurements through the built driver on emulated boards: samples from the board reach the
// input ring masked and in order, the workers start in order and a failed start leaves nothing
// behind, and the measurement information follows the workers.
#include <cmath>

#include "driver_host.h"

namespace dlctest {
namespace {

using namespace std::chrono_literals;

class Measurement : public DriverHost {
 protected:
  // Takes `blocks` input blocks, advancing the board's clock one frame at a time and taking
  // the frame's blocks before the next: the board's ring drops the oldest scans when the driver
  // falls behind, so the clock never runs ahead of the worker.
  std::vector<std::vector<std::uint16_t>> Take(std::size_t blocks, std::uint32_t block,
                                               std::chrono::nanoseconds frame, std::size_t blocksPerFrame) {
    std::vector<std::vector<std::uint16_t>> out;
    // The analog-input worker starts its transfer on its own thread.
    if (!WaitUntil([] {
          for (const auto& r : cv::emu::request_log())
            if (r.code == 544) return true;
          return false;
        }))
      return out;
    while (out.size() < blocks) {
      cv::emu::advance_clock(frame);
      for (std::size_t i = 0; i < blocksPerFrame && out.size() < blocks; ++i) {
        if (!WaitUntil([&] { return Drv().GetInputBufStatus() == 1; })) return out;
        const std::uint16_t* at = Drv().GetInputBuf();
        out.emplace_back(at, at + block);
        EXPECT_EQ(Drv().AdvanceInputBuf(), 1);
      }
    }
    return out;
  }
  static bool Held(int board, std::uint32_t kind) {
    return cv::emu::reservation(board, kind).holder != cv::emu::Holder::None;
  }
};

TEST_F(Measurement, InputSamplesReachTheRingMaskedAndInOrder) {
  Init();
  SetInput({0, 1}, 200, 20000.0);
  ASSERT_EQ(Drv().TestStruct(), 1) << Error();
  cv::emu::clear_request_log();
  ASSERT_EQ(Drv().StartMeas(), 1) << Error();
  // 10000 scans a second in frames of 500: a frame is 50 ms and five blocks.
  const auto blocks = Take(12, 200, 50ms, 5);
  ASSERT_EQ(blocks.size(), 12u);
  const dlab::drv::MeasInfo* info = Drv().GetMeasInfoEx();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->state, 0x10000u);
  EXPECT_EQ(info->word, 10u);
  EXPECT_STREQ(info->text, "Running");
  ASSERT_EQ(Drv().StopMeas(), 1);
  EXPECT_EQ(Drv().GetMeasInfoEx()->state, 0u);
  EXPECT_STREQ(Drv().GetMeasInfoEx()->text, "");
  // The board's codes (value & 0xFFF) ^ 0x800, masked and XORed back: the value over the
  // +-5 V span in 4096 steps.
  int worst = 0;
  for (std::size_t b = 0; b < blocks.size(); ++b)
    for (std::size_t i = 0; i < 200; ++i) {
      const std::uint64_t scan = b * 100 + i / 2;
      const double volts = cv::emu::analog_signal_volts(0, static_cast<int>(i % 2), scan);
      const double expected = std::clamp(std::nearbyint((volts + 5.0) / 10.0 * 4096.0), 0.0, 4095.0);
      worst = std::max(worst, std::abs(int(blocks[b][i]) - int(expected)));
    }
  EXPECT_LE(worst, 1);
  EXPECT_FALSE(Held(0, 1)) << "the analog input is released at the stop";
}

TEST_F(Measurement, AFailedWorkerShowsAsStopped) {
  Init();
  SetInput({0}, 100, 20000.0);
  ASSERT_EQ(Drv().TestStruct(), 1);
  cv::emu::inject_fault(544, -7, 1);  // the buffered input's start
  // The worker's message box, which a host without windows gets on standard error, names the
  // call and the code it wrote.
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(Drv().StartMeas(), 1);
  ASSERT_TRUE(WaitUntil([&] { return Drv().GetMeasInfoEx()->state == 0x100000; }));
  EXPECT_STREQ(Drv().GetMeasInfoEx()->text, "Stopped");
  EXPECT_EQ(Drv().StopMeas(), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "dlcorvane (error): _CvAInAsyncStart failed with unknown error\n");
  EXPECT_FALSE(Held(0, 1));
}

TEST_F(Measurement, ADriverStopEndsARunThatIsNotGapFree) {
  Init();
  SetInput({0}, 100, 20000.0);
  ASSERT_EQ(Drv().TestStruct(), 1);
  cv::emu::clear_request_log();
  ASSERT_EQ(Drv().StartMeas(), 1);
  ASSERT_TRUE(WaitUntil([] {
    for (const auto& r : cv::emu::request_log())
      if (r.code == 544) return true;
    return false;
  }));
  cv::emu::raise_user_events(0, 1, 0x10000 | 0x20);
  ASSERT_TRUE(WaitUntil([&] { return Drv().GetMeasInfoEx()->state == 0x100000; }));
  EXPECT_STREQ(Drv().GetMeasInfoEx()->text, "Stopped");
  EXPECT_EQ(Drv().StopMeas(), 1);
  EXPECT_FALSE(Held(0, 1));
}

TEST_F(Measurement, AFailedStartLeavesNothingBehind) {
  Init();
  S().Put<std::uint32_t>(drv::kDiEnable, 1);
  S().Put<std::uint32_t>(drv::kCountersHostMode, 1);
  S().Put<std::uint16_t>(drv::kCounterModes, 1);
  S().Put<std::uint32_t>(drv::kAoChannelSet, 1);
  S().Put<std::uint32_t>(drv::kAoBlock, 4096);
  SetInput({0}, 100, 20000.0);
  ASSERT_EQ(Drv().SetAnalogOutputBufferMode(0, 1024, 0), 1);  // smaller than one output block
  ASSERT_EQ(Drv().TestStruct(), 1);
  EXPECT_EQ(Drv().StartMeas(), 0);
  EXPECT_EQ(Error(), 15);
  EXPECT_EQ(Drv().GetMeasInfoEx()->state, 0u) << "no worker is left";
  for (std::uint32_t kind : {1u, 2u, 3u, 5u}) EXPECT_FALSE(Held(0, kind)) << kind;
  // The adapter was given back: another start opens it again.
  S().Put<std::uint32_t>(drv::kAoChannelSet, 0);
  ClearError();
  ASSERT_EQ(Drv().StartMeas(), 1) << Error();
  ASSERT_TRUE(WaitUntil([&] { return Held(0, 3) && Held(0, 5); }));
  ASSERT_EQ(Drv().StopMeas(), 1);
  EXPECT_FALSE(Held(0, 3));
  EXPECT_FALSE(Held(0, 5));
}

TEST_F(Measurement, AnAdapterThatCannotBeOpenedIsAHardwareConflict) {
  Init();
  SetInput({0}, 100, 20000.0);
  ASSERT_EQ(Drv().TestStruct(), 1);
  cv::emu::inject_fault(1450, -16, 1);  // the adapter claim
  EXPECT_EQ(Drv().StartMeas(), 0);
  EXPECT_EQ(Error(), 15);
  ClearError();
  ASSERT_EQ(Drv().StartMeas(), 1) << Error();
  ASSERT_EQ(Drv().StopMeas(), 1);
}

TEST_F(Measurement, KillDeviceWhileRunningStopsFirst) {
  Init();
  SetInput({0}, 100, 20000.0);
  ASSERT_EQ(Drv().TestStruct(), 1);
  ASSERT_EQ(Drv().StartMeas(), 1);
  ASSERT_TRUE(WaitUntil([] { return Held(0, 1); }));
  EXPECT_EQ(Drv().KillDevice(), 1);
  EXPECT_FALSE(Held(0, 1));
  EXPECT_EQ(Drv().TestStruct(), 0) << "the forms are gone";
}

}  // namespace
}  // namespace dlctest
