#include <gtest/gtest.h>

#include <atomic>

#include "Driver.h"

namespace {

using namespace hpcorvane;

struct CountingWorker : Worker {
  std::atomic<int>* stops;
  explicit CountingWorker(std::atomic<int>* s) : stops(s) {}
  bool Resume() override { return true; }
  void Stop() override { ++*stops; }
};

TEST(Watchdog, StopsOnlyItsAdaptersWorkersPastTheLimit) {
  std::atomic<int> stopsA{0}, stopsB{0};
  AdapterRecord a, b;
  a.workers[0] = std::make_unique<CountingWorker>(&stopsA);
  b.workers[3] = std::make_unique<CountingWorker>(&stopsB);
  State().watchdogLimit = 3;
  // The count before the increment must exceed the limit: ticks 0..3 pass, the fifth stops.
  for (int i = 0; i < 4; ++i) WatchdogTick(a);
  EXPECT_EQ(stopsA, 0);
  WatchdogTick(a);
  EXPECT_EQ(stopsA, 1);
  EXPECT_EQ(stopsB, 0) << "each adapter counts its own ticks";
  WatchdogTick(b);
  EXPECT_EQ(stopsB, 0);

  // Limit 0 switches it off.
  State().watchdogLimit = 0;
  for (int i = 0; i < 100; ++i) WatchdogTick(b);
  EXPECT_EQ(stopsB, 0);
  State().watchdogLimit = kDefaultWatchdogLimit;
}

}  // namespace
