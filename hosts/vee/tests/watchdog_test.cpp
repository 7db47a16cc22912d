#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "Watchdog.h"
#include "wait_until.h"

namespace {

using hpcorvane::Watchdog;
using hpcorvane::WatchdogExpired;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The count before the increment must exceed the limit: with limit 3, ticks 1 to 4 pass and
// the fifth stops; limit 0 switches the watchdog off.
TEST(Watchdog, TickRule) {
  struct Case {
    std::int64_t ticks;
    std::int32_t limit;
    bool expired;
  };
  const Case cases[] = {{0, 3, false}, {4, 3, false}, {5, 3, true}, {500, 3, true},
                        {501, 500, false}, {502, 500, true}, {1'000'000, 0, false}};
  for (const auto& c : cases) EXPECT_EQ(WatchdogExpired(c.ticks, c.limit), c.expired) << c.ticks << " " << c.limit;
}

// When the watchdog's thread stopped the workers, and how often; the calls' lock it takes.
struct Expiry {
  std::mutex calls;
  std::atomic<int> count{0};
  std::atomic<bool> done{false};
  std::atomic<Clock::rep> at{0};
  // A call as the driver makes it: under the calls' lock.
  void Call(Watchdog& watchdog) {
    std::lock_guard call(calls);
    watchdog.Reset();
  }
  std::function<void()> Callback() {
    return [this] {
      at = Clock::now().time_since_epoch().count();
      ++count;
      done = true;
    };
  }
  // A bounded wait on real time, which no manual clock advances.
  bool Wait(int times = 1) const {
    return test_support::WaitUntil([&] { return count >= times; });
  }
};

// Calls push the armed timer on: calls for several limits keep the workers running, and the
// stop comes once the limit has passed since the last of them, not counted from an earlier one.
// Each call, as the driver makes it, holds the calls' lock while it reads its time and resets, and
// the lock is taken before the watchdog is armed: an expiry waits for the call under way and sees
// its reset, so a test thread held up inside a call or before the first lets nothing run out. One
// that a busy machine holds up for the limit between two calls lets it run out, as it should.
TEST(Watchdog, CallsKeepItFromExpiringAndTheLimitCountsFromTheLast) {
  const std::atomic<std::int32_t> limit{250};
  Expiry expiry;
  std::vector<Clock::time_point> calls;
  std::unique_lock call(expiry.calls);
  Watchdog watchdog(limit, expiry.calls, expiry.Callback());
  for (const auto end = Clock::now() + milliseconds(900);;) {
    calls.push_back(Clock::now());  // before the reset: the watchdog's own reading is no earlier
    watchdog.Reset();
    call.unlock();
    if (calls.back() >= end) break;
    std::this_thread::sleep_for(milliseconds(2));
    call.lock();
  }
  Clock::duration longestGap{0};
  for (std::size_t i = 1; i < calls.size(); ++i) longestGap = std::max(longestGap, calls[i] - calls[i - 1]);
  EXPECT_TRUE(!expiry.done || longestGap >= milliseconds(250)) << "calls every 2 ms for 900 ms";
  ASSERT_TRUE(expiry.Wait());
  const Clock::time_point at{Clock::duration(expiry.at.load())};
  // The last call before the stop (the first call came before any stop).
  const auto next = std::upper_bound(calls.begin(), calls.end(), at);
  ASSERT_NE(next, calls.begin());
  EXPECT_GE(at - *(next - 1), milliseconds(250));
}

// Off (0) until a limit is set; a limit that has already passed since the last call stops the
// workers at once, and a watchdog ended first stops nothing.
TEST(Watchdog, ALimitSetWhileItRunsReachesIt) {
  std::atomic<std::int32_t> limit{0};
  Expiry expiry;
  Watchdog watchdog(limit, expiry.calls, expiry.Callback());
  std::this_thread::sleep_for(milliseconds(30));
  EXPECT_FALSE(expiry.done);
  limit = 5;
  watchdog.LimitChanged();
  EXPECT_TRUE(expiry.Wait());

  Expiry never;
  {
    const std::atomic<std::int32_t> off{0};
    Watchdog ended(off, never.calls, never.Callback());
    ended.Reset();
  }
  EXPECT_FALSE(never.done);
}

// An expiry stops the workers, and the watchdog goes on watching: the next call arms it again,
// and the workers that call resumed are stopped once the limit has passed since it. Silence
// after an expiry stops nothing more.
TEST(Watchdog, ItWatchesOnAfterAnExpiry) {
  const std::atomic<std::int32_t> limit{5};
  Expiry expiry;
  Watchdog watchdog(limit, expiry.calls, expiry.Callback());
  ASSERT_TRUE(expiry.Wait(1));
  for (int round = 2; round <= 4; ++round) {
    expiry.Call(watchdog);
    ASSERT_TRUE(expiry.Wait(round)) << "round " << round;
  }
  std::this_thread::sleep_for(milliseconds(30));
  EXPECT_EQ(expiry.count, 4);
}

// A call under way holds the calls' lock: the expiry waits for it, and a call that set the
// count back meanwhile puts it off. The stop of the measurement, made by a call that holds the
// lock, ends a watchdog whose expiry is waiting for it.
TEST(Watchdog, AnExpiryNeverMeetsACall) {
  const std::atomic<std::int32_t> limit{2};
  Expiry expiry;
  {
    std::unique_lock call(expiry.calls);
    Watchdog watchdog(limit, expiry.calls, expiry.Callback());
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_EQ(expiry.count, 0);
    watchdog.Reset();
  }
  EXPECT_EQ(expiry.count, 0) << "ended while it waited";

  // The call's lock is taken before the watchdog is armed: however long this thread is held up,
  // its expiry can only come once the call below has ended.
  const std::atomic<std::int32_t> longer{100};
  std::unique_lock call(expiry.calls);
  Watchdog watchdog(longer, expiry.calls, expiry.Callback());
  std::this_thread::sleep_for(milliseconds(150));
  const Clock::time_point last = Clock::now();  // before the call: the watchdog's own reading is no earlier
  watchdog.Reset();
  call.unlock();
  ASSERT_TRUE(expiry.Wait(1));
  EXPECT_GE(Clock::time_point(Clock::duration(expiry.at.load())) - last, milliseconds(100));
}

}  // namespace
