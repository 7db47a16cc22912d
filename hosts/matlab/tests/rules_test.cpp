// The arithmetic rules of the analog input (configuration word, divisors, FIFO factor, waits)
// and of the analog output (configuration word, divisor, board words).
#include <gtest/gtest.h>

#include "AnalogInputConfig.h"
#include "AnalogOutputConfig.h"
#include "corvane/cv_clocks.h"
#include "win/winevent.h"

namespace corvane {
namespace {

TEST(AnalogInputRules, DivisorsRoundTiesToEvenWithTheFloorOnTheFastBase) {
  struct Case {
    LONG base, rate;
    DWORD divisor;
  } cases[] = {{1, 2'000'000, 27}, {1, 1000, 32999}, {0, 1000, 10999}, {0, 4'400'000, 2}, {0, 2'200'000, 4},
               {0, 8'800'000, 0}, {1, 1'000'000, 32}};
  for (const Case& c : cases)
    EXPECT_EQ(TicksLessOneHalfEvenDivisor(c.base, c.rate), c.divisor) << c.base << " " << c.rate;
  // 2.5 ticks: 1.5 rounds to 2 here, where the output's rule rounds 2.5 to 2 and gives 1.
  EXPECT_EQ(cv::DivisorFromRate(cv::kSlowBaseClockHz, 4'400'000), 1u);
  // 85,937.5 ticks, an odd whole: 85,936.5 rounds to 85,936 here, one below the output's 85,937.
  EXPECT_EQ(TicksLessOneHalfEvenDivisor(0, 128), 85936u);
  EXPECT_EQ(cv::DivisorFromRate(cv::kSlowBaseClockHz, 128), 85937u);
}

TEST(AnalogInputRules, ConfigurationWordPlacesEachField) {
  AnalogInputConfig c;
  c.inputType = 1, c.inputMode = 1, c.inputRange = 1, c.cvStartClock = 3, c.cvEdge = 1, c.clStartClock = 2;
  c.clEdge = 1, c.cvBase = 1, c.clBase = 0, c.startTrigger = 3, c.stopTrigger = 2;
  EXPECT_EQ(ConfigurationWord(c), 0x1u | 0x2u | 0x4u | 0x18u | 0x20u | 0x80u | 0x100u | 0x200u | 0x1800u | 0x4000u);
}

TEST(AnalogInputRules, FifoFactorTimerAndWait) {
  EXPECT_EQ(FifoFactor(1024), 8);
  for (DWORD size : {4096u, 16384u, 32768u, 65536u}) EXPECT_EQ(FifoFactor(size), 2);
  EXPECT_EQ(FifoFactor(2048), 0);
  AnalogInputConfig c;
  c.fifoSize = 1024, c.sampleRate = 1000, c.channelCount = 4;
  EXPECT_TRUE(WantsTimer(c, 8));  // 4000 < 8192
  EXPECT_EQ(WaitTime(c), 3000u);  // 192 ms, raised
  c.fifoSize = 65536, c.sampleRate = 10, c.channelCount = 1;
  EXPECT_EQ(WaitTime(c), 4915200u);
  c.startTrigger = 1;
  EXPECT_EQ(WaitTime(c), INFINITE);
  c.startTrigger = 0, c.cvStartClock = 2;
  EXPECT_EQ(WaitTime(c), INFINITE);
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

TEST(AnalogOutputRules, DivisorAndConfigurationWord) {
  EXPECT_EQ(OutputClockDivisor(1000), 10999u);
  EXPECT_EQ(OutputClockDivisor(100'000), 109u);
  EXPECT_EQ(OutputClockDivisor(4'400'000), 1u);  // 2.5 rounds to even
  AnalogOutputConfig c;
  c.clockSource = kClockInternal;
  c.extEdge = 1;
  c.autoRegen = 1;
  c.boardClass = CvClassMultifunction;
  EXPECT_EQ(OutputConfigurationWord(c), 0x1u | 0x4u | 0x2000u | 0x8000u | 0x4000u);
  c = {};
  c.clockSource = kClockExternal;
  c.boardClass = CvClassAnalogOut;
  EXPECT_EQ(OutputConfigurationWord(c), 0x2u | 0x4000u);
}

// Negative codes stay in their 12-bit field: the neighbour is untouched.
TEST(AnalogOutputRules, PackingKeepsEachFieldToItself) {
  EXPECT_EQ(PackTwoChannels(0x0000'0000), 0x800800u);
  EXPECT_EQ(PackTwoChannels(0x0002'FFFF), 0x802u << 12 | 0x7FFu);
  EXPECT_EQ(PackTwoChannels(0x0800'07FF), 0x000u << 12 | 0xFFFu);  // -2048 and 2047
  EXPECT_EQ(PackOnChannel0(5), 0x800805u);
  EXPECT_EQ(PackOnChannel0(0xFFFF), 0x8007FFu);
  EXPECT_EQ(PackOnChannel1(0xFFFF), 0x7FF800u);
  EXPECT_EQ(PackOnChannel1(0x0001), 0x801800u);
  EXPECT_EQ(PackChannelWord(3, 0), 0x38000u);
  EXPECT_EQ(PackChannelWord(3, 0xFFFF), 0x37FFFu);
  EXPECT_EQ(PackChannelWord(95, 0x7FFF), 95u << 16 | 0xFFFFu);
}

TEST(AnalogOutputRules, MultifunctionBuffersPackByTheChannelList) {
  const std::uint16_t samples[] = {1, 2, 3, 0xFFFF, 5};
  std::uint32_t out[8] = {};
  AnalogOutputConfig c;
  c.channelCount = 2;
  c.channels = {0, 1};
  ASSERT_EQ(PackMultifunction(samples, 5, c, out, 8), 2u);  // whole scans only
  EXPECT_EQ(out[0], PackTwoChannels(0x0002'0001));
  EXPECT_EQ(out[1], PackTwoChannels(0xFFFF'0003));
  c.channels = {1, 0};  // the first entry drives output 1
  ASSERT_EQ(PackMultifunction(samples, 4, c, out, 8), 2u);
  EXPECT_EQ(out[0], PackTwoChannels(0x0001'0002));
  c.channelCount = 1;
  c.channels = {1};
  ASSERT_EQ(PackMultifunction(samples, 5, c, out, 3), 3u);  // bounded by the room
  EXPECT_EQ(out[2], PackOnChannel1(3));
}

}  // namespace
}  // namespace corvane
