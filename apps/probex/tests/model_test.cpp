// The window's models: waves and output words, the acquisition's geometry, the scope trace and
// its trigger, the digital trace, the counters' words, pages and bar limits.
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "BoardTestModel.h"
#include "DigitalTrace.h"
#include "vcl/Format.h"

namespace probex {
namespace {

TEST(Geometry, ClockBitsDivisorAndFrameRules) {
  struct Case {
    std::uint32_t boardClass, rate, channels, width, fifo;
    AnalogInputGeometry expected;
  };
  const Case cases[] = {
      // Multiplexed: the conversion clock runs at rate x channels.
      {0x1, 50000, 4, 300, 1000, {0xC8, 164, 625, 8}},
      {0x4, 50000, 4, 300, 1000, {0xC8, 164, 625, 8}},
      {0x80, 50000, 4, 300, 1000, {0xC8, 164, 625, 8}},
      // Simultaneous and other classes: the scan clock runs at the rate.
      {0x2, 50000, 4, 300, 1000, {0x58, 659, 625, 8}},
      {0x8, 22000, 1, 300, 1000, {0x58, 1499, 1100, 8}},
      // At least twice the scope's width, at least half the FIFO.
      {0x1, 50000, 4, 400, 1000, {0xC8, 164, 800, 8}},
      {0x1, 50000, 4, 300, 4096, {0xC8, 164, 2048, 8}},
      {0x1, 1000, 64, 0, 0, {0xC8, 515, 1, 8}},
  };
  for (const Case& c : cases) {
    const AnalogInputGeometry g = ComputeAnalogInputGeometry(c.boardClass, c.rate, c.channels, c.width, c.fifo);
    EXPECT_EQ(g.clockBits, c.expected.clockBits) << c.boardClass << " " << c.rate;
    EXPECT_EQ(g.divisor, c.expected.divisor) << c.boardClass << " " << c.rate;
    EXPECT_EQ(g.scansPerFrame, c.expected.scansPerFrame) << c.boardClass << " " << c.rate;
    EXPECT_EQ(g.frames, 8u);
  }
  EXPECT_EQ(ChannelList(3, 2), (std::vector<std::uint32_t>{128, 129, 130}));
  EXPECT_EQ(ChannelList(100, 0).size(), 64u);
}

TEST(Waves, TablesAndTheTwoPackings) {
  const WaveTables t = BuildWaveTables();
  for (int i : {0, 1, 100, 255, 256, 511}) {
    const double a = 2.0 * std::numbers::pi / 512 * i;
    EXPECT_NEAR(t[0][i], std::sin(a), 1e-12);
    EXPECT_EQ(t[0][i + 512], t[0][i]) << "512 samples a period";
    EXPECT_NEAR(t[3][i], a / std::numbers::pi - 1.0, 1e-12);
  }
  EXPECT_EQ(t[1][10], 1.0);
  EXPECT_EQ(t[1][300], -1.0);
  EXPECT_NEAR(t[2][0], -1.0, 1e-12);
  EXPECT_NEAR(t[2][256], 1.0, 1e-12);
  EXPECT_NEAR(t[2][384], 0.0, 1e-12);

  const OutputScale twelve = OutputScaleFor(12);
  EXPECT_EQ(twelve.midScale, 2048);
  EXPECT_EQ(twelve.step, 102);
  EXPECT_EQ(OutputScaleFor(16).midScale, 32768);
  EXPECT_EQ(OutputScaleFor(16).step, 1638);

  // A 12-bit board, both amplitudes at 20, sine on both.
  const OutputBuffer words = FillOutputBuffer(t, 0x1, twelve, {20, Wave::Sine}, {20, Wave::Sine});
  for (int i = 0; i < kOutputWords; ++i) {
    const auto code = static_cast<std::uint32_t>(vcl::Round(2040.0 * t[0][i]) + 2048);
    ASSERT_EQ(words[i] & 0xFFF, code) << i;
    ASSERT_EQ(words[i] >> 12, code) << i;
  }
  // An analog-output board: pairs, channel 1 marked in bit 16.
  const OutputScale sixteen = OutputScaleFor(16);
  const OutputBuffer pairs = FillOutputBuffer(t, 0x10, sixteen, {10, Wave::Square}, {5, Wave::Sawtooth});
  for (int i = 0; i < kOutputWords / 2; ++i) {
    ASSERT_EQ(pairs[2 * i], static_cast<std::uint32_t>(vcl::Round(16380.0 * t[1][i]) + 32768)) << i;
    ASSERT_EQ(pairs[2 * i + 1], static_cast<std::uint32_t>(vcl::Round(8190.0 * t[3][i]) + 32768) + 0x10000) << i;
  }
}

// A trace from volts the test makes: a falling and a rising pass through the middle.
std::vector<double> Cosine(std::size_t count, double amplitude, double period) {
  std::vector<double> v(count);
  for (std::size_t k = 0; k < count; ++k) v[k] = amplitude * std::cos(2.0 * std::numbers::pi * k / period);
  return v;
}

TEST(ScopeTrace, TriggerOnTheRisingMiddleThenTheMinimumThenZero) {
  // Rising through the middle at 3/4 of the period (index 150 of 200).
  const std::vector<double> v = Cosine(400, 2.0, 200.0);
  const ScopeTrace trace = ComputeScopeTrace(v, 200, 100, kTenVoltRange);
  ASSERT_EQ(trace.points.size(), 201u);
  EXPECT_EQ(trace.trigger, 149u);
  EXPECT_GT(v[trace.trigger], -0.1);
  for (int x = 0; x <= 200; ++x) {
    ASSERT_EQ(trace.points[x].x, x);
    ASSERT_EQ(trace.points[x].y, 50 - vcl::Round(v[trace.trigger + x] * 5.0)) << x;
  }
  // The 5-V ranges draw at twice the scale.
  EXPECT_EQ(ComputeScopeTrace(v, 200, 100, 0).points[0].y, 50 - vcl::Round(v[149] * 10.0));

  // No rising middle crossing before n - width: the first rising sample near the minimum.
  const std::vector<double> slow = Cosine(400, 2.0, 700.0);  // falls all the way to index 350
  std::vector<double> lifted = slow;
  for (std::size_t k = 0; k < 60; ++k) lifted[k] = -1.9 + 0.001 * k;  // rising at the bottom first
  EXPECT_EQ(ComputeScopeTrace(lifted, 200, 100, 0).trigger, 0u) << "found at 0: the rule's own fall-back gives 0";
  std::vector<double> late = slow;
  late[5] = -1.95;
  late[7] = -1.9;
  EXPECT_EQ(ComputeScopeTrace(late, 200, 100, 0).trigger, 5u);
  // Nothing near either: 0.
  EXPECT_EQ(ComputeScopeTrace(std::vector<double>(400, 1.0), 200, 100, 0).trigger, 0u);
}

TEST(ScopeTrace, DrawsOnlyFromMoreSamplesThanTheWidthAndReadsNoFurther) {
  const std::vector<double> v = Cosine(201, 1.0, 50.0);
  // Exactly the run's samples, in a buffer of their own size: nothing past it is read.
  const std::vector<double> exact(v.begin(), v.end());
  EXPECT_EQ(ComputeScopeTrace(exact, 200, 100, 0).points.size(), 201u);
  EXPECT_TRUE(ComputeScopeTrace(std::vector<double>(v.begin(), v.begin() + 200), 200, 100, 0).points.empty());
  EXPECT_TRUE(ComputeScopeTrace(exact, 0, 100, 0).points.empty());
  // At most 1024 samples count, so a scope of 1024 pixels never draws.
  EXPECT_TRUE(ComputeScopeTrace(std::vector<double>(5000, 0.0), 1024, 100, 0).points.empty());
  EXPECT_EQ(ComputeScopeTrace(std::vector<double>(5000, 0.0), 1023, 100, 0).points.size(), 1024u);
}

TEST(ScopeTrace, GridLines) {
  const GridLines g = ScopeGrid(395, 250);
  EXPECT_EQ(g.x[0], 40);  // 39.5 rounds to even
  EXPECT_EQ(g.x[4], 198);
  EXPECT_EQ(g.y[4], 125);
  EXPECT_EQ(g.y[8], 225);
}

TEST(DigitalTraceImage, ScrollsAndDrawsLevelsAndEdges) {
  DigitalTrace trace(40, 86);
  trace.Draw(0x01);
  // Bit 0 went high: an edge at right - 6, the high level from there on; bit 1 stays low (red).
  EXPECT_EQ(trace.Pixel(34, DigitalTrace::HighLevel(0)), kWhite);
  EXPECT_EQ(trace.Pixel(34, DigitalTrace::LowLevel(0)), kWhite);
  EXPECT_EQ(trace.Pixel(34, 4), kWhite);
  EXPECT_EQ(trace.Pixel(38, DigitalTrace::HighLevel(0)), kWhite);
  EXPECT_EQ(trace.Pixel(39, DigitalTrace::HighLevel(0)), kBlack);
  EXPECT_EQ(trace.Pixel(36, DigitalTrace::LowLevel(1)), kRed);
  EXPECT_EQ(trace.Pixel(34, DigitalTrace::HighLevel(1) + 3), kBlack) << "no edge where nothing changed";
  trace.Draw(0x01);
  // The first picture moved five pixels left; no new edge.
  EXPECT_EQ(trace.Pixel(29, 4), kWhite);
  EXPECT_EQ(trace.Pixel(34, 4), kBlack);
  EXPECT_EQ(trace.Pixel(34, DigitalTrace::HighLevel(0)), kWhite);
  trace.Draw(0x00);
  EXPECT_EQ(trace.Pixel(34, 4), kWhite) << "the falling edge";
  EXPECT_EQ(trace.Pixel(36, DigitalTrace::LowLevel(0)), kWhite);
  EXPECT_EQ(trace.Previous(), 0u);
  DigitalTrace narrow(3, 10);  // narrower than a step: nothing drawn outside it
  narrow.Draw(0xFF);
  EXPECT_EQ(narrow.Pixels().size(), 30u);
}

TEST(Counters, WordsAndTheLatchFormula) {
  EXPECT_EQ(CounterValueFromLatch(0x10001), 32766u);
  EXPECT_EQ(CounterValueFromLatch(0), 32767u);
  EXPECT_EQ(CounterValueFromLatch(0xFFFF), 0u);
  EXPECT_EQ(CounterDivisor(50), 1310u);
  EXPECT_EQ(CounterDivisor(1), 0xFFFFu);
  EXPECT_EQ(CounterWriteWord(1, 1310, kImpulse), (1310u << 8) | 0x40 | 0x34);
  EXPECT_EQ(CounterLatchWord(0), 0x1030u);
  EXPECT_EQ(CounterLatchWord(2), (2u << 9) | 0x1000 | 0x80 | 0x30);
  EXPECT_EQ(ClockBits(0, false) | ClockBits(1, true) | ClockBits(2, false), 0x1u | 0xC | 0x10);
  EXPECT_EQ(GateBits(0, false) | GateBits(1, true) | GateBits(2, true), 0x200u | 0x80 | 0x100);
}

TEST(Pages, ByBoardClass) {
  using P = std::array<bool, kPages>;
  EXPECT_EQ(VisiblePages(0x20), (P{true, false, false, false, false, false}));
  EXPECT_EQ(VisiblePages(0x1), (P{true, true, true, true, true, true}));
  EXPECT_EQ(VisiblePages(0x2), (P{true, true, true, true, true, true}));
  EXPECT_EQ(VisiblePages(0x4), (P{true, true, true, true, true, false}));
  EXPECT_EQ(VisiblePages(0x10), (P{true, false, true, true, true, false}));
  EXPECT_EQ(VisiblePages(0), (P{true, false, true, true, true, false}));
}

TEST(Bars, RateLimitsAndChoiceItems) {
  EXPECT_EQ(RateBarLimits(1250000, 4).maximum, 312);
  EXPECT_EQ(RateBarLimits(1250000, 4).tick, 6);
  EXPECT_EQ(RateBarLimits(1250000, 1).maximum, 1250);
  // A board without analog input, or more channels than kS/s: the bar keeps its one position.
  EXPECT_EQ(RateBarLimits(0, 1).maximum, 1);
  EXPECT_EQ(RateBarLimits(100000, 64).maximum, 1);
  EXPECT_EQ(RateBarLimits(100000, 0).maximum, 100);
  EXPECT_EQ(OutputRateBarLimits(200000).maximum, 200000);
  EXPECT_EQ(OutputRateBarLimits(200000).tick, 4000);
  EXPECT_EQ(OutputRateBarLimits(0).maximum, 1);
  EXPECT_EQ(RangeItems(true)[0], "\u00B1  5  V");
  EXPECT_EQ(RangeItems(false)[1], "0-10 V");
  EXPECT_EQ(GainItems(10.0f)[3], "x 1000");
  EXPECT_EQ(GainItems(2.0f)[3], "x 8");
}

}  // namespace
}  // namespace probex
