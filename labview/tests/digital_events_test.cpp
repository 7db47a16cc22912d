// The digital tasks' event operations in process (the board-level event calls that use them come
// later): change detection on the configured lines, its events, and a task not configured.
#include <gtest/gtest.h>

#include "CLvDriver.h"
#include "LvErrors.h"
#include "corvane/emulator_control.h"

namespace cvlv {
namespace {

class DigitalEvents : public ::testing::Test {
 protected:
  void TearDown() override { cv::emu::clear_faults(); }
};

TEST_F(DigitalEvents, ChangeDetectionFollowsTheConfiguredLinesAndEdge) {
  cv::emu::configure_boards("0x111");
  CLvDriver driver(nullptr);
  ASSERT_TRUE(driver.Ready());
  CLvDigitalIO& in = *driver.Board(0)->DigitalIn();
  CLvDigitalIO& out = *driver.Board(0)->DigitalOut();
  EXPECT_EQ(in.EnableEvent(1, 1), kErrNotHeld);
  EXPECT_EQ(in.WaitForEvent(1, 0.01f), kErrNotHeld);
  EXPECT_EQ(in.DisableEvent(1), kErrNotHeld);

  std::vector<std::uint32_t> flags(16, 0);
  flags[1] = flags[9] = 1;  // line 9 lies beyond the eight lines with change detection
  CLvDigitalIO::Configuration config;
  ASSERT_EQ(in.Configure(8, flags, config), 0);
  ASSERT_EQ(out.Configure(8, flags, config), 0);
  ASSERT_EQ(in.EnableEvent(1, 1), 0);  // rising edges: bit 2 x 1
  ASSERT_EQ(out.SingleWrite(0x0002, 0xFFFF), 0);
  EXPECT_EQ(cv::emu::digital_state(0)->latched_change, 0x0002u);
  ASSERT_EQ(out.SingleWrite(0x0000, 0xFFFF), 0);  // a falling edge latches nothing
  EXPECT_EQ(cv::emu::digital_state(0)->latched_change, 0x0002u);
  EXPECT_EQ(in.DisableEvent(1), 0);

  ASSERT_EQ(in.EnableEvent(1, 0), 0);  // falling edges: bit 2 x 1 + 1
  ASSERT_EQ(out.SingleWrite(0x0002, 0xFFFF), 0);
  ASSERT_EQ(out.SingleWrite(0x0000, 0xFFFF), 0);
  EXPECT_EQ(cv::emu::digital_state(0)->latched_change, 0x0000u);
  EXPECT_EQ(in.WaitForEvent(1, 0.0f), kErrTimeout);  // nothing raised within the wait
  cv::emu::inject_fault(615, -1, 1);
  EXPECT_EQ(in.DisableEvent(1), kErrHardware);
  EXPECT_EQ(in.Clear(false), 0);
  EXPECT_EQ(out.Clear(false), 0);
}

}  // namespace
}  // namespace cvlv
