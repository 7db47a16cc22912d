// The arithmetic rules of the analog input: configuration word, divisors, FIFO factor, waits.
#include <gtest/gtest.h>

#include "AnalogInputConfig.h"
#include "win/winevent.h"

namespace corvane {
namespace {

TEST(AnalogInputRules, DivisorsRoundTiesToEvenWithTheFloorOnTheFastBase) {
  struct Case {
    LONG base, rate;
    DWORD divisor;
  } cases[] = {{1, 2'000'000, 27}, {1, 1000, 32999}, {0, 1000, 10999}, {0, 4'400'000, 2}, {0, 2'200'000, 4},
               {0, 8'800'000, 0}, {1, 1'000'000, 32}};
  for (const Case& c : cases) EXPECT_EQ(ClockDivisor(c.base, c.rate), c.divisor) << c.base << " " << c.rate;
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
