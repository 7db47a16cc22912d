// The multimedia timer component: its property rules, and that no callback runs once a stop or
// the destructor has returned.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "MultimediaTimer.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;

auto Handler() {
  return [](void*) {};
}

TEST(MultimediaTimer, PropertyWritesStartAndKillAsTheRulesSay) {
  TMultimediaTimer timer;
  EXPECT_FALSE(timer.Enabled());
  EXPECT_EQ(timer.Interval(), 1000u);
  EXPECT_FALSE(timer.Running());

  timer.SetEnabled(true);  // no handler: nothing starts
  EXPECT_FALSE(timer.Running());
  timer.SetOnTimer(Handler());
  EXPECT_TRUE(timer.Running());
  EXPECT_EQ(timer.Starts(), 1u);

  timer.SetInterval(50);  // a new interval restarts
  timer.SetInterval(50);  // the same one again does nothing
  timer.SetEnabled(true);
  EXPECT_EQ(timer.Starts(), 2u);
  EXPECT_EQ(timer.Kills(), 1u);

  timer.SetEnabled(false);
  timer.SetEnabled(true);
  EXPECT_EQ(timer.Kills(), 2u);
  EXPECT_EQ(timer.Starts(), 3u);

  timer.SetOnTimer(Handler());  // always brings the timer up to date
  EXPECT_EQ(timer.Starts(), 4u);
  timer.SetOnTimer(nullptr);
  EXPECT_FALSE(timer.Running());
  timer.SetOnTimer(Handler());
  timer.SetInterval(0);
  EXPECT_FALSE(timer.Running());
  EXPECT_EQ(timer.Kills(), 5u);
}

TEST(MultimediaTimer, AnIntervalTheDeviceCannotServeRaisesItsMessage) {
  TMultimediaTimer timer;
  timer.SetOnTimer(Handler());
  timer.SetInterval(TMultimediaTimer::kMaxPeriod + 1);
  try {
    timer.SetEnabled(true);
    FAIL() << "no exception";
  } catch (const EOutOfResources& e) {
    EXPECT_STREQ(e.what(), "Not enough timers available");
  }
  EXPECT_FALSE(timer.Running());
  EXPECT_TRUE(timer.Enabled());
  timer.SetInterval(20);  // the next write starts it
  EXPECT_TRUE(timer.Running());
}

// A handler that sleeps while the owner stops the timer: the stop waits for it, and nothing is
// called afterwards.
struct SleepyHandler {
  std::mutex mutex;
  std::condition_variable changed;
  int entered = 0;
  int returned = 0;
  std::atomic<bool> stopped{false};
  std::atomic<bool> calledAfterStop{false};

  TMultimediaTimer::TNotifyEvent Make() {
    return [this](void* sender) {
      EXPECT_EQ(sender, nullptr);
      if (stopped) calledAfterStop = true;
      {
        std::lock_guard lock(mutex);
        ++entered;
      }
      changed.notify_all();
      std::this_thread::sleep_for(30ms);
      std::lock_guard lock(mutex);
      ++returned;
    };
  }
  void WaitUntilInside() {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return entered > returned; }));
  }
  int Returned() {
    std::lock_guard lock(mutex);
    return returned;
  }
  int Entered() {
    std::lock_guard lock(mutex);
    return entered;
  }
};

TEST(MultimediaTimer, NoCallbackRunsAfterAStopOrTheDestructor) {
  SleepyHandler handler;
  {
    TMultimediaTimer timer;
    timer.SetInterval(1);
    timer.SetOnTimer(handler.Make());
    timer.SetEnabled(true);
    handler.WaitUntilInside();
    timer.SetEnabled(false);
    handler.stopped = true;
    EXPECT_EQ(handler.Returned(), handler.Entered()) << "the stop waited for the running callback";
    std::this_thread::sleep_for(20ms);  // twenty periods in which nothing may fire
    EXPECT_FALSE(handler.calledAfterStop);

    handler.stopped = false;
    timer.SetEnabled(true);
    handler.WaitUntilInside();
  }
  handler.stopped = true;
  EXPECT_EQ(handler.Returned(), handler.Entered()) << "the destructor waited for the running callback";
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(handler.calledAfterStop);
}

}  // namespace
}  // namespace quillon
