// The 82C54 counters under the manual clock. Their clock source 1 is the board's 1 MHz timebase.
#include "board_fixture.h"

namespace cv::test {
namespace {

class Counters : public BoardTest {
 protected:
  void cfg(std::uint32_t w) { ASSERT_EQ(send(kMf12, CounterTimer, Request::UctSetCfg, {w}), 0); }
  void write(std::uint32_t w) { ASSERT_EQ(send(kMf12, CounterTimer, Request::UctWrite, {w}), 0); }
  std::uint32_t read(std::uint32_t counter) {
    return ask(kMf12, CounterTimer, Request::UctRead, {0x1000 | counter << 9}, 1);
  }
  std::uint32_t status() { return ask(kMf12, CounterTimer, Request::UctGetStatus, {}, 0); }
  static constexpr std::chrono::nanoseconds ticks(int n) { return std::chrono::microseconds(n); }
};

TEST_F(Counters, ModeZeroCountsDownRaisesItsOutputAtTerminalCountAndWraps) {
  cfg(0x1);                    // counter 0 on the timebase, gate always open
  write(1000u << 8 | 0x30);    // counter 0, LSB then MSB, mode 0, binary
  EXPECT_EQ(status() & 0x1, 0u);
  cv::emu::advance_clock(ticks(800));
  EXPECT_EQ(read(0), 200u);
  cv::emu::advance_clock(ticks(200));
  EXPECT_EQ(read(0), 0u);
  EXPECT_EQ(status() & 0x1, 0x1u);
  cv::emu::advance_clock(ticks(8));
  EXPECT_EQ(read(0), 65528u);
  EXPECT_EQ(status() & 0x1, 0x1u);  // stays high
}

// The timebase's edges follow from the manual clock alone: an advance that ends a nanosecond
// short of an edge counts the same on every run, whether the board was first used under the
// manual clock (board 0) or in real time before it began (board 2).
TEST_F(Counters, TheTimebasePhaseFollowsTheManualClockAlone) {
  cv::emu::use_manual_clock(false);
  ASSERT_EQ(send(kMf16, CounterTimer, Request::UctSetCfg, {0x1}), 0);
  cv::emu::use_manual_clock(true);
  for (const std::uint32_t board : {kMf12, kMf16}) {
    SCOPED_TRACE(board);
    ASSERT_EQ(send(board, CounterTimer, Request::UctSetCfg, {0x1}), 0);
    ASSERT_EQ(send(board, CounterTimer, Request::UctWrite, {60000u << 8 | 0x30}), 0);  // mode 0: one count per edge
  }
  cv::emu::advance_clock(std::chrono::nanoseconds(999'999));
  for (const std::uint32_t board : {kMf12, kMf16})
    EXPECT_EQ(ask(board, CounterTimer, Request::UctRead, {0x1000}, 1), 60000u - 999u) << board;
  cv::emu::advance_clock(std::chrono::nanoseconds(1));
  for (const std::uint32_t board : {kMf12, kMf16})
    EXPECT_EQ(ask(board, CounterTimer, Request::UctRead, {0x1000}, 1), 60000u - 1000u) << board;
}

TEST_F(Counters, RateGeneratorAndSquareWaveRepeatTheirPeriod) {
  cfg(0x1 | 0x4);
  write(8u << 8 | 0x34);                // counter 0, mode 2, N = 8
  write(8000u << 8 | 0x40 | 0x36);      // counter 1, mode 3, N = 8000: 125 Hz
  struct Step {
    int ticks;
    std::uint32_t count0;
    bool out1;
  } steps[] = {{3, 5, true}, {9, 4, true}, {3988, 8, false}, {4000, 8, true}, {2000, 8, true}, {2000, 8, false}};
  for (const Step& s : steps) {
    cv::emu::advance_clock(ticks(s.ticks));
    EXPECT_EQ(read(0), s.count0) << s.ticks;
    EXPECT_EQ((status() & 0x2) != 0, s.out1) << s.ticks;
  }
  write(4u << 8 | 0x34);  // a new control word restarts the counter with its count
  cv::emu::advance_clock(ticks(1));
  EXPECT_EQ(read(0), 3u);
  cv::emu::advance_clock(ticks(3));
  EXPECT_EQ(read(0), 4u);
}

TEST_F(Counters, GatesStrobesBcdLatchesAndCascade) {
  // Internal gate of counter 0, closed until the software gate word opens it.
  cfg(0x1 | 0x200);
  write(100u << 8 | 0x30);
  cv::emu::advance_clock(ticks(50));
  EXPECT_EQ(read(0), 100u);
  ASSERT_EQ(send(kMf12, CounterTimer, Request::UctSwSetGate, {0x1}), 0);
  cv::emu::advance_clock(ticks(50));
  EXPECT_EQ(read(0), 50u);

  // Counter 2 on the software strobe, BCD.
  write(0x1000u << 8 | 0x80 | 0x30 | 0x1);  // 1000 decimal
  for (int i = 0; i < 3; ++i) ASSERT_EQ(bare(kMf12, CounterTimer, Request::UctSwClkStrobe), 0);
  EXPECT_EQ(read(2), 0x0997u);

  // A latch command freezes the count for one read.
  write(0x00);
  cv::emu::advance_clock(ticks(10));
  EXPECT_EQ(read(0), 50u);
  EXPECT_EQ(read(0), 40u);

  // Counter 1 counts counter 0's output: counter 0 divides by 8 (mode 2), counter 1 counts from 0
  // down, so its negation is the number of counter-0 periods.
  ASSERT_EQ(bare(kMf12, CounterTimer, Request::UctReset), 0);
  cfg(0x1 | 0x8);
  write(8u << 8 | 0x34);
  write(0x40 | 0x30);
  cv::emu::advance_clock(ticks(800));
  EXPECT_EQ((0x10000 - read(1)) & 0xFFFF, 100u);
  EXPECT_EQ(send(kMf12, CounterTimer, Request::UctRead, {0x1600}), kDrvBadArgument);  // no counter 3
}

TEST_F(Counters, FrequencyMeasurementIsBusyForOnePeriodThenReadsTheTicks) {
  ASSERT_TRUE(cv::emu::set_counter_input(kMf12, 0, 1000.0));
  cfg(0x8000 | 0x1);
  EXPECT_EQ(status() & status::kUctMeasuringAll, 0x40u);
  cv::emu::advance_clock(std::chrono::microseconds(2500));
  EXPECT_EQ(status() & status::kUctMeasuringAll, 0u);
  EXPECT_EQ(read(0), 0xFFFCu - 1000);  // 1 kHz: 1000 ticks of the timebase
  ASSERT_EQ(bare(kMf12, CounterTimer, Request::UctReset), 0);
  const cv::emu::CounterProbe p = *cv::emu::counter_state(kMf12, 0);
  EXPECT_EQ(p.initial, 0u);
  EXPECT_FALSE(p.measuring);
  // Without an input signal the measurement never completes.
  ASSERT_TRUE(cv::emu::set_counter_input(kMf12, 1, 0));
  cfg(0x10000);
  cv::emu::advance_clock(std::chrono::seconds(1));
  EXPECT_EQ(status() & status::kUctMeasuringAll, 0x80u);
}

TEST_F(Counters, ACounterInterruptIsKeptOnlyWhereItWasArmed) {
  ASSERT_TRUE(cv::emu::raise_counter_event(kMf12, 0x4));
  EXPECT_EQ(ask(kMf12, CounterTimer, Request::GetUserEvents, {CounterTimer}, 1), 0u);
  ASSERT_EQ(send(kMf12, CounterTimer, Request::SetUserEvents, {CounterTimer, 0x4}), 0);
  ASSERT_TRUE(cv::emu::raise_counter_event(kMf12, 0x2 | 0x4));
  EXPECT_EQ(ask(kMf12, CounterTimer, Request::GetUserEvents, {CounterTimer}, 1), 0x4u);
  EXPECT_FALSE(cv::emu::raise_counter_event(99, 0x4));
}

}  // namespace
}  // namespace cv::test
