// Which task the board-level event calls reach, in process: by the flags of a task handle, or by
// a board number (the counter-timer task for the counter kinds), and the codes that refuse.
#include <gtest/gtest.h>

#include "CLvDriver.h"
#include "LvBoardEvents.h"
#include "LvErrors.h"
#include "corvane/emulator_control.h"
#include "emulated_boards.h"

namespace cvlv {
namespace {

class BoardEvents : public test_support::EmulatedBoards {
 protected:
  BoardEvents() : EmulatedBoards(test_support::EmulatorClock::Real) {}
};

TEST_F(BoardEvents, HandlesAndBoardNumbersReachTheirTasks) {
  UseBoards("0x111,0x14B");
  CLvDriver driver(nullptr);
  ASSERT_TRUE(driver.Ready());
  CLvBoard& first = *driver.Board(0);
  CLvBoard& second = *driver.Board(1);
  // Task handles as their configurations hand them out; only handles in use are found.
  first.AnalogIn()->SetTaskHandle(kHandleAnalogIn);
  first.AnalogOut()->SetTaskHandle(kHandleAnalogOut);
  first.DigitalOut()->SetTaskHandle(kHandleDigitalOut);
  second.DigitalIn()->SetTaskHandle(kHandleDigitalIn + 1);
  second.DSPCounter()->SetTaskHandle(kHandleDspCounter + 1);

  struct Case {
    std::uint32_t value;
    std::int32_t kind;
    CLvTask* task;
    std::int32_t error;
    std::uint32_t mask;
    std::int32_t enable_flag;
  };
  const Case cases[] = {
      {kHandleAnalogIn, 0, first.AnalogIn(), 0, 0x20, 0},
      {kHandleAnalogIn, 9, first.AnalogIn(), 0, 0xFFFFF, 0},
      {kHandleDigitalIn + 1, 4, second.DigitalIn(), 0, 0x1, 1},
      {kHandleDigitalIn + 1, 5, second.DigitalIn(), 0, 0x1, 0},
      {kHandleDigitalIn + 1, 3, second.DigitalIn(), 0, 0x20000, 0},
      {kHandleDigitalIn + 1, 10, second.DigitalIn(), 0, 0, 0},  // a kind without a mask
      {kHandleDspCounter + 1, 2, second.CounterTimer(), 0, 0x4000, 0},
      {2, 7, second.CounterTimer(), 0, 0x4, 0},
      {1, 6, first.CounterTimer(), 0, 0x2, 0},
      {1, 8, first.CounterTimer(), 0, 0x8, 0},
      {kHandleAnalogOut, 0, nullptr, kErrInvalidNumeric, 0, 0},
      {kHandleDigitalOut, 4, nullptr, kErrMode, 0, 0},
      {2, 4, nullptr, kErrMode, 0, 0},  // a board number reaches only the counter-timer task
      {12, 7, nullptr, kErrInvalidNumeric, 0, 0},
      {0, 7, nullptr, kErrInvalidNumeric, 0, 0},
      {kHandleDigitalIn, 4, nullptr, kErrInvalidNumeric, 0, 0},  // not configured: not a handle
      {3, 7, nullptr, kErrNoDevice, 0, 0},                       // no third board
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.value << " kind " << std::dec << c.kind);
    const EventRoute route = RouteEvent(driver, c.value, c.kind);
    EXPECT_EQ(route.task, c.task);
    EXPECT_EQ(route.error, c.error);
    if (c.task != nullptr) {
      EXPECT_EQ(route.mask, c.mask);
      EXPECT_EQ(route.enable_flag, c.enable_flag);
    }
  }
  // The analog-input task does not serve events.
  EXPECT_EQ(RouteEvent(driver, kHandleAnalogIn, 0).task->EnableEvent(0x20, 0), kErrNotSupported);
  for (CLvTask* task : {static_cast<CLvTask*>(first.AnalogIn()), static_cast<CLvTask*>(first.AnalogOut()),
                        static_cast<CLvTask*>(first.DigitalOut()), static_cast<CLvTask*>(second.DigitalIn()),
                        static_cast<CLvTask*>(second.DSPCounter())})
    task->SetTaskHandle(0);
}

TEST_F(BoardEvents, ALibraryNotReadyRefusesEveryRoute) {
  UseBoards("0x111");
  cv::emu::inject_fault(cv::emu::kOpenCode, -1);
  CLvDriver driver(nullptr);
  ASSERT_FALSE(driver.Ready());
  EXPECT_EQ(RouteEvent(driver, 1, 7).error, kErrNoDriver);
  EXPECT_EQ(RouteEvent(driver, kHandleAnalogIn, 0).error, kErrNoDriver);
}

}  // namespace
}  // namespace cvlv
