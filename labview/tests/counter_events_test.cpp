// The counter-timer task's event operations in process (the board-level event calls route to
// them): they need the counters held, arm and re-arm the counter-timer events, wait for one, and
// report every failure of the wait, and a wait a disable ended, as a time-out.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CLvDriver.h"
#include "LvErrors.h"
#include "corvane/cv_protocol.h"
#include "corvane/emulator_control.h"
#include "emulated_boards.h"
#include "wait_until.h"

namespace cvlv {
namespace {

constexpr std::uint32_t kCounterTimerKind = 5;
constexpr std::uint32_t kCounter1Event = 0x4;

class CounterEvents : public test_support::EmulatedBoards {
 protected:
  CounterEvents() : EmulatedBoards(test_support::EmulatorClock::Real) {}

  // The event and interrupt requests sent since the last call, as (request, w0, w1); the log
  // cleared.
  static std::vector<std::array<std::uint32_t, 3>> Taken() {
    std::vector<std::array<std::uint32_t, 3>> sent;
    for (const cv::emu::LoggedRequest& r : cv::emu::request_log()) {
      const auto request = static_cast<cv::Request>(r.code);
      if (request == cv::Request::EnableInterrupt)
        sent.push_back({static_cast<std::uint32_t>(r.code), r.words[0], 0});
      if (request == cv::Request::SetUserEvents || request == cv::Request::ClearUserEvents)
        sent.push_back({static_cast<std::uint32_t>(r.code), r.words[0], r.words[1]});
    }
    cv::emu::clear_request_log();
    return sent;
  }
};

TEST_F(CounterEvents, AnArmedCounterEventEndsTheWaitAndIsArmedAgain) {
  UseBoards("0x111");
  CLvDriver driver(nullptr);
  ASSERT_TRUE(driver.Ready());
  CLvCounterTimer& counters = *driver.Board(0)->CounterTimer();
  EXPECT_EQ(counters.EnableEvent(kCounter1Event, 0), kErrNotHeld);
  EXPECT_EQ(counters.WaitForEvent(kCounter1Event, 0.0f), kErrNotHeld);
  EXPECT_EQ(counters.DisableEvent(kCounter1Event), kErrNotHeld);

  std::uint16_t value = 0;
  ASSERT_EQ(counters.Run({.code = CLvCounterTimer::kCodeHold}, value), 0);
  EXPECT_EQ(counters.WaitForEvent(kCounter1Event, 0.0f), kErrTimeout) << "nothing enabled, nothing to wait for";

  constexpr auto kEnable = static_cast<std::uint32_t>(cv::Request::EnableInterrupt);
  constexpr auto kSet = static_cast<std::uint32_t>(cv::Request::SetUserEvents);
  constexpr auto kClear = static_cast<std::uint32_t>(cv::Request::ClearUserEvents);
  cv::emu::clear_request_log();
  ASSERT_EQ(counters.EnableEvent(kCounter1Event, 1), 0);
  EXPECT_EQ(Taken(), (std::vector<std::array<std::uint32_t, 3>>{{kEnable, 1, 0},
                                                                 {kSet, kCounterTimerKind, kCounter1Event}}));

  ASSERT_TRUE(cv::emu::raise_counter_event(0, kCounter1Event));
  EXPECT_EQ(counters.WaitForEvent(kCounter1Event, 5.0f), 0);
  EXPECT_EQ(Taken(), (std::vector<std::array<std::uint32_t, 3>>{{kSet, kCounterTimerKind, kCounter1Event}}));
  // Nothing raised since: the wait runs out; so does a wait the driver refuses.
  EXPECT_EQ(counters.WaitForEvent(kCounter1Event, 0.0f), kErrTimeout);
  cv::emu::inject_fault(static_cast<int>(cv::Request::SetUserEvents), -1, 1);
  ASSERT_TRUE(cv::emu::raise_counter_event(0, kCounter1Event));
  EXPECT_EQ(counters.WaitForEvent(kCounter1Event, 5.0f), kErrTimeout) << "the re-arm failed";

  Taken();
  ASSERT_EQ(counters.DisableEvent(kCounter1Event), 0);
  EXPECT_EQ(Taken(), (std::vector<std::array<std::uint32_t, 3>>{{kEnable, 0, 0},
                                                                 {kClear, kCounterTimerKind, kCounter1Event}}));
  EXPECT_EQ(counters.WaitForEvent(kCounter1Event, 0.0f), kErrTimeout);
  cv::emu::inject_fault(static_cast<int>(cv::Request::EnableInterrupt), -1, 1);
  EXPECT_EQ(counters.EnableEvent(kCounter1Event, 0), kErrHardware);
  cv::emu::inject_fault(static_cast<int>(cv::Request::ClearUserEvents), -1, 1);
  EXPECT_EQ(counters.DisableEvent(kCounter1Event), kErrHardware);

  // A disable from another thread ends a wait without an event, and the wait does not arm the
  // events again. The wait's own time-out is longer than the bound on its end, so that a wait
  // that ran out is not taken for one the disable ended.
  ASSERT_EQ(counters.EnableEvent(kCounter1Event, 0), 0);
  std::int32_t waited = 0;
  std::atomic<bool> ended{false};
  std::thread waiter([&] {
    waited = counters.WaitForEvent(kCounter1Event, 2.0f * test_support::kWaitBound.count());
    ended = true;
  });
  EXPECT_TRUE(test_support::WaitUntil([] { return cv::emu::waiting_threads(0) != 0; })) << "the wait never began";
  Taken();
  EXPECT_EQ(counters.DisableEvent(kCounter1Event), 0);
  EXPECT_TRUE(test_support::WaitUntil([&] { return ended.load(); })) << "the disable did not end the wait";
  waiter.join();
  EXPECT_EQ(waited, kErrTimeout);
  EXPECT_EQ(Taken(), (std::vector<std::array<std::uint32_t, 3>>{{kEnable, 0, 0},
                                                                 {kClear, kCounterTimerKind, kCounter1Event}}));

  // A release gives the events back with everything else.
  ASSERT_EQ(counters.Run({.code = CLvCounterTimer::kCodeRelease}, value), 0);
  EXPECT_EQ(counters.EnableEvent(kCounter1Event, 0), kErrNotHeld);
}

}  // namespace
}  // namespace cvlv
