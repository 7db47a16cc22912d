// The 82C54 counter-timer through the built library, called as a host does, on the emulated
// multifunction board: the words each call sends to the counters, what the counters then do on
// the emulator's manual clock, frequency measurements, the readings' conversion, release, and the
// calls the library refuses.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "LvErrors.h"
#include "corvane/cv_protocol.h"
#include "corvane/emulator_control.h"
#include "lv_host.h"

namespace cvlv {
namespace {

using std::chrono::microseconds;
using cv::Request;

constexpr std::uint16_t kBoard = 1;

// One counter request as the board received it: the request and its first word.
struct Sent {
  Request request;
  std::uint32_t word;
  bool operator==(const Sent&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Sent& s) {
  return out << static_cast<int>(s.request) << ":0x" << std::hex << s.word << std::dec;
}

class CounterTimer : public test::BoardsTest {
 protected:
  void SetUp() override {
    Load("0x111,0x181");
    cv::emu::use_manual_clock(true);
    cv::emu::clear_request_log();
  }
  void TearDown() override {
    cv::emu::use_manual_clock(false);
    for (int n = 0; n < 3; ++n) cv::emu::set_counter_input(0, n, 0);
    test::BoardsTest::TearDown();
  }

  struct ControlCall {
    std::uint32_t counter = 0;
    std::int16_t code = 0;
    std::uint32_t count = 0;
    std::uint32_t format = 1;
    std::uint16_t clock = 0, gate_mode = 0, gate_level = 0;
  };
  std::int32_t Control(const ControlCall& c, std::int16_t* value = nullptr, std::uint16_t board = kBoard) {
    std::int16_t scratch = -7;
    return LV_FN(*library_, CVUCTControl)(board, 0, c.counter, c.code, c.count, c.format, 0,
                                          value != nullptr ? value : &scratch, c.clock, c.gate_mode, c.gate_level);
  }
  std::int32_t Ready(std::uint16_t board = kBoard) { return LV_FN(*library_, CVUCTFreqReady)(board, 0); }
  std::int32_t Get(std::int16_t (&values)[3]) {
    return LV_FN(*library_, CVUCTFreqGet)(kBoard, 0, &values[0], &values[1], &values[2]);
  }

  // The counter requests sent since the last call, and the log cleared.
  static std::vector<Sent> Taken() {
    std::vector<Sent> sent;
    for (const cv::emu::LoggedRequest& r : cv::emu::request_log()) {
      const auto request = static_cast<Request>(r.code);
      if (r.code >= static_cast<int>(Request::UctSetCfg) && r.code <= static_cast<int>(Request::UctReset))
        sent.push_back({request, request == Request::UctReset ? 0u : r.words[0]});
    }
    cv::emu::clear_request_log();
    return sent;
  }
};

TEST_F(CounterTimer, ProgrammingSendsTheConfigurationAndControlWords) {
  // The first call takes the counters, resets them and sends the default configuration (clock
  // word 1 of every counter); then the chosen clock and gate, then the control word.
  ASSERT_EQ(Control({.counter = 1, .code = 3, .format = 1, .clock = 2, .gate_mode = 1, .gate_level = 2}), 0);
  EXPECT_EQ(Taken(), (std::vector<Sent>{{Request::UctReset, 0},
                                        {Request::UctSetCfg, 0x1},
                                        {Request::UctSetCfg, 0x1 | 0x4 | 0x400},
                                        {Request::UctWrite, 0x76}}));
  EXPECT_EQ(cv::emu::reservation(0, 5).holder, cv::emu::Holder::ThisProcess);

  struct Case {
    ControlCall call;
    std::vector<Sent> sent;
  };
  const Case cases[] = {
      // No clock and no gate: only the control word, BCD for count format 0.
      {{.counter = 2, .code = 0, .format = 0}, {{Request::UctWrite, 0xB1}}},
      // The clock and gate words persist and go into every configuration that follows.
      {{.counter = 2, .code = 1, .clock = 2}, {{Request::UctSetCfg, 0x405 | 0x10}, {Request::UctWrite, 0xB2}}},
      // Gate level 0 keeps counter 1's enable bit, level 1 clears it, gate mode 2 sets its level bit.
      {{.counter = 1, .code = 4, .gate_mode = 1, .gate_level = 0},
       {{Request::UctSetCfg, 0x415}, {Request::UctWrite, 0x78}}},
      {{.counter = 1, .code = 5, .gate_mode = 1, .gate_level = 1},
       {{Request::UctSetCfg, 0x15}, {Request::UctWrite, 0x7A}}},
      {{.counter = 1, .code = 2, .gate_mode = 2}, {{Request::UctSetCfg, 0x95}, {Request::UctWrite, 0x74}}},
      {{.counter = 0, .code = 0, .clock = 3}, {{Request::UctSetCfg, 0x97}, {Request::UctWrite, 0x30}}},
      {{.counter = 0, .code = 0, .clock = 1}, {{Request::UctSetCfg, 0x94}, {Request::UctWrite, 0x30}}},
      // The count lands above the control byte.
      {{.counter = 0, .code = 2, .count = 1000, .clock = 2}, {{Request::UctSetCfg, 0x95}, {Request::UctWrite, 1000 << 8 | 0x34}}},
      // Code 6 reads with the counter's read word; code 8 only holds.
      {{.counter = 2, .code = 6}, {{Request::UctRead, 0x14C0}}},
      {{.counter = 1, .code = 6}, {{Request::UctRead, 0x12C0}}},
      {{.counter = 0, .code = 6}, {{Request::UctRead, 0x10C0}}},
      {{.counter = 0, .code = 8}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "counter " << c.call.counter << " code " << c.call.code);
    ASSERT_EQ(Control(c.call), 0);
    EXPECT_EQ(Taken(), c.sent);
  }
  const std::optional<cv::emu::CounterProbe> counter0 = cv::emu::counter_state(0, 0);
  ASSERT_TRUE(counter0);
  EXPECT_EQ(counter0->mode, 2);
  EXPECT_EQ(counter0->initial, 1000u);
  EXPECT_FALSE(counter0->bcd);

  // Counter 0 counts the 1 MHz timebase: 250 us later it stands 250 below its load.
  cv::emu::advance_clock(microseconds(250));
  std::int16_t value = -7;
  ASSERT_EQ(Control({.counter = 0, .code = 6}, &value), 0);
  EXPECT_EQ(value, 750);
  ASSERT_EQ(Control({.counter = 0, .code = 2}, &value), 0);
  EXPECT_EQ(value, 0) << "codes other than 6 and 11 give 0";
}

TEST_F(CounterTimer, ReleaseResetsTheCountersAndGoesBackToTheDefaults) {
  ASSERT_EQ(Control({.counter = 2, .code = 3, .clock = 2, .gate_mode = 2}), 0);
  Taken();
  ASSERT_EQ(Control({.counter = 2, .code = 7}), 0);
  EXPECT_EQ(Taken(), (std::vector<Sent>{{Request::UctReset, 0}}));
  EXPECT_EQ(cv::emu::reservation(0, 5).holder, cv::emu::Holder::None);
  EXPECT_EQ(Ready(), kErrNotYetAcquired) << "nothing held, nothing measured";

  // Taken again, with the default configuration and control words.
  ASSERT_EQ(Control({.counter = 2, .code = 8}), 0);
  EXPECT_EQ(Taken(), (std::vector<Sent>{{Request::UctReset, 0}, {Request::UctSetCfg, 0x1}}));
}

TEST_F(CounterTimer, AMeasurementGivesTheInputPeriodInTimebaseTicks) {
  EXPECT_EQ(Ready(), kErrNotYetAcquired) << "before any counter call";
  std::int16_t values[3] = {-7, -7, -7};
  EXPECT_EQ(Get(values), kErrNotYetAcquired);

  ASSERT_TRUE(cv::emu::set_counter_input(0, 0, 2500.0));
  ASSERT_TRUE(cv::emu::set_counter_input(0, 2, 1000.0));
  ASSERT_EQ(LV_FN(*library_, CVUCTFreqStart)(kBoard, 0, 1, 0, 1), 0);
  EXPECT_EQ(Taken(), (std::vector<Sent>{{Request::UctReset, 0}, {Request::UctSetCfg, 0x1 | 0x8000 | 0x20000}}));
  EXPECT_EQ(Ready(), kErrNotYetAcquired);
  EXPECT_EQ(Get(values), kErrNotYetAcquired);
  EXPECT_EQ(values[0], -7) << "a refused call leaves the outputs";

  // One full period of the slower input from its next edge: within two periods.
  cv::emu::advance_clock(microseconds(2000));
  ASSERT_EQ(Ready(), 0);
  ASSERT_EQ(Get(values), 0);
  double timebase = 0;
  ASSERT_EQ(LV_FN(*library_, CVUCTGetTimebase)(kBoard, 0, &timebase), 0);
  EXPECT_EQ(timebase, 1e6);
  EXPECT_EQ(values[0], 400);
  EXPECT_EQ(timebase / values[0], 2500.0);
  EXPECT_EQ(timebase / values[2], 1000.0);
  EXPECT_EQ(static_cast<std::uint16_t>(values[1]), 0xFFFF) << "counter 1 measured nothing";

  // A counter that cannot be read fails the call, not only its own value.
  cv::emu::inject_fault(static_cast<int>(Request::UctRead), -1, 1);
  std::int16_t kept[3] = {-7, -7, -7};
  EXPECT_EQ(Get(kept), kErrHardware);
  EXPECT_EQ(kept[0], -7);

  // Code 10 measures one counter, code 11 reads its value.
  ASSERT_TRUE(cv::emu::set_counter_input(0, 1, 50000.0));
  ASSERT_EQ(Control({.counter = 1, .code = 10}), 0);
  cv::emu::advance_clock(microseconds(40));
  ASSERT_EQ(Ready(), 0);
  std::int16_t value = -7;
  ASSERT_EQ(Control({.counter = 1, .code = 11}, &value), 0);
  EXPECT_EQ(value, 20);
}

TEST_F(CounterTimer, ReadingsOutsideTheMeasurableRangeReadAsTheOverflowValue) {
  struct Case {
    std::uint32_t raw;
    std::uint16_t value;
  };
  // Counter 1 counts software strobes only, so it holds what was loaded.
  for (const Case c : {Case{100, 65432}, Case{0xFFFC, 0xFFFF}, Case{5, 0xFFFF}, Case{12, 0xFFF0},
                       Case{0xFFFB, 1}, Case{0xFFFD, 0xFFFF}, Case{0, 0xFFFF}}) {
    SCOPED_TRACE(c.raw);
    ASSERT_EQ(Control({.counter = 1, .code = 0, .count = c.raw}), 0);
    std::int16_t value = -7;
    ASSERT_EQ(Control({.counter = 1, .code = 11}, &value), 0);
    EXPECT_EQ(static_cast<std::uint16_t>(value), c.value);
  }
}

TEST_F(CounterTimer, RefusedCallsSendNothing) {
  struct Case {
    ControlCall call;
    std::int32_t result;
  };
  const Case cases[] = {
      {{.counter = 3, .code = 0}, kErrMode},       {{.counter = 3, .code = 9}, kErrMode},
      {{.counter = 3, .code = 10}, kErrMode},      {{.counter = 3, .code = 11}, kErrMode},
      {{.counter = 0xFFFFFFFF, .code = 6}, kErrMode}, {{.counter = 0, .code = 9}, kErrInvalidNumeric},
      {{.counter = 0, .code = 12}, kErrInvalidNumeric}, {{.counter = 0, .code = -1}, kErrInvalidNumeric},
      {{.counter = 0, .code = 0, .format = 2}, kErrInvalidNumeric},
      {{.counter = 0, .code = 0, .clock = 4}, kErrInvalidNumeric},
      {{.counter = 0, .code = 0, .gate_mode = 3}, kErrInvalidNumeric},
      {{.counter = 0, .code = 0, .gate_level = 3}, kErrInvalidNumeric},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "counter " << c.call.counter << " code " << c.call.code);
    std::int16_t value = -7;
    EXPECT_EQ(Control(c.call, &value), c.result);
    EXPECT_EQ(value, 0);
  }
  EXPECT_EQ(LV_FN(*library_, CVUCTFreqStart)(kBoard, 0, 0, 0, 0), kErrInvalidNumeric);
  EXPECT_EQ(LV_FN(*library_, CVUCTControl)(kBoard, 0, 0, 0, 0, 1, 0, nullptr, 0, 0, 0), kErrInvalidNumeric);
  std::int16_t values[3];
  EXPECT_EQ(LV_FN(*library_, CVUCTFreqGet)(kBoard, 0, &values[0], nullptr, &values[2]), kErrInvalidNumeric);
  EXPECT_TRUE(Taken().empty());
  EXPECT_EQ(cv::emu::reservation(0, 5).holder, cv::emu::Holder::None);

  // Board numbers: none at 0 or beyond 8, none in slot 3; the second board has no counters.
  for (const std::uint16_t board : {0, 3, 9, 0xFFFF}) {
    SCOPED_TRACE(board);
    EXPECT_EQ(Control({}, nullptr, board), kErrNoDevice);
    EXPECT_EQ(Ready(board), kErrNoDevice);
  }
  double timebase = -7;
  EXPECT_EQ(LV_FN(*library_, CVUCTGetTimebase)(-1, 0, &timebase), kErrNoDevice);
  EXPECT_EQ(LV_FN(*library_, CVUCTGetTimebase)(2, 0, &timebase), kErrMode);
  EXPECT_EQ(timebase, -7);
  EXPECT_EQ(LV_FN(*library_, CVUCTGetTimebase)(1, 0, nullptr), kErrInvalidNumeric);
}

TEST_F(CounterTimer, AFailedAcquisitionIsAHardwareError) {
  cv::emu::inject_fault(cv::emu::kOpenCode, -1, 1);
  EXPECT_EQ(Control({.counter = 0, .code = 8}), kErrHardware);
  EXPECT_EQ(Ready(), kErrNotYetAcquired);
  cv::emu::inject_fault(static_cast<int>(Request::UctSetCfg), -1, 1);
  EXPECT_EQ(LV_FN(*library_, CVUCTFreqStart)(kBoard, 0, 1, 0, 0), kErrHardware);
}

}  // namespace
}  // namespace cvlv
