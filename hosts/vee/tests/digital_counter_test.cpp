/*
 * Checks the driver's digital words, its counters and the DSP counters on emulated boards. A test
 * sets a subsystem up, calls its exports and compares the outcome with the emulator's view:
 * digital and counter state, DSP registers, reservations and the request log, where order counts
 * too. The set-up comes first, because a digital read without a running worker gives 0 and raises
 * 2013. Errors and logged requests pile up from call to call, so a test clears them before the
 * step it examines.
 */
#include <gtest/gtest.h>

#include "driver_fixture.h"
#include "output_boards.h"

namespace {

using GetFn = std::int32_t (*)(std::int32_t, std::int32_t);
using PutFn = void (*)(std::int32_t, std::int32_t, std::int32_t);
using TimerFn = void (*)(std::int32_t, std::int32_t, std::int32_t, std::int32_t);
using CountersInitFn = void (*)(std::int32_t, const VeeContainer*, const VeeContainer*);
using DspInitFn = void (*)(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                           std::int32_t, std::int32_t, std::int32_t, std::int32_t);

class DigitalCounterTest : public ManualClockTest {
 protected:
  // The words of the requests `code` since the log was last cleared.
  static std::vector<std::uint32_t> Words(int code) {
    std::vector<std::uint32_t> words;
    for (const auto& e : Logged(code)) words.push_back(e.words[0]);
    return words;
  }
  // The counter requests in order: code and first word.
  static std::vector<std::pair<int, std::uint32_t>> CounterCalls() {
    std::vector<std::pair<int, std::uint32_t>> calls;
    // The whole range counts, so a request in it that an expected list does not name fails the
    // comparison too.
    for (const auto& e : cv::emu::request_log())
      if (e.code >= 1112 && e.code <= 1118) calls.emplace_back(e.code, e.words[0]);
    return calls;
  }
};

TEST_F(DigitalCounterTest, MultifunctionBoardWritesAndReadsItsWords) {
  const std::int32_t h = Open(kMultifunction);
  EXPECT_EQ(Get<GetFn>("GetDigitalData")(h, 0), 0);
  EXPECT_EQ(Errors(), std::vector<std::int32_t>{2013}) << "no set-up";
  vee::ClearRecord();
  Get<FnV>("DigitalInit")(h);
  Get<PutFn>("PutDigitalData")(h, 5, 0x5A);  // the bank is ignored
  EXPECT_EQ(cv::emu::digital_state(kMultifunction)->output_word, 0x5Au);
  EXPECT_EQ(Get<GetFn>("GetDigitalData")(h, 3), std::int32_t(cv::emu::digital_state(kMultifunction)->input_word));
  // Masked, because just the written bits are expected back; the other inputs may be high.
  EXPECT_EQ(cv::emu::digital_state(kMultifunction)->input_word & 0x5A, 0x5Au) << "loopback";
  EXPECT_TRUE(Errors().empty());
  // The worker holds both subsystems while the measurement runs.
  EXPECT_EQ(cv::emu::reservation(kMultifunction, 3).holder, cv::emu::Holder::ThisProcess);
  EXPECT_EQ(cv::emu::reservation(kMultifunction, 4).holder, cv::emu::Holder::ThisProcess);
  Get<FnV>("StopMeas")(h);
  // Checked without a wait, so StopMeas must not return before the subsystem is given back.
  EXPECT_EQ(cv::emu::reservation(kMultifunction, 4).holder, cv::emu::Holder::None);
  // Neither StopMeas nor this Idle may raise an error: the record below holds the read's 2013
  // alone.
  Get<FnV>("Idle")(h);
  EXPECT_EQ(Get<GetFn>("GetDigitalData")(h, 0), 0);
  EXPECT_EQ(Errors(), std::vector<std::int32_t>{2013}) << "the stopped worker's slot counts as empty";
}

// On a digital board a write turns its bank's outputs on, and a read turns them off first.
TEST_F(DigitalCounterTest, DigitalBoardTogglesTheBanksOutputEnable) {
  const std::int32_t h = Open(kDigital);
  Get<FnV>("DigitalInit")(h);
  Get<PutFn>("PutDigitalData")(h, 6, 0xBEEF);
  Get<PutFn>("PutDigitalData")(h, 5, 0x1234);
  // A copy of the state at this moment, not a live view. In output_banks bit n stands for bank n,
  // so 0x60 is banks 5 and 6.
  auto state = *cv::emu::digital_state(kDigital);
  EXPECT_EQ(state.output_banks, 0x60);
  EXPECT_EQ(state.bank_output[6], 0xBEEF);
  // Input bank 2 shows output bank 6 (loopback): read with bank 2's outputs off.
  EXPECT_EQ(Get<GetFn>("GetDigitalData")(h, 2), 0xBEEF);
  // The driver reads before the emulator is asked, because this read is what turns bank 6 to
  // input: 0x60 loses bit 6 and leaves 0x20, with bank 5 still driving.
  const std::int32_t bank6 = Get<GetFn>("GetDigitalData")(h, 6);
  EXPECT_EQ(bank6, std::int32_t(cv::emu::digital_state(kDigital)->bank_input[6]));
  EXPECT_EQ(cv::emu::digital_state(kDigital)->output_banks, 0x20) << "bank 6 turned to input to be read";
  EXPECT_TRUE(Errors().empty());
}

TEST_F(DigitalCounterTest, CounterSetUpProgramsEachCounterAndTheConfiguration) {
  const std::int32_t h = Open(kMultifunction);
  // One selection per counter: counter 1 differs in its clock and counter 2 in its gate, so a
  // mix-up of counters would show in the configuration.
  const HostArray clocks({0, 1, 0}), gates({0, 0, 1});
  Get<CountersInitFn>("CountersInit")(h, &clocks.c, &gates.c);
  ASSERT_TRUE(Errors().empty());
  cv::emu::clear_request_log();
  Get<FnV>("StartMeas")(h);
  // Clocks 0x1 | 0xC | 0x10, gates 0x200 | 0x400 | 0x100.
  constexpr std::uint32_t kConfig = 0x1 | 0xC | 0x10 | 0x200 | 0x400 | 0x100;
  // After the 1118, counter n gets six requests. Its first 1112 carries 1 << 2n (0x1, 0x4, 0x10),
  // its 1114 the value 0xFFFF above a low byte of n << 6 | 0x30, and its second 1112 the full
  // configuration, 0x71D. A 1116 with 0b111 opens and ends the six, and one more configuration
  // closes the set-up.
  const std::vector<std::pair<int, std::uint32_t>> expected = {
      {1118, 0},
      {1116, 0b111}, {1116, 0}, {1112, 0x1}, {1114, 0xFFFF00 | 0x30}, {1112, kConfig}, {1116, 0b111},
      {1116, 0b111}, {1116, 1}, {1112, 0x4}, {1114, 0xFFFF00 | 0x70}, {1112, kConfig}, {1116, 0b111},
      {1116, 0b111}, {1116, 2}, {1112, 0x10}, {1114, 0xFFFF00 | 0xB0}, {1112, kConfig}, {1116, 0b111},
      {1112, kConfig}};
  EXPECT_EQ(CounterCalls(), expected);

  // The same mode and value again program nothing; mode 0 programs every time.
  cv::emu::clear_request_log();
  Get<TimerFn>("PutTimerData")(h, 1, 2, 1000);
  // The value sits from bit 8 up, hence 1000 * 256: 0xFFFF - 1000 = 0xFC17. Mode 2 shows as 4 in
  // the low byte. The 0b111 that opens a counter's requests at the start is not sent here.
  const std::vector<std::pair<int, std::uint32_t>> once = {
      {1116, 1}, {1112, 0x4}, {1114, (0xFFFF00 - 1000 * 256) | 0x70 | 4}, {1112, kConfig}, {1116, 0b111}};
  EXPECT_EQ(CounterCalls(), once);
  Get<TimerFn>("PutTimerData")(h, 1, 2, 1000);
  EXPECT_EQ(CounterCalls().size(), 5u);
  Get<TimerFn>("PutTimerData")(h, 2, 0, 7);
  Get<TimerFn>("PutTimerData")(h, 2, 0, 7);
  // Both mode 0 calls send their five requests, though they are alike: 5 + 5 + 5 = 15.
  EXPECT_EQ(CounterCalls().size(), 15u);

  // A gate changes its own counter's bit only.
  cv::emu::clear_request_log();
  Get<PutFn>("SetGate")(h, 1, 0);
  // 0b111 without bit 1: counters 0 and 2 keep their gates.
  EXPECT_EQ(Words(1116), std::vector<std::uint32_t>{0b101});
  EXPECT_TRUE(Errors().empty());
}

TEST_F(DigitalCounterTest, CounterReadsAreTheCountDownFrom0xFFFF) {
  const std::int32_t h = Open(kMultifunction);
  const HostArray clocks({0, 0, 0}), gates({0, 0, 0});
  Get<CountersInitFn>("CountersInit")(h, &clocks.c, &gates.c);
  Get<TimerFn>("PutTimerData")(h, 0, 2, 15);  // loads 0xFFFF - 15
  cv::emu::advance_clock(std::chrono::microseconds(3));
  // The manual clock stands still between this look and the driver's read, so both see the same
  // count. A count of 65517, for example, reads as 18.
  const std::uint16_t count = cv::emu::counter_state(kMultifunction, 0)->count;
  EXPECT_EQ(Get<GetFn>("GetCounterData")(h, 0), 0xFFFF - count);
  EXPECT_GE(0xFFFF - count, 15) << "loaded with 0xFFFF - 15, counting down since";
  EXPECT_TRUE(Errors().empty());

  struct Case {
    const char* what;
    std::function<void()> call;
    std::int32_t error;
  };
  // Two values where three counters need one each; the gates passed with it have three, so the
  // clocks alone cause the 2020.
  const HostArray two({0, 0});
  const Case cases[] = {
      {"read counter 3", [&] { Get<GetFn>("GetCounterData")(h, 3); }, 2027},
      {"program counter -1", [&] { Get<TimerFn>("PutTimerData")(h, -1, 0, 0); }, 2027},
      {"gate of counter 3", [&] { Get<PutFn>("SetGate")(h, 3, 1); }, 2027},
      {"two clock selections", [&] { Get<CountersInitFn>("CountersInit")(h, &two.c, &clocks.c); }, 2020},
      {"counters of an unknown handle", [&] { Get<GetFn>("GetCounterData")(12345, 0); }, 2004},
  };
  for (const auto& c : cases) {
    Get<CountersInitFn>("CountersInit")(h, &clocks.c, &gates.c);  // an error stops every measurement
    // Cleared after the set-up, so the comparison sees the errors of the call alone.
    vee::ClearRecord();
    c.call();
    EXPECT_EQ(Errors(), std::vector<std::int32_t>{c.error}) << c.what;
  }
}

TEST_F(DigitalCounterTest, DspCounterRunsFromItsSetUpUntilClosed) {
  const std::int32_t h = Open(kMultifunction);
  // Counter 1's registers start at 0xFFFF88, four below 0xFFFF8C.
  constexpr std::uint32_t kTimer1 = 0xFFFF8C - 4;  // count; compare +1, load +2, control +3
  // Counter 1: load 100, compare 200, reload, prescaled by 7 from timer 1's input; clock 8.
  Get<DspInitFn>("DSPCountersInit")(1, 100, 200, 1, 0, 1, h, 8, 2, 7);
  ASSERT_TRUE(Errors().empty());
  EXPECT_EQ(cv::emu::dsp_register(kMultifunction, kTimer1 + 2), 100u);
  EXPECT_EQ(cv::emu::dsp_register(kMultifunction, kTimer1 + 1), 200u);
  EXPECT_EQ(cv::emu::dsp_register(kMultifunction, 0xFFFF83), 7u | 0x400000u);
  EXPECT_EQ(*cv::emu::dsp_register(kMultifunction, kTimer1 + 3) & 0x1, 0x1u) << "enabled";
  EXPECT_EQ(cv::emu::reservation(kMultifunction, 5).holder, cv::emu::Holder::ThisProcess);
  // The first argument is 0, yet the enable bit that drops is counter 1's. The cleared load
  // register and the released reservation are expected later, once StopMeas has ended the worker.
  Get<FnII>("CloseDSPwm")(0, h);
  EXPECT_EQ(*cv::emu::dsp_register(kMultifunction, kTimer1 + 3) & 0x1, 0x0u);
  Get<FnII>("CloseDSPwm")(0, 999);  // an unknown handle: nothing, and no error
  Get<FnV>("StopMeas")(h);
  EXPECT_EQ(cv::emu::dsp_register(kMultifunction, kTimer1 + 2), 0u) << "unloaded at the worker's end";
  EXPECT_EQ(cv::emu::reservation(kMultifunction, 5).holder, cv::emu::Holder::None);
  EXPECT_TRUE(Errors().empty());

  // Each row has one bad argument: counter 3, clock 10 or prescaler 4. The handle is still open
  // after StopMeas, so no 2004 gets in the way.
  for (const auto& [counter, clock, prescaler, error] :
       {std::tuple{3, 0, 0, 2027}, std::tuple{0, 10, 0, 2020}, std::tuple{0, 0, 4, 2020}}) {
    vee::ClearRecord();
    Get<DspInitFn>("DSPCountersInit")(counter, 1, 2, 0, 0, 0, h, clock, prescaler, 0);
    EXPECT_EQ(Errors(), std::vector<std::int32_t>{error}) << counter << " " << clock << " " << prescaler;
  }
}

}  // namespace
