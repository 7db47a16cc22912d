/*
 * Exercises a timer whose callback runs on a thread other than the test's, which is why the
 * counters and flags are atomic. The tests wait for a callback to be seen before they stop,
 * restart or destroy the timer, then check that the old callback has ended.
 */
#include "vcl/PeriodicTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "wait_until.h"

using namespace std::chrono_literals;
using test_support::WaitUntil;

namespace {

TEST(PeriodicTimer, RefusesAnIntervalOfZeroAndAnEmptyCallback) {
  vcl::PeriodicTimer timer;
  EXPECT_FALSE(timer.Start(0ms, [] {}));
  EXPECT_FALSE(timer.Start(10ms, nullptr));
  EXPECT_FALSE(timer.Running());
}

TEST(PeriodicTimer, FiresRepeatedlyUntilStopped) {
  vcl::PeriodicTimer timer;
  std::atomic<int> fired{0};
  ASSERT_TRUE(timer.Start(1ms, [&] { ++fired; }));
  EXPECT_TRUE(timer.Running());
  EXPECT_EQ(timer.Interval(), 1ms);
  ASSERT_TRUE(WaitUntil([&] { return fired >= 3; }));
  timer.Stop();
  // Read only after Stop has returned, since a callback still under way could raise the count. The
  // sleep below spans five 1 ms intervals, time enough for a stray firing to show.
  const int after_stop = fired;
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(fired, after_stop);
  EXPECT_FALSE(timer.Running());
}

TEST(PeriodicTimer, StopWaitsForTheRunningCallback) {
  vcl::PeriodicTimer timer;
  std::atomic<bool> inside{false};
  std::atomic<bool> finished{false};
  ASSERT_TRUE(timer.Start(1ms, [&] {
    inside = true;
    std::this_thread::sleep_for(30ms);
    finished = true;
  }));
  // Stop has to arrive during the 30 ms sleep: finished is set after it, so it can be true below
  // only if Stop blocked until the callback returned.
  ASSERT_TRUE(WaitUntil([&] { return inside.load(); }));
  timer.Stop();
  EXPECT_TRUE(finished);
}

TEST(PeriodicTimer, NoCallbackRunsAfterDestruction) {
  std::atomic<int> running{0};
  std::atomic<bool> started{false};
  {
    vcl::PeriodicTimer timer;
    ASSERT_TRUE(timer.Start(1ms, [&] {
      ++running;
      started = true;
      std::this_thread::sleep_for(10ms);
      --running;
    }));
    ASSERT_TRUE(WaitUntil([&] { return started.load(); }));
  }
  // The count is 1 while a callback sleeps and 0 once it leaves, so a destructor that returned
  // early would show here as 1.
  EXPECT_EQ(running, 0);
}

TEST(PeriodicTimer, ACallbackMayStopOrRestartItsOwnTimer) {
  vcl::PeriodicTimer timer;
  std::atomic<int> first{0}, second{0};
  ASSERT_TRUE(timer.Start(1ms, [&] {
    if (++first == 2) {
      ASSERT_TRUE(timer.Start(2ms, [&] {
        if (++second == 2) timer.Stop();
      }));
    }
  }));
  // The count reaches 2 just before the callback calls Stop, so waiting for the count alone could
  // still find the timer running.
  ASSERT_TRUE(WaitUntil([&] { return second >= 2 && !timer.Running(); }));
  EXPECT_EQ(first, 2);
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(second, 2);
  EXPECT_EQ(timer.Interval(), 2ms);
}

TEST(PeriodicTimer, StartAgainReplacesTheCallback) {
  vcl::PeriodicTimer timer;
  std::atomic<int> a{0}, b{0};
  ASSERT_TRUE(timer.Start(1ms, [&] { ++a; }));
  ASSERT_TRUE(WaitUntil([&] { return a > 0; }));
  ASSERT_TRUE(timer.Start(1ms, [&] { ++b; }));
  const int a_then = a;
  ASSERT_TRUE(WaitUntil([&] { return b >= 2; }));
  EXPECT_EQ(a, a_then);
}

}  // namespace
