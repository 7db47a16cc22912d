#include <cstddef>

#include <gtest/gtest.h>

#include "corvane/cv_protocol.h"

namespace {

TEST(Protocol, AddressesSurviveTheTwoWordSlot) {
  cv::IoRecord r{};
  int target = 0;
  cv::put_address(r, cv::kAddressWords, &target);
  EXPECT_EQ(cv::get_address(r, cv::kAddressWords), &target);
  EXPECT_EQ(r.w[0], 0u);
  EXPECT_EQ(r.w[4], 0u);
}

TEST(Protocol, RecordLayoutsCrossingTheDriverAreExact) {
  EXPECT_EQ(offsetof(CvBufState, index), 8u);
  EXPECT_EQ(offsetof(CvBufState, valid), 12u);
  EXPECT_EQ(cv::kEepromWordsPerRecord, 256u);
  EXPECT_EQ(cv::init::kListCapacity, 122u);
}

}  // namespace
