// The workers in process on emulated boards: the analog-input geometry and board words, the slow
// run's immediate updates, the 32-channel output board's rate limit, the counters' words.
#include <algorithm>
#include <chrono>

#include <gtest/gtest.h>

#include "corvane/corvane32.h"
#include "emulated_boards.h"
#include "vcl/Notifier.h"
#include "wait_until.h"
#include "workers/TAnalogInput.h"
#include "workers/TAnalogOutput.h"
#include "workers/TDigitalWorkers.h"

namespace dlcorvane {
namespace {

using test_support::WaitUntil;

struct GeometryCase {
  std::uint32_t rate, channels, clocks, triggers;
  AnalogInputGeometry expected;
};

TEST(AnalogInputGeometry, ByRateChannelsAndClocks) {
  const GeometryCase cases[] = {
      {200000, 16, 0xC8, 0, {164, 625, 13, false, 1000}},
      {1000, 1, 0xC8, 0, {32999, 50, 163, true, 10}},
      {200000, 16, 0x88, 0, {164, 625, 13, true, 10}},      // external channel-list clock: no time-out known
      {200000, 16, 0xD0, 0, {164, 625, 13, true, 10}},      // external conversion clock
      {200000, 16, 0xC8, 0x800, {164, 625, 13, true, 10}},  // a start trigger
      {2000000, 1, 0xC8, 0, {26, 100000, 8, false, 1000}},  // the divider's floor
      {10, 1, 0xC8, 0, {3299999, 1, 8192, true, 10}},
  };
  for (const GeometryCase& c : cases) {
    const AnalogInputGeometry g = ComputeAnalogInputGeometry(c.rate, c.channels, c.clocks, c.triggers);
    EXPECT_EQ(g.divider, c.expected.divider) << c.rate;
    EXPECT_EQ(g.scansPerFrame, c.expected.scansPerFrame) << c.rate;
    EXPECT_EQ(g.frames, c.expected.frames) << c.rate;
    EXPECT_EQ(g.slow, c.expected.slow) << c.rate;
    EXPECT_EQ(g.waitMs, c.expected.waitMs) << c.rate;
  }
}

class Workers : public test_support::EmulatedBoards {
 protected:
  void SetUp() override { UseBoards("0x121,0x152"); }
};

TEST_F(Workers, AnalogInputAt200kHzOn16ChannelsRegistersItsFrames) {
  TAnalogInput ai(Open(0));
  ai.rate = 200000;
  ai.channelCount = 16;
  for (std::uint32_t c = 0; c < 16; ++c) ai.channelList[c] = c;
  ai.mode = 0;
  ai.type = 2;
  ai.clockCodes = 0xC8;
  ai.Start();
  ASSERT_TRUE(WaitUntil([] { return !Requests(544).empty(); }));
  // The client buffer lent to the driver: scan size, scans per frame, frames.
  const auto lent = Requests(1453);
  ASSERT_EQ(lent.size(), 1u);
  EXPECT_EQ(lent[0].words[0], 16u);
  EXPECT_EQ(lent[0].words[1], 625u);
  EXPECT_EQ(lent[0].words[2], 13u);
  const auto init = Requests(542);
  ASSERT_EQ(init.size(), 1u);
  EXPECT_EQ(init[0].words[1], 0xC8u | 0x2 | 0x600) << "configuration";
  EXPECT_EQ(init[0].words[2], kAiEventMask);
  EXPECT_EQ(ai.Geometry().divider, 164u);
  ai.SignalStop();
}

TEST_F(Workers, ASlowRunUpdatesAtEachTimeOut) {
  TAnalogInput ai(Open(0));
  ai.rate = 1000;
  ai.channelCount = 1;
  ai.clockCodes = 0xC8;
  ai.Start();
  // Nothing comes on the manual clock: every 10 ms wait ends in an immediate update.
  ASSERT_TRUE(WaitUntil([] { return Requests(535).size() >= 3; }));
  EXPECT_FALSE(ai.MarkedTerminated());
  ai.SignalStop();
}

TEST_F(Workers, The32ChannelBoardsRateLimit) {
  vcl::RecordingNotifier notifier;
  TWrapperRing ring;  // outlives the worker that reads it
  TAnalogOutput ao(Open(1));
  ao.boardClass = 0x10;
  ao.singleValuesOnly = false;
  ao.channelCount = 8;
  ao.rate = 50000;
  ao.blockSize = 8 * 1024;
  ring.Reallocate(4 * 8 * 1024);
  ao.source = &ring;
  ao.Start();
  ASSERT_TRUE(WaitUntil([&] { return ao.MarkedTerminated(); }));
  const auto messages = notifier.Messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back().text, "Sampling rate for all the channels should be less than 360000Hz");
  EXPECT_EQ(cv::emu::reservation(1, 2).holder, cv::emu::Holder::None) << "the output is given back";
}

TEST_F(Workers, TwoChannelOutputReachesTheBoardInOrder) {
  TWrapperRing ring;  // outlives the worker that reads it
  TAnalogOutput ao(Open(0));
  ao.boardClass = 0x1;
  ao.singleValuesOnly = false;
  ao.channelCount = 2;
  ao.channelList[0] = 0;
  ao.channelList[1] = 1;
  ao.rate = 1000;
  ao.blockSize = 512;  // 256 scans a frame
  ring.Reallocate(4096);
  for (std::uint32_t i = 0; i < 4096; ++i) ring.Samples()[i] = static_cast<std::uint16_t>(i * 7 % 4096);
  for (int b = 0; b < 8; ++b) ring.AdvanceWrite(512);  // the host gave a whole ring
  ao.source = &ring;
  ao.Start();
  ASSERT_TRUE(WaitUntil([] { return !Requests(548).empty(); }));
  // A frame at a time, each refilled before the next is played: the worker's re-arm of its
  // events follows the refill, so the board never plays a frame being written.
  for (std::uint32_t frame = 1; frame <= 6; ++frame) {
    const std::size_t rearmed = Requests(532).size();
    cv::emu::advance_clock(std::chrono::milliseconds(256));
    ASSERT_TRUE(WaitUntil([&] { return Requests(532).size() > rearmed; })) << frame;
  }
  const std::vector<std::uint32_t> words = cv::emu::transfer_output(0, 2);
  ASSERT_GT(words.size(), 1024u + 256u);
  for (std::size_t k = 0; k < 1024; ++k) ASSERT_EQ(words[k], 0x800800u) << "the pre-filled frames, word " << k;
  for (std::size_t k = 1024; k < words.size(); ++k) {
    const std::size_t scan = k - 1024;
    const std::uint32_t expected = (ring.Samples()[2 * scan] & 0xFFFu) | ((ring.Samples()[2 * scan + 1] & 0xFFFu) << 12);
    ASSERT_EQ(words[k], expected) << "scan " << scan;
  }
  EXPECT_FALSE(ao.MarkedTerminated());
}

TEST_F(Workers, CountersAreConfiguredAndWrittenWithTheirCodes) {
  TCounter counter(Open(0));
  counter.modeCodes = {0x36, 0x34, 0};
  counter.clockCodes = {0x1, 0xC, 0};
  counter.gateCodes = {0x200, 0x80, 0};
  counter.Start();
  ASSERT_TRUE(WaitUntil([] { return !Requests(1112).empty(); }));
  EXPECT_EQ(Requests(1112)[0].words[0], 0x1u | 0xC | 0x200 | 0x80);
  counter.Write(1, 1000);
  const auto writes = Requests(1114);
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.back().words[0], (1000u << 8) | (1u << 6) | 0x34);
}

TEST_F(Workers, DigitalOutputPlaysTheRingOnItsTimerInOrder) {
  TWrapperRing ring;  // outlives the worker that reads it
  TDigitalOutput out(Open(0));
  ring.Reallocate(16);
  for (std::uint16_t i = 0; i < 16; ++i) ring.Samples()[i] = static_cast<std::uint16_t>(0x100 + i);
  ring.SetPositions(10, 0);  // the host gave a block of 10
  out.updateIntervalMs = 1;
  out.source = &ring;
  out.Start();
  ASSERT_TRUE(WaitUntil([&] { return Requests(1012).size() >= 10; }));
  // A few more ticks find nothing left to play.
  const std::uint64_t ticks = out.Ticks();
  ASSERT_TRUE(WaitUntil([&] { return out.Ticks() >= ticks + 3; }));
  EXPECT_EQ(ring.ReadPosition(), 10u);
  std::vector<std::uint32_t> played;
  for (const auto& r : Requests(1012)) played.push_back(r.words[0]);
  std::vector<std::uint32_t> expected;
  for (std::uint32_t i = 0; i < 10; ++i) expected.push_back(0x100 + i);
  EXPECT_EQ(played, expected) << "the block once, in order, and nothing past it";
  out.Write(0x42);
  EXPECT_EQ(out.LastValue(), 0x42u);
}

}  // namespace
}  // namespace dlcorvane
