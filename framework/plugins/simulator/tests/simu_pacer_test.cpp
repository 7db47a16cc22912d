// The simulated worker's deadlines, on made-up times: the rate holds whatever each frame takes,
// a short delay is made up, a long stall is skipped instead of burst through.
#include <gtest/gtest.h>

#include "OxaSimuPacer.h"

namespace {

using Clock = COxaSimuPacer::Clock;
using std::chrono::microseconds;

TEST(SimuPacer, DeadlinesKeepTheRateWhateverEachFrameTakes) {
  const Clock::time_point t0{};
  COxaSimuPacer pacer(t0, 100e-6, 800e-6);
  // Each frame ends 70 us into its period: the next is still due on the grid.
  for (int k = 1; k <= 1000; ++k) EXPECT_EQ(pacer.Next(t0 + microseconds(100 * (k - 1) + 70)), t0 + microseconds(100 * k)) << k;
}

TEST(SimuPacer, AShortDelayIsMadeUpAndALongStallSkipped) {
  const Clock::time_point t0{};
  COxaSimuPacer pacer(t0, 100e-6, 800e-6);
  EXPECT_EQ(pacer.Next(t0 + microseconds(50)), t0 + microseconds(100));
  // 500 us late, within the limit: the frames due meanwhile come at once, then the grid again.
  EXPECT_EQ(pacer.Next(t0 + microseconds(700)), t0 + microseconds(200));
  EXPECT_EQ(pacer.Next(t0 + microseconds(701)), t0 + microseconds(300));
  // A stall of 10 ms: the time is skipped, the next frame a period after the worker came back.
  const Clock::time_point back = t0 + microseconds(10'700);
  EXPECT_EQ(pacer.Next(back), back + microseconds(100));
  EXPECT_EQ(pacer.Next(back + microseconds(120)), back + microseconds(200));
}

TEST(SimuPacer, ShortFramesComeInGroupsThatKeepTheRate) {
  const Clock::time_point t0{};
  COxaSimuPacer pacer(t0, 100e-6, 5e-3, 1e-3);  // groups of ten frames
  for (int group = 1; group <= 50; ++group) {
    const Clock::time_point woke = t0 + microseconds(1000 * (group - 1) + 60);
    for (int k = 1; k < 10; ++k) EXPECT_EQ(pacer.Next(woke + microseconds(k)), woke + microseconds(k)) << group;
    EXPECT_EQ(pacer.Next(woke + microseconds(10)), t0 + microseconds(1000 * group)) << group;
  }
}

}  // namespace
