// The DSP's timers, prescaler and serial ports under the manual clock: the timers count 33 MHz,
// so one microsecond is 33 clocks.
#include "board_fixture.h"

namespace cv::test {
namespace {

constexpr std::uint32_t kTcr0 = 0xFFFF8C, kTcpr0 = 0xFFFF8D, kTlr0 = 0xFFFF8E, kTcsr0 = 0xFFFF8F;
constexpr std::uint32_t kTpcr = 0xFFFF82, kTplr = 0xFFFF83;
constexpr std::uint32_t kEnable = 0x1, kReload = 0x200, kPrescaled = 0x8000;
constexpr std::uint32_t kTof = 0x100000, kTcf = 0x200000;
constexpr std::uint32_t kEventMode = 0x30, kPeriodMode = 0x50, kWidthMode = 0x40, kPwmMode = 0x70;
constexpr std::uint32_t kTop = 0xFFFFFF;

// Timer n's registers lie 4 n below timer 0's.
constexpr std::uint32_t reg(std::uint32_t base, int timer) { return base - 4 * static_cast<std::uint32_t>(timer); }

class DspTimers : public BoardTest {
 protected:
  void wr(std::uint32_t address, std::uint32_t value) {
    ASSERT_EQ(send(kMf12, DSPCounter, Request::DspRegWrite, {address, value}), 0) << std::hex << address;
  }
  std::uint32_t rd(std::uint32_t address) { return ask(kMf12, DSPCounter, Request::DspRegRead, {address}, 1); }
  void start(int timer, std::uint32_t load, std::uint32_t compare, std::uint32_t control) {
    wr(reg(kTlr0, timer), load);
    wr(reg(kTcpr0, timer), compare);
    wr(reg(kTcsr0, timer), control | kEnable);
  }
  static void us(double n) { cv::emu::advance_clock(std::chrono::nanoseconds(static_cast<long>(n * 1000))); }
};

// Each case: a timer started with (load, compare, control), then the clock steps with the count
// and flags expected after each. Every case ends on a whole microsecond.
struct Step {
  std::int64_t ns;
  std::uint32_t count;
  std::uint32_t flags;
};
struct Case {
  const char* name;
  std::uint32_t load, compare, control;
  std::vector<Step> steps;
};

TEST_F(DspTimers, CountCompareOverflowAndReloadAsTheModesSay) {
  const Case cases[] = {
      {"free running: compare, then overflow to 0", kTop - 65, kTop - 32, 0,
       {{500, kTop - 65 + 16, 0}, {500, kTop - 32, kTcf}, {1000, 0, kTcf | kTof}, {1000, 33, kTcf | kTof}}},
      {"reload mode goes back to the load value after the compare", 0, 99, kReload,
       {{1000, 33, 0}, {3000, 32, kTcf}, {1'000'000, 32, kTcf}}},
      {"reload with a load above the compare passes the overflow", kTop - 9, 22, kReload,
       {{970, 22, kTcf | kTof}, {30, kTop - 9, kTcf | kTof}}},
      {"PWM runs from the load value to the overflow and back", kTop - 65, kTop - 32, kPwmMode,
       {{1000, kTop - 32, kTcf}, {1000, kTop - 65, kTcf | kTof}, {1'000'000'000, kTop - 65, kTcf | kTof}}},
      {"without the enable bit nothing moves", 5, 10, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wr(kTcsr0, kTof | kTcf);  // off, flags cleared
    if (c.steps.empty()) {
      wr(kTlr0, c.load);
      wr(kTcsr0, 0);
      const std::uint32_t before = rd(kTcr0);
      us(100);
      EXPECT_EQ(rd(kTcr0), before);
      EXPECT_EQ(rd(kTcsr0), 0u);
      continue;
    }
    start(0, c.load, c.compare, c.control);
    EXPECT_EQ(rd(kTcr0), c.load);  // the enable loads the count
    for (const Step& s : c.steps) {
      cv::emu::advance_clock(std::chrono::nanoseconds(s.ns));
      EXPECT_EQ(rd(kTcr0), s.count) << s.ns;
      EXPECT_EQ(rd(kTcsr0), c.control | kEnable | s.flags) << s.ns;
    }
  }
}

TEST_F(DspTimers, FlagsClearByWritingOnesAndTheCountIsReadOnly) {
  start(1, 0, 10, 0);
  us(1);
  ASSERT_EQ(rd(reg(kTcsr0, 1)), kEnable | kTcf);
  wr(reg(kTcsr0, 1), kEnable);  // a zero leaves the flag
  EXPECT_EQ(rd(reg(kTcsr0, 1)), kEnable | kTcf);
  wr(reg(kTcsr0, 1), kEnable | kTcf);
  EXPECT_EQ(rd(reg(kTcsr0, 1)), kEnable);
  wr(reg(kTcr0, 1), 5);
  EXPECT_EQ(rd(reg(kTcr0, 1)), 33u);
  // Disabled, the count holds; enabling again starts from the load value.
  wr(reg(kTcsr0, 1), 0);
  us(1);
  EXPECT_EQ(rd(reg(kTcr0, 1)), 33u);
  wr(reg(kTcsr0, 1), kEnable);
  EXPECT_EQ(rd(reg(kTcr0, 1)), 0u);
}

TEST_F(DspTimers, ThePrescalerDividesTheTimerClockOrATimerInput) {
  wr(kTplr, 32);  // 33 MHz / 33 = 1 MHz
  start(2, 0, kTop, kPrescaled);
  us(10.5);  // 346 clocks: 10 prescaler periods and 16 clocks into the next
  EXPECT_EQ(rd(reg(kTcr0, 2)), 10u);
  EXPECT_EQ(rd(kTpcr), 32u - 16u);
  EXPECT_EQ(rd(kTplr), 32u);

  // Source 1: the input of timer 0, divided by 2.
  wr(kTplr, 0x200000 | 1);
  wr(reg(kTcsr0, 2), 0);
  start(2, 0, kTop, kPrescaled);
  ASSERT_TRUE(cv::emu::pulse_dsp_timer_input(kMf12, 0, 9));
  EXPECT_EQ(rd(reg(kTcr0, 2)), 4u);
  EXPECT_EQ(rd(kTpcr), 0u);
}

TEST_F(DspTimers, EventAndMeasurementModesFollowTheTimerInput) {
  start(0, 100, 105, kEventMode);
  ASSERT_TRUE(cv::emu::pulse_dsp_timer_input(kMf12, 0, 4));
  EXPECT_EQ(rd(kTcr0), 104u);
  EXPECT_EQ(rd(kTcsr0) & kTcf, 0u);
  ASSERT_TRUE(cv::emu::set_dsp_timer_input(kMf12, 0, 1000.0));
  cv::emu::advance_clock(10ms);
  EXPECT_EQ(rd(kTcr0), 114u);
  EXPECT_EQ(rd(kTcsr0) & kTcf, kTcf);
  us(1);  // the timer clock is not what it counts
  EXPECT_EQ(rd(kTcr0), 114u);

  // 1 MHz on timer 1's input: a period of 33 timer clocks, a high time of 16.5.
  ASSERT_TRUE(cv::emu::set_dsp_timer_input(kMf12, 1, 1e6));
  start(1, 1000, 0, kPeriodMode);
  us(1);
  EXPECT_EQ(rd(reg(kTcr0, 1)), 1000u);  // one edge seen: nothing measured yet
  us(1);
  EXPECT_EQ(rd(reg(kTcr0, 1)), 1033u);
  EXPECT_EQ(rd(reg(kTcsr0, 1)) & kTcf, kTcf);
  wr(reg(kTlr0, 1), 0);
  wr(reg(kTcsr0, 1), kWidthMode);
  wr(reg(kTcsr0, 1), kWidthMode | kEnable | kTcf);
  us(3);
  EXPECT_EQ(rd(reg(kTcr0, 1)), 17u);

  EXPECT_FALSE(cv::emu::pulse_dsp_timer_input(kMf12, 3, 1));
  EXPECT_FALSE(cv::emu::set_dsp_timer_input(99, 0, 1.0));
}

class Essi : public DspTimers {};

constexpr std::uint32_t kCrb0 = 0xFFFFB6, kSr0 = 0xFFFFB7, kRx0 = 0xFFFFB8, kTx0 = 0xFFFFBC;
constexpr std::uint32_t kPcrc = 0xFFFFBF, kCrb1 = 0xFFFFA6, kRx1 = 0xFFFFA8, kTx1 = 0xFFFFAC;
constexpr std::uint32_t kTransmitEnable = 0x10000, kReceiveEnable = 0x20000;
constexpr std::uint32_t kTde = 0x40, kRdf = 0x80, kRoe = 0x20;

TEST_F(Essi, LoopbackCarriesEachWordToTheSamePortsReceiver) {
  EXPECT_EQ(rd(kSr0), kTde);
  wr(kCrb0, kTransmitEnable | kReceiveEnable);
  wr(kTx0, 0x123456);
  EXPECT_EQ(rd(kSr0), kTde | kRdf);
  EXPECT_EQ(cv::emu::essi_state(kMf12, 0)->status, kTde | kRdf);  // looking changes nothing
  EXPECT_EQ(rd(kRx0), 0x123456u);
  EXPECT_EQ(rd(kSr0), kTde);

  // A second word before the first was read: overrun, the newer word kept.
  wr(kTx0, 1);
  wr(kTx0, 2);
  EXPECT_EQ(rd(kSr0), kTde | kRdf | kRoe);
  EXPECT_EQ(rd(kRx0), 2u);
  EXPECT_EQ(rd(kSr0), kTde);

  // Port 1 is a port of its own; a word waits while its transmitter is off.
  wr(kCrb1, kReceiveEnable);
  wr(kTx1, 0x77);
  EXPECT_EQ(rd(0xFFFFA7), 0u);
  wr(kCrb1, kReceiveEnable | kTransmitEnable);
  EXPECT_EQ(rd(0xFFFFA7), kTde | kRdf);
  EXPECT_EQ(rd(kRx1), 0x77u);
  EXPECT_EQ(rd(kSr0), kTde);

  // Pins take six bits.
  wr(kPcrc, 0xFFF);
  EXPECT_EQ(cv::emu::essi_state(kMf12, 0)->pin_control, 0x3Fu);
}

TEST_F(Essi, WithoutLoopbackWordsGoOutAndComeInThroughTheControlInterface) {
  ASSERT_TRUE(cv::emu::set_essi_loopback(kMf12, false));
  wr(kCrb0, kTransmitEnable);
  wr(kTx0, 5);
  wr(kTx0, 6);
  EXPECT_EQ(cv::emu::essi_state(kMf12, 0)->sent, (std::vector<std::uint32_t>{5, 6}));
  EXPECT_EQ(rd(kSr0), kTde);
  EXPECT_FALSE(cv::emu::essi_receive(kMf12, 0, 9));  // receiver off
  wr(kCrb0, kTransmitEnable | kReceiveEnable);
  EXPECT_TRUE(cv::emu::essi_receive(kMf12, 0, 9));
  EXPECT_EQ(rd(kRx0), 9u);
  EXPECT_FALSE(cv::emu::essi_state(kMf12, 2).has_value());
}

}  // namespace
}  // namespace cv::test
