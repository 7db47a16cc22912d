// A transfer's clock arithmetic at the ends of its range.
#include <chrono>

#include <gtest/gtest.h>

#include "transfer/transfer.h"

namespace cv::lvrt {
namespace {

TEST(TransferClock, ScansTooFarAwayForNanosecondsAreDueNever) {
  Transfer t;
  t.start = std::chrono::seconds(10);
  // The slowest channel-list clock: 11 MHz / 2^32 per entry of a 64-entry list.
  t.rate = {11'000'000, (std::uint64_t{1} << 32) * 64};
  EXPECT_GT(t.time_of(1), t.start);
  EXPECT_EQ(t.scans_due(t.time_of(1000)), 1000u);
  for (const std::uint64_t scan : {std::uint64_t{1} << 24, std::uint64_t{1} << 40, ~std::uint64_t{0}}) {
    EXPECT_EQ(t.time_of(scan), std::chrono::nanoseconds::max()) << scan;
  }
  t.rate = {1, ~std::uint64_t{0}};  // a product past 128 bits
  EXPECT_EQ(t.time_of(~std::uint64_t{0}), std::chrono::nanoseconds::max());
}

}  // namespace
}  // namespace cv::lvrt
