/*
 * Checks how volts handed to the driver become codes at an emulated board's outputs. A test opens
 * a board, sets it up with AOutInit and puts waves; the worker then delivers a staging block,
 * either when the board raises its data event or, in continuous mode, unasked. Blocks are waited
 * for, since the worker runs beside the test, while raised errors are read at once from the host's
 * record. Single samples skip the blocks and are read back from the output codes.
 */
#include <gtest/gtest.h>

#include "driver_fixture.h"
#include "output_boards.h"
#include "wait_until.h"

namespace {

using AOutInitFn = void (*)(std::int32_t, std::int32_t, std::int32_t, std::int32_t);
using WaveFn = void (*)(std::int32_t, std::int32_t, const VeeContainer*);
using SampleFn = void (*)(std::int32_t, std::int32_t, double);
using UsageFn = std::int32_t (*)(std::int32_t, std::int32_t);

class BlockOutputTest : public ManualClockTest {
 protected:
  void Wave(std::int32_t h, std::int32_t channel, std::vector<double> volts) {
    // The container points into the moved-in values, so both last just as long as this call.
    const HostReals data(std::move(volts));
    Get<WaveFn>("PutAnalogWave")(h, channel, &data.c);
  }
  // The board asks for data (its data-ready event, as its FIFO interrupt would raise it); the
  // worker answers with the next staging block.
  static std::vector<std::uint32_t> NextBlock(int board) {
    // Earlier blocks are dropped, so the front one below was delivered after this point.
    cv::emu::clear_analog_output_blocks(board);
    EXPECT_TRUE(cv::emu::raise_user_events(board, 2, 0x20));
    const auto blocks = test_support::WaitFor([&] { return cv::emu::analog_output_blocks(board); },
                                              [](const auto& got) { return !got.empty(); });
    // A time-out gives an empty result, which fails the caller's comparison instead of calling
    // front() on nothing.
    if (blocks.empty()) return {};
    return blocks.front().words;
  }
};

// 12-bit codes: trunc((volts + 10) x 204.75).
constexpr std::uint32_t k12Bit1V = 2252, k12Bit2V = 2457, k12Bit3V = 2661, k12BitMinus1V = 1842, k12BitMid = 0x800;

TEST_F(BlockOutputTest, TwoChannelBoardPacksPairsWithMidScaleForAnEmptyChannel) {
  const std::int32_t h = Open(kMultifunction);
  Get<AOutInitFn>("AOutInit")(h, 1000, 0, 0);
  // With the log cleared here, the single 812 below must follow AOutInit, and the second wave must
  // not configure the board again.
  cv::emu::clear_request_log();
  Wave(h, 0, {1.0, 2.0, 3.0});
  Wave(h, 1, {-1.0});
  ASSERT_TRUE(Errors().empty());
  // Configuration word and divisor 11 MHz / 1000 - 1.
  ASSERT_EQ(Logged(812).size(), 1u);
  EXPECT_EQ(Logged(812)[0].words[0], 0x40000001u);
  EXPECT_EQ(Logged(813)[0].words[0], 10999u);
  // Channel 0 fills bits 0-11 and channel 1 bits 12-23. The block is as long as the longer wave,
  // so channel 1, with one point, is filled up with 0x800, close to 0 V; code 0 would mean -10 V.
  EXPECT_EQ(NextBlock(kMultifunction), (std::vector<std::uint32_t>{k12BitMinus1V << 12 | k12Bit1V,
                                                                  k12BitMid << 12 | k12Bit2V,
                                                                  k12BitMid << 12 | k12Bit3V}));
  // Volts beyond the range stay within their channel's 12 bits.
  Wave(h, 0, {12.0, -11.0});
  // Unlimited, 12 V would give 22 x 204.75 = 4504, a 13-bit number that would spill into channel
  // 1's half.
  EXPECT_EQ(NextBlock(kMultifunction),
            (std::vector<std::uint32_t>{k12BitMid << 12 | 0xFFF, k12BitMid << 12 | 0}));
  EXPECT_TRUE(Errors().empty());
}

TEST_F(BlockOutputTest, OutputBoardTakesTheChannelsRoundByRound) {
  const std::int32_t h = Open(kOutputBoard);
  Get<AOutInitFn>("AOutInit")(h, 1000, 0, 0);
  Wave(h, 3, {0.0, 1.0, 2.0});
  Wave(h, 7, {-1.0, -2.0});
  // 16-bit codes trunc((volts + 10) x 3276.75), the channel from bit 16.
  const std::uint32_t c3 = 3 << 16, c7 = 7 << 16;
  // The third round finds channel 3 alone, and channel 7 gets no filler, since a word names its
  // own channel. For -1 V the code is 9 x 3276.75 = 29490.75, cut to 29490.
  EXPECT_EQ(NextBlock(kOutputBoard),
            (std::vector<std::uint32_t>{c3 | 32767, c7 | 29490, c3 | 36044, c7 | 26214, c3 | 39321}));
  EXPECT_TRUE(Errors().empty());
}

// In continuous mode a short wave goes out at once, without waiting for the board.
TEST_F(BlockOutputTest, ContinuousModeFlushesAShortWave) {
  const std::int32_t h = Open(kOutputBoard);
  Get<AOutInitFn>("AOutInit")(h, 1000, 1, 0);
  cv::emu::clear_analog_output_blocks(kOutputBoard);
  cv::emu::clear_request_log();
  Wave(h, 0, std::vector<double>(10, 0.0));
  // NextBlock will not do here, as it raises the very event this mode must not need.
  const std::vector<cv::emu::OutputBlock> blocks = test_support::WaitFor(
      [] { return cv::emu::analog_output_blocks(kOutputBoard); }, [](const auto& got) { return !got.empty(); });
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].words, std::vector<std::uint32_t>(10, 32767));
  EXPECT_EQ(Logged(812)[0].words[0], 0x40002001u);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(BlockOutputTest, RingHoldsExactly65536PointsAndReportsItsUsage) {
  const std::int32_t h = Open(kMultifunction);
  Get<AOutInitFn>("AOutInit")(h, 1000, 0, 0);
  EXPECT_EQ(Get<UsageFn>("GetOutputBufferUsage")(h, 1), 0);
  Wave(h, 1, std::vector<double>(32768, 0.5));
  // The figures fit points x 100 / 131072, so a full ring of 65536 points reads 50, not 100.
  EXPECT_EQ(Get<UsageFn>("GetOutputBufferUsage")(h, 1), 25);
  Wave(h, 1, std::vector<double>(32768, 0.5));
  EXPECT_EQ(Get<UsageFn>("GetOutputBufferUsage")(h, 1), 50);
  ASSERT_TRUE(Errors().empty());
  Wave(h, 1, {0.5});
  EXPECT_EQ(Errors(), std::vector<std::int32_t>{2018});
  EXPECT_EQ(Get<UsageFn>("GetOutputBufferUsage")(h, 1), 50) << "nothing of the refused wave was kept";

  // With overwriting allowed the same wave is taken.
  vee::ClearRecord();
  // The error above stopped the measurement, so the board is set up again, now with the last
  // argument 1 to allow overwriting.
  Get<AOutInitFn>("AOutInit")(h, 1000, 0, 1);
  Wave(h, 0, std::vector<double>(65537, 0.5));
  EXPECT_TRUE(Errors().empty());
}

TEST_F(BlockOutputTest, SingleSamplesGoStraightToTheOutputs) {
  const std::int32_t mf = Open(kMultifunction), ao = Open(kOutputBoard);
  for (const std::int32_t h : {mf, ao}) Get<AOutInitFn>("AOutInit")(h, 1000, 0, 0);
  Get<SampleFn>("PutAnalogSample")(mf, 0, 10.0);
  // 10 V is the top code, 20 x 204.75 = 4095. Channel 1 has had no sample and stays at mid-scale;
  // its own sample must then leave channel 0 alone.
  EXPECT_EQ(cv::emu::analog_output_codes(kMultifunction), (std::vector<std::uint32_t>{4095, k12BitMid}));
  Get<SampleFn>("PutAnalogSample")(mf, 1, 1.0);
  EXPECT_EQ(cv::emu::analog_output_codes(kMultifunction), (std::vector<std::uint32_t>{4095, k12Bit1V}));
  Get<SampleFn>("PutAnalogSample")(ao, 5, 0.0);
  EXPECT_EQ(cv::emu::analog_output_codes(kOutputBoard)[5], 32767u);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(BlockOutputTest, BadInputGetsItsNumber) {
  const std::int32_t mf = Open(kMultifunction), ao = Open(kOutputBoard);
  // The element type is wrong here and the number of dimensions in `twoDimensions`, so each breaks
  // one rule.
  const HostArray integers({1, 2});
  std::int32_t sizes[2] = {2, 2};
  double values[4] = {};
  VeeContainer twoDimensions{kVeeReal, 2, sizes, 0, nullptr, 0, values};
  struct Case {
    const char* what;
    std::function<void()> call;
    std::int32_t error;
  };
  // A single sample beyond the range raises 2029, whereas a wave's volts are limited to it.
  const Case cases[] = {
      {"wave before the set-up", [&] { Wave(mf, 0, {0.0}); }, 2028},
      {"sample before the set-up", [&] { Get<SampleFn>("PutAnalogSample")(mf, 0, 0.0); }, 2013},
      {"rate 0", [&] { Get<AOutInitFn>("AOutInit")(mf, 0, 0, 0); }, 2010},
      {"rate above the board's", [&] { Get<AOutInitFn>("AOutInit")(mf, 100'000'000, 0, 0); }, 2010},
      {"channel 2 of two", [&] { Wave(mf, 2, {0.0}); }, 2028},
      {"channel 32 of an output board", [&] { Wave(ao, 32, {0.0}); }, 2028},
      {"sample on channel 2 of two", [&] { Get<SampleFn>("PutAnalogSample")(mf, 2, 0.0); }, 2028},
      {"-10.000001 V", [&] { Get<SampleFn>("PutAnalogSample")(mf, 0, -10.000001); }, 2029},
      {"10.5 V", [&] { Get<SampleFn>("PutAnalogSample")(ao, 0, 10.5); }, 2029},
      {"integers", [&] { Get<WaveFn>("PutAnalogWave")(mf, 0, &integers.c); }, 2031},
      {"two dimensions", [&] { Get<WaveFn>("PutAnalogWave")(mf, 0, &twoDimensions); }, 2031},
      {"no container", [&] { Get<WaveFn>("PutAnalogWave")(mf, 0, nullptr); }, 2031},
      {"usage of channel 5 of two", [&] { Get<UsageFn>("GetOutputBufferUsage")(mf, 5); }, 2028},
      {"unknown handle", [&] { Get<UsageFn>("GetOutputBufferUsage")(4711, 0); }, 2004},
  };
  bool setUp = false;
  for (const auto& c : cases) {
    // The first two run before any set-up; an error stops every measurement.
    if (setUp) {
      Get<AOutInitFn>("AOutInit")(mf, 1000, 0, 0);
      Get<AOutInitFn>("AOutInit")(ao, 1000, 0, 0);
    }
    // The second case sets the flag after its own check of it, so set-ups begin with the third.
    // The switch hangs on the label's text: reworded, no case would be set up.
    setUp = std::string_view(c.what).starts_with("sample before") || setUp;
    vee::ClearRecord();
    c.call();
    EXPECT_EQ(Errors(), std::vector<std::int32_t>{c.error}) << c.what;
  }
}

}  // namespace
