/*
 * Checks that an address put in a record's buffer slot reads back unchanged, and that field
 * offsets and capacities of records exchanged with the driver keep their exact values.
 */
#include <cstddef>

#include <gtest/gtest.h>

#include "corvane/cv_protocol.h"

namespace {

TEST(Protocol, AddressesSurviveTheTwoWordSlot) {
  cv::SamplesRecord r{};
  int target = 0;
  r.buffer.set(&target);
  EXPECT_EQ(r.buffer.get(), &target);
  EXPECT_EQ(r.count, 0u);
  EXPECT_EQ(r.unused[0], 0u);
}

TEST(Protocol, RecordLayoutsCrossingTheDriverAreExact) {
  EXPECT_EQ(offsetof(CvBufState, index), 8u);
  EXPECT_EQ(offsetof(CvBufState, valid), 12u);
  EXPECT_EQ(cv::kEepromWordsPerRecord, 256u);
  EXPECT_EQ(cv::AsyncInitRecord::kListCapacity, 122u);
}

}  // namespace
