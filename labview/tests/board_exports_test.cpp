// The board-level calls through the built library, as a host makes them: board events on the
// digital-input task (enabled, waited on, disabled), the thermocouple conversion against
// reference-table points, and the channel-list parser.
#include <atomic>
#include <chrono>
#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LvErrors.h"
#include "corvane/cv_protocol.h"
#include "lv_host.h"
#include "wait_until.h"

namespace cvlv {
namespace {

constexpr std::int32_t kDigitalEdgeKind = 4;
constexpr std::int32_t kCounterKind = 7;

using BoardCalls = test::BoardsTest;

class BoardEventCalls : public test::BoardsTest {
 protected:
  void TearDown() override {
    cv::emu::use_manual_clock(false);
    test::BoardsTest::TearDown();
  }
  // A digital-input task on board 1 with lines 0 and 1.
  std::int32_t ConfigureDigitalIn() {
    std::vector<std::uint32_t> flags(16, 0);
    flags[0] = flags[1] = 1;
    std::int32_t handle = 0, values = 0, per_frame = 0, lines = 0;
    EXPECT_EQ(LV_FN(*library_, CVDIOConfig)(1, 0, 8, flags.data(), 1, &handle, &values, &per_frame, &lines), 0);
    return handle;
  }
  // A wait on another thread, which the test lets end once the emulator holds it.
  std::int32_t WaitWhile(std::int32_t handle, float seconds, const std::function<void()>& meanwhile) {
    std::atomic<std::int32_t> result{1};
    std::thread waiter([&] {
      result = LV_FN(*library_, CVWaitForEvent)(static_cast<std::uint32_t>(handle), kDigitalEdgeKind, seconds);
    });
    EXPECT_TRUE(test_support::WaitUntil([&] { return cv::emu::waiting_threads(0) != 0 || result != 1; }))
        << "the wait never began";
    meanwhile();
    waiter.join();
    return result;
  }
};

TEST_F(BoardEventCalls, TheDigitalInputEventIsEnabledWaitedOnAndDisabled) {
  cv::emu::use_manual_clock(true);
  test::LvLibrary& library = Load("0x111");
  std::int32_t handle = ConfigureDigitalIn();
  const auto h = static_cast<std::uint32_t>(handle);
  ASSERT_EQ(LV_FN(library, CVEnableEvent)(h, kDigitalEdgeKind), 0);

  // Nothing raised: the wait ends at its time-out, on the emulator's clock.
  EXPECT_EQ(WaitWhile(handle, 0.5f, [] { cv::emu::advance_clock(std::chrono::seconds(1)); }), kErrTimeout);
  // An interrupt ends a wait that nothing else would end.
  EXPECT_EQ(WaitWhile(handle, 10.0f, [] { ASSERT_TRUE(cv::emu::raise_digital_interrupt(0, {}, {})); }), 0);
  // One wait, one event: the interrupt was taken, so the next wait waits for another.
  EXPECT_EQ(WaitWhile(handle, 0.5f, [] { cv::emu::advance_clock(std::chrono::seconds(1)); }), kErrTimeout);
  EXPECT_EQ(WaitWhile(handle, 10.0f, [] { ASSERT_TRUE(cv::emu::raise_digital_interrupt(0, {}, {})); }), 0);

  ASSERT_EQ(LV_FN(library, CVDisableEvent)(h, kDigitalEdgeKind), 0);
  // Disabled: what was raised is dropped and a new interrupt is not kept, so a wait finds nothing.
  ASSERT_TRUE(cv::emu::raise_digital_interrupt(0, {}, {}));
  EXPECT_EQ(LV_FN(library, CVWaitForEvent)(h, kDigitalEdgeKind, 0.0f), kErrTimeout);
  EXPECT_EQ(LV_FN(library, CVDIOClear)(&handle, 0), 0);
}

// A wait the board API fails is a failed wait, not an event: the export answers -10800, and the
// event that had arrived is still there for the next wait.
TEST_F(BoardEventCalls, AFailedWaitIsNoEventAndTakesNothing) {
  test::LvLibrary& library = Load("0x111");
  std::int32_t handle = ConfigureDigitalIn();
  const auto h = static_cast<std::uint32_t>(handle);
  ASSERT_EQ(LV_FN(library, CVEnableEvent)(h, kDigitalEdgeKind), 0);
  ASSERT_TRUE(cv::emu::raise_digital_interrupt(0, {}, {}));
  cv::emu::inject_fault(static_cast<int>(cv::Request::WaitForEvents), cv::kDrvIoError, 1);
  EXPECT_EQ(LV_FN(library, CVWaitForEvent)(h, kDigitalEdgeKind, 1.0f), kErrTimeout);
  cv::emu::clear_faults();
  EXPECT_EQ(LV_FN(library, CVWaitForEvent)(h, kDigitalEdgeKind, 1.0f), 0);
  ASSERT_EQ(LV_FN(library, CVDisableEvent)(h, kDigitalEdgeKind), 0);
  EXPECT_EQ(LV_FN(library, CVDIOClear)(&handle, 0), 0);
}

// A board number with a counter kind reaches the counter-timer task: its event (counter 1's,
// kind 7) is enabled once the counters are held, ends a wait when the board raises it, and is
// gone once disabled.
TEST_F(BoardCalls, ACounterEventIsRoutedByBoardNumberAndWaitedOn) {
  test::LvLibrary& library = Load("0x111");
  constexpr std::uint16_t kBoard = 1;
  constexpr std::uint32_t kCounter1Event = 0x4;
  EXPECT_EQ(LV_FN(library, CVEnableEvent)(kBoard, kCounterKind), kErrNotHeld) << "the counters are not taken yet";
  std::int16_t value = 0;
  ASSERT_EQ(LV_FN(library, CVUCTControl)(kBoard, 0, 0, 8, 0, 1, 0, &value, 0, 0, 0), 0);
  ASSERT_EQ(LV_FN(library, CVEnableEvent)(kBoard, kCounterKind), 0);
  EXPECT_EQ(LV_FN(library, CVWaitForEvent)(kBoard, kCounterKind, 0.0f), kErrTimeout);
  ASSERT_TRUE(cv::emu::raise_counter_event(0, kCounter1Event));
  EXPECT_EQ(LV_FN(library, CVWaitForEvent)(kBoard, kCounterKind, 5.0f), 0);
  EXPECT_EQ(LV_FN(library, CVWaitForEvent)(kBoard, kCounterKind, 0.0f), kErrTimeout) << "each event is taken once";
  ASSERT_EQ(LV_FN(library, CVDisableEvent)(kBoard, kCounterKind), 0);
  ASSERT_TRUE(cv::emu::raise_counter_event(0, kCounter1Event));
  EXPECT_EQ(LV_FN(library, CVWaitForEvent)(kBoard, kCounterKind, 0.0f), kErrTimeout);
  EXPECT_EQ(LV_FN(library, CVUCTControl)(kBoard, 0, 0, 7, 0, 1, 0, &value, 0, 0, 0), 0);
}

TEST_F(BoardCalls, EventCallsRefuseWhatNoTaskAnswers) {
  test::LvLibrary& library = Load("0x111");
  struct Case {
    std::uint32_t value;
    std::int32_t kind;
    std::int32_t result;
  };
  const Case cases[] = {
      {0x2000000, 0, kErrInvalidNumeric},         // an analog-output handle
      {12, kCounterKind, kErrInvalidNumeric},     // no board number, no handle
      {1, kDigitalEdgeKind, kErrMode},            // a board number with a digital kind
      {2, kCounterKind, kErrNoDevice},            // no second board
      {0x4000000, kDigitalEdgeKind, kErrInvalidNumeric},  // the input task is not configured
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.value << " kind " << std::dec << c.kind);
    EXPECT_EQ(LV_FN(library, CVEnableEvent)(c.value, c.kind), c.result);
    EXPECT_EQ(LV_FN(library, CVWaitForEvent)(c.value, c.kind, 0.0f), c.result);
    EXPECT_EQ(LV_FN(library, CVDisableEvent)(c.value, c.kind), c.result);
  }
}

TEST_F(BoardCalls, EventCallsOfALibraryNotReadyAnswerNoDriver) {
  cv::emu::inject_fault(cv::emu::kOpenCode, -1);
  test::LvLibrary& library = Load("0x111");
  cv::emu::clear_faults();
  EXPECT_EQ(LV_FN(library, CVEnableEvent)(1, kCounterKind), kErrNoDriver);
  EXPECT_EQ(LV_FN(library, CVWaitForEvent)(1, kCounterKind, 0.0f), kErrNoDriver);
  EXPECT_EQ(LV_FN(library, CVDisableEvent)(1, kCounterKind), kErrNoDriver);
}

// Volts that the conversion turns into `millivolts` of its table (type 1 J, else K).
float VoltsFor(double millivolts, std::int16_t type) {
  const double scale = type == 1 ? 0.0051706308 : 0.004043672;
  const double shift = type == 1 ? 0.000016 : 0.000011;
  return static_cast<float>((millivolts + shift) / (1000.0 * scale));
}

TEST_F(BoardCalls, ThermocoupleVoltsGiveTheReferenceTableDegrees) {
  test::LvLibrary& library = Load("");
  auto* convert = LV_FN(library, CVAIConvertVoltageToTemp);
  // Reference points (mV at whole degrees Celsius); the search ends on whole degrees, at most the
  // degree below an entry it meets on a span of one.
  struct Point {
    std::int16_t type;
    double millivolts;
    double celsius;
  };
  const Point points[] = {
      {1, 5.269, 100}, {1, 21.848, 400}, {1, 45.494, 800}, {1, 1.019, 20},
      {2, 4.096, 100}, {2, 16.397, 400}, {2, 37.326, 900}, {2, 0.798, 20},
      {0, 16.397, 400},  // any type but 1 is K
  };
  for (const Point& p : points) {
    SCOPED_TRACE(testing::Message() << "type " << p.type << ", " << p.millivolts << " mV");
    const double celsius = convert(VoltsFor(p.millivolts, p.type), p.type, 1);
    EXPECT_EQ(celsius, std::floor(celsius));
    EXPECT_LE(std::fabs(celsius - p.celsius), 1.0);
    EXPECT_EQ(convert(VoltsFor(p.millivolts, p.type), p.type, 2), celsius * 1.8 + 32);
  }
  EXPECT_EQ(convert(1.012943f, 2, 1), 100.0);
  EXPECT_EQ(convert(1.012943f, 2, 2), 212.0);
  // Past either end of the table, whatever the unit.
  EXPECT_EQ(convert(VoltsFor(45.53, 1), 1, 2), 9999.0);
  EXPECT_EQ(convert(VoltsFor(-0.03, 1), 1, 2), -9999.0);
  EXPECT_EQ(convert(VoltsFor(41.0, 2), 2, 1), 9999.0);
  EXPECT_EQ(convert(NAN, 2, 1), -9999.0);
}

// The flags and count of one call, over a capacity of `capacity` flags with guards behind them.
struct Channels {
  static constexpr std::int32_t kUntouched = -7;
  test::GuardedArray<std::int32_t> flags;
  std::int32_t count;
  Channels(std::int32_t capacity) : flags(static_cast<std::size_t>(std::max(capacity, 0)), kUntouched, -99), count(capacity) {}
  std::vector<std::int32_t> Flags() {
    std::vector<std::int32_t> out;
    for (std::size_t i = 0; i < flags.size(); ++i) out.push_back(flags[i]);
    return out;
  }
};

TEST_F(BoardCalls, ChannelTextsBecomeFlags) {
  test::LvLibrary& library = Load("");
  auto* parse = LV_FN(library, CVStrToChannels);
  constexpr std::int32_t u = Channels::kUntouched;
  struct Case {
    const char* text;
    std::int32_t capacity;
    std::int32_t index;
    std::vector<std::int32_t> flags;
    std::int32_t count;
  };
  const Case cases[] = {
      {"1,3;105", 8, 0, {u, 1, u, 1, u, 101, u, u}, 3},
      {"1,3;105", 4, 0, {u, 1, u, 1}, 2},
      {" ;;1,,;3 ;", 4, 0, {u, 1, u, 1}, 2},         // runs of separators and blanks around
      {"0", 3, 2, {u, u, u}, 0},
      {"0", 3, 0, {0, u, u}, 0},
      {"1", 3, 2, {u, u, 1}, 1},
      {"1", 3, 3, {u, u, u}, 1},                     // index past the capacity: counted only
      {"1", 3, -1, {u, u, u}, 1},
      {" \t 1 \n", 3, 0, {1, u, u}, 1},
      {"   ", 3, 0, {u, u, u}, 0},
      {"", 3, 0, {u, u, u}, 0},
      {"2x,abc,-1,99,100", 4, 0, {101, u, 1, u}, 3},  // garbage after digits, no digits (0), negative
      {"4,104,99999999999", 4, 0, {u, u, u, u}, 0},   // positions past the capacity
      {"2", 0, 0, {}, 0},                             // no capacity: nothing changes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" capacity " << c.capacity << " index " << c.index);
    Channels channels(c.capacity);
    test::PStr text = test::PStr::From(c.text);
    parse(text.data(), channels.flags.data(), &channels.count, c.index);
    EXPECT_EQ(channels.Flags(), c.flags);
    EXPECT_EQ(channels.count, c.capacity > 0 ? c.count : c.capacity);
    EXPECT_TRUE(channels.flags.GuardsIntact());
  }
}

TEST_F(BoardCalls, ChannelTextsAreTakenAsTheirCountedCharacters) {
  test::LvLibrary& library = Load("");
  auto* parse = LV_FN(library, CVStrToChannels);
  Channels counted(8);
  test::PStr text = test::PStr::Raw(3, "1,3,5,7");
  parse(text.data(), counted.flags.data(), &counted.count, 0);
  EXPECT_EQ(counted.count, 2);
  EXPECT_EQ(counted.flags[5], Channels::kUntouched);

  // No string: LabVIEW's -1, or null; the flags stay as they were.
  for (const std::uint8_t* none : {reinterpret_cast<const std::uint8_t*>(~std::uintptr_t{0}),
                                   static_cast<const std::uint8_t*>(nullptr)}) {
    Channels channels(4);
    parse(none, channels.flags.data(), &channels.count, 0);
    EXPECT_EQ(channels.count, 0);
    EXPECT_EQ(channels.Flags(), std::vector<std::int32_t>(4, Channels::kUntouched));
  }
  // Without a count or a flag array nothing is written through them.
  test::PStr list = test::PStr::From("1,2");
  parse(list.data(), nullptr, nullptr, 0);
  std::int32_t count = 4;
  parse(list.data(), nullptr, &count, 0);
  EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace cvlv
