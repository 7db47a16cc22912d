#include <gtest/gtest.h>

#include "Watchdog.h"

namespace {

using hpcorvane::WatchdogExpired;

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

}  // namespace
