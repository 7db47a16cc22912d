#include <gtest/gtest.h>

#include <vector>

#include "TriggerSearch.h"

namespace {

using namespace hpcorvane;

// A ring of 1000 scans, reader 50, writer 500, rising at 1000 with a crossing in one scan.
std::function<std::int32_t(std::uint32_t)> StepAt(std::uint32_t crossing) {
  return [crossing](std::uint32_t scan) { return scan >= crossing ? 3000 : 0; };
}

TEST(TriggerSearch, WindowAndResumeExamples) {
  const RingPositions ring{1000, 500, 50, 1};
  const TriggerLevels rising{900, 1000, false};
  struct Case {
    std::uint32_t crossing, post;
    bool window;
    std::uint32_t first, reader, carry;
  };
  const Case cases[] = {
      {100, 20, true, 90, 130, 0},    // scans 90 to 119, next search from 130
      {480, 20, true, 470, 500, 10},  // scans 470 to 499, next search from 510
      {480, 21, false, 0, 479, 0},    // scan 500 not yet written: back to one before the crossing
  };
  for (const auto& c : cases) {
    const TriggerOutcome o = SearchTrigger(ring, 0, rising, 10, c.post, StepAt(c.crossing));
    EXPECT_EQ(o.window, c.window) << c.crossing << "/" << c.post;
    if (c.window) {
      EXPECT_EQ(o.first, c.first);
    }
    EXPECT_EQ(o.reader, c.reader);
    EXPECT_EQ(o.carry, c.carry);
  }
  // The carry skips the scans a window already took.
  std::vector<std::uint32_t> examined;
  SearchTrigger(ring, 10, rising, 10, 20, [&](std::uint32_t s) {
    examined.push_back(s);
    return 0;
  });
  ASSERT_FALSE(examined.empty());
  EXPECT_EQ(examined.front(), 60u);
}

TEST(TriggerSearch, FallingCrossingNeedsAPreviousValue) {
  const std::vector<std::int32_t> samples = {900, 700, 300};
  const RingPositions ring{1000, 3, 0, 1};
  const TriggerLevels falling{500, 600, true};
  const TriggerOutcome o = SearchTrigger(ring, 0, falling, 0, 0, [&](std::uint32_t s) { return samples[s]; });
  EXPECT_TRUE(o.window);
  EXPECT_EQ(o.first, 2u);  // the third scan examined
  // A first scan below the level is no crossing.
  const std::vector<std::int32_t> low = {300, 300};
  const TriggerOutcome none = SearchTrigger({1000, 2, 0, 1}, 0, falling, 0, 0, [&](std::uint32_t s) { return low[s]; });
  EXPECT_FALSE(none.window);
  EXPECT_EQ(none.reader, 2u);
}

TEST(TriggerSearch, NoCrossingMovesToTheSearchEnd) {
  const TriggerLevels rising{900, 1000, false};
  auto flat = [](std::uint32_t) { return 0; };
  EXPECT_EQ(SearchTrigger({1000, 500, 50, 1}, 0, rising, 1, 1, flat).reader, 500u);
  // A wrapped writer: the search runs to the ring's end and goes on at 0.
  EXPECT_EQ(SearchTrigger({1000, 100, 700, 1}, 0, rising, 1, 1, flat).reader, 0u);
}

}  // namespace
