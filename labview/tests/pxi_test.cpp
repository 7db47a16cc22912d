// PXI trigger routing through the built library, over the board set the board API read at its
// load (CORVANE_BOARDS in CMakeLists): board 1 a PXI multifunction board, board 2 a PCI board.
// The board API's line counters belong to the process: every test leaves nothing routed.
#include <gtest/gtest.h>

#include "LvErrors.h"
#include "corvane/cv_protocol.h"
#include "lv_host.h"

namespace cvlv {
namespace {

constexpr const char* kBoards = "0x211,0x111";
constexpr std::int32_t kUnrouted = 255;
constexpr std::int32_t kNoRouting = -1;  // the board API's answer for a board or signal it cannot route
constexpr std::int32_t kConvClockOut = 2;  // an output, stored as its line | 8

class Pxi : public test::BoardsTest {
 protected:
  void SetUp() override { Load(kBoards); }
  void TearDown() override {
    for (std::int32_t signal = 0; signal < 5; ++signal) EXPECT_EQ(Route(1, 0, signal, 0, 0), 0);
    test::BoardsTest::TearDown();
  }
  std::int32_t Route(std::uint32_t board, std::int32_t connect, std::int32_t signal, std::int32_t line,
                     std::int32_t save) {
    return LV_FN(*library_, CVRoutePXISignal)(board, connect, signal, line, save);
  }
  // The line of `signal`, or the call's failure as a negative number.
  std::int32_t State(std::uint32_t board, std::int32_t signal, std::int32_t restore = 0) {
    std::int32_t line = -7;
    const std::int32_t result = LV_FN(*library_, CVGetPXISignalState)(board, restore, signal, &line);
    return result != 0 ? result : line;
  }
};

TEST_F(Pxi, ALineRoutedIsAppliedToTheBoardAndReadBack) {
  ASSERT_EQ(Route(1, 1, kConvClockOut, 5, 0), 0);
  EXPECT_EQ(State(1, kConvClockOut), 5);
  // Applied at once: the routing register got the five connection values, signal 2's as 5 | 8.
  const auto probe = cv::emu::pxi_routing(0);
  ASSERT_TRUE(probe.has_value());
  EXPECT_EQ(probe->written, cv::emu::kPxiRoutingValues);
  EXPECT_EQ(probe->values, (std::array<std::uint32_t, 5>{0, 0, 13, 0, 0}));

  ASSERT_EQ(Route(1, 0, kConvClockOut, 0, 0), 0);
  EXPECT_EQ(State(1, kConvClockOut), kUnrouted);
  EXPECT_EQ(cv::emu::pxi_routing(0)->values[2], 0u);
}

TEST_F(Pxi, SavedRoutingIsRestoredOnRequest) {
  ASSERT_EQ(Route(1, 1, 0, 3, 1), 0);  // saved with line 3
  ASSERT_EQ(Route(1, 0, 0, 0, 0), 0);  // taken away, not saved
  EXPECT_EQ(State(1, 0), kUnrouted);
  EXPECT_EQ(State(1, 0, 1), 3);
  EXPECT_EQ(cv::emu::pxi_routing(0)->values[0], 3u);
  // Saved as nothing routed again, so that later runs start clean.
  ASSERT_EQ(Route(1, 0, 0, 0, 1), 0);
}

TEST_F(Pxi, FailuresPassOnTheBoardApisOwnResult) {
  EXPECT_EQ(Route(1, 1, 5, 3, 0), kNoRouting);  // signal above 4
  EXPECT_EQ(State(1, 5), kUnrouted);
  EXPECT_EQ(Route(2, 1, 0, 3, 0), kNoRouting);  // a PCI board has no routing
  EXPECT_EQ(State(2, 0), kUnrouted);
  EXPECT_EQ(Route(3, 1, 0, 3, 0), kErrNoDevice);
  EXPECT_EQ(State(9, 0), kErrNoDevice);

  // A failed apply skips the save and hands back the driver's code unchanged.
  constexpr int kDriverFault = -150;
  cv::emu::inject_fault(static_cast<int>(cv::Request::DioCmdWrite), kDriverFault);
  EXPECT_EQ(Route(1, 1, 0, 4, 1), kDriverFault);
  cv::emu::clear_faults();
  EXPECT_EQ(State(1, 0), 4);  // stored, though the board did not take it

  std::int32_t untouched = -7;
  EXPECT_EQ(LV_FN(*library_, CVGetPXISignalState)(1, 0, 0, nullptr), kErrInvalidNumeric);
  EXPECT_EQ(LV_FN(*library_, CVGetPXISignalState)(3, 0, 0, &untouched), kErrNoDevice);
  EXPECT_EQ(untouched, -7);
}

}  // namespace
}  // namespace cvlv
