#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Watchdog.h"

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

// When the watchdog's thread stopped the workers, and whether it did.
struct Expiry {
  std::atomic<bool> done{false};
  std::atomic<Clock::rep> at{0};
  std::function<void()> Callback() {
    return [this] {
      at = Clock::now().time_since_epoch().count();
      done = true;
    };
  }
  // A bounded wait on real time, which no manual clock advances.
  bool Wait() const {
    for (int i = 0; i < 5000 && !done; ++i) std::this_thread::sleep_for(milliseconds(1));
    return done;
  }
};

// Calls push the armed timer on: calls for several limits keep the workers running, and the
// stop comes once the limit has passed since the last of them, not counted from an earlier one.
// The limit is well above a loaded machine's scheduling delays.
TEST(Watchdog, CallsKeepItFromExpiringAndTheLimitCountsFromTheLast) {
  const std::atomic<std::int32_t> limit{250};
  Expiry expiry;
  Watchdog watchdog(limit, expiry.Callback());
  Clock::time_point last = Clock::now();
  for (const auto end = last + milliseconds(900); Clock::now() < end;) {
    watchdog.Reset();
    last = Clock::now();
    std::this_thread::sleep_for(milliseconds(2));
  }
  EXPECT_FALSE(expiry.done) << "calls every 2 ms for 900 ms";
  ASSERT_TRUE(expiry.Wait());
  EXPECT_GE(Clock::time_point(Clock::duration(expiry.at.load())) - last, milliseconds(250 + 2));
}

// Off (0) until a limit is set; a limit that has already passed since the last call stops the
// workers at once, and a watchdog ended first stops nothing.
TEST(Watchdog, ALimitSetWhileItRunsReachesIt) {
  std::atomic<std::int32_t> limit{0};
  Expiry expiry;
  Watchdog watchdog(limit, expiry.Callback());
  std::this_thread::sleep_for(milliseconds(30));
  EXPECT_FALSE(expiry.done);
  limit = 5;
  watchdog.LimitChanged();
  EXPECT_TRUE(expiry.Wait());

  Expiry never;
  {
    const std::atomic<std::int32_t> off{0};
    Watchdog ended(off, never.Callback());
    ended.Reset();
  }
  EXPECT_FALSE(never.done);
}

}  // namespace
