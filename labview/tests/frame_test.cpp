// The frame in process over the real board API and the emulated boards: readiness, the three
// export forms, the handle look-up, and acquiring and releasing subsystems.
#include <algorithm>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CLvDriver.h"
#include "LvErrors.h"
#include "corvane/emulator_control.h"
#include "emulated_boards.h"

namespace cvlv {
namespace {

// The fixture runs the emulator on its real clock. Build chooses the boards before it constructs
// the driver, since the driver's board count comes from them, and passes a null occurrence
// function because these tests have no host to notify.
class Frame : public test_support::EmulatedBoards {
 protected:
  Frame() : EmulatedBoards(test_support::EmulatorClock::Real) {}
  std::unique_ptr<CLvDriver> Build(const char* boards) {
    UseBoards(boards);
    return std::make_unique<CLvDriver>(nullptr);
  }
  // The count covers the whole request log, so a test clears the log just before the step whose
  // releases it wants to count.
  static int Releases() {
    const auto log = cv::emu::request_log();
    return static_cast<int>(std::count_if(log.begin(), log.end(), [](const cv::emu::LoggedRequest& r) {
      return r.code == static_cast<int>(cv::Request::ReleaseSubsystem);
    }));
  }
};

// Board numbers start at 1 and indices at 0, so number 3 gives index 2. The 32-bit form also takes
// 0x1000000 plus a board index: 0x1000002 is index 2, the same board as number 3.
TEST_F(Frame, BoardNumbersOutsideOneToEightOrWithoutABoardAreRefused) {
  auto driver = Build("0x111,0x14B,0x14E");
  ASSERT_TRUE(driver->Ready());
  EXPECT_EQ(driver->AdapterCount(), 3u);
  // With three boards, 4 lies within the allowed range but has no board. Subtracting one from
  // -32768 in 16 bits would wrap to 32767, so the lowest value is tried as well.
  for (std::int16_t n : {std::int16_t{0}, std::int16_t{9}, std::int16_t{-1}, std::int16_t{-32768}, std::int16_t{4}})
    EXPECT_EQ(driver->BoardFromNumber16(n).error, kErrNoDevice) << n;
  for (std::uint16_t n : {std::uint16_t{0}, std::uint16_t{9}, std::uint16_t{0xFFFF}})
    EXPECT_EQ(driver->BoardFromNumber16u(n).error, kErrNoDevice) << n;
  // 0x1000003 has the form of a handle for index 3, one past the last of the three boards, and is
  // refused like a plain number without a board.
  for (std::uint32_t n : {0u, 9u, 0x1000003u, 0xFFFFFFFFu}) EXPECT_EQ(driver->BoardFromNumber32(n).error, kErrNoDevice) << n;
  EXPECT_EQ(driver->BoardFromNumber16(std::int16_t{3}).board->Index(), 2u);
  EXPECT_EQ(driver->BoardFromNumber16u(std::uint16_t{1}).board->Index(), 0u);
  EXPECT_EQ(driver->BoardFromNumber32(0x1000002u).board->Index(), 2u);
  // The slots beyond the board count are there, without tasks.
  EXPECT_FALSE(driver->Board(5)->Enabled());
  // An empty slot is an object whose task pointer is null, so code that walks the slots must check
  // the task before using it.
  EXPECT_EQ(driver->Board(5)->AnalogIn(), nullptr);
}

// Readiness is settled in the constructor and is checked ahead of the argument in each of the
// look-up forms.
TEST_F(Frame, NotReadyRefusesEveryFormWithTheDriverCode) {
  UseBoards("0x111");
  // The fault goes in after the boards are chosen and before the driver is constructed; Build does
  // both steps in one call and leaves no place for it.
  cv::emu::inject_fault(cv::emu::kOpenCode, -1);
  auto driver = std::make_unique<CLvDriver>(nullptr);
  EXPECT_FALSE(driver->Ready());
  EXPECT_EQ(driver->BoardFromNumber16(std::int16_t{1}).error, kErrNoDriver);
  // A ready driver answers kErrNoDevice for number 0. Getting kErrNoDriver here shows that
  // readiness is tested before the range.
  EXPECT_EQ(driver->BoardFromNumber16(std::int16_t{0}).error, kErrNoDriver);
  EXPECT_EQ(driver->BoardFromNumber16u(std::uint16_t{1}).error, kErrNoDriver);
  EXPECT_EQ(driver->BoardFromNumber32(1u).error, kErrNoDriver);
  EXPECT_EQ(driver->BoardFromHandle(0x1000000u).error, kErrNoDriver);
  // A driver that is not ready has no slots to give out, unlike a ready one, which returns a
  // disabled board for an empty slot.
  EXPECT_EQ(driver->Board(0), nullptr);
}

// A task handle is the base of its kind plus the board index, so kHandleAnalogIn + 1 belongs to
// the board with index 1. The right form is not enough: the look-up succeeds only while that
// board's task carries the value.
TEST_F(Frame, AHandleIsFoundWhileItsTaskCarriesItAndRefusedAfterTheClear) {
  auto driver = Build("0x111,0x14B");
  CLvBoard& second = *driver->Board(1);
  EXPECT_EQ(driver->BoardFromHandle(kHandleAnalogIn + 1).error, kErrInvalidNumeric);
  second.AnalogIn()->SetTaskHandle(kHandleAnalogIn + 1);
  second.DSPCounter()->SetTaskHandle(kHandleDspCounter + 1);
  // FindBoard gives the board's index, or -1 when nothing matches; BoardFromHandle gives the board
  // itself or an error.
  EXPECT_EQ(driver->FindBoard(kHandleAnalogIn + 1), 1);
  EXPECT_EQ(driver->BoardFromHandle(kHandleDspCounter + 1).board, &second);
  // The same kind on another board, 0, and a board index without a board are not found.
  EXPECT_EQ(driver->FindBoard(kHandleAnalogIn + 0), -1);
  // A cleared task carries 0, so a look-up that merely compared handles would take 0 for a match.
  EXPECT_EQ(driver->FindBoard(0), -1);
  EXPECT_EQ(driver->BoardFromHandle(kHandleAnalogIn + 5).error, kErrInvalidNumeric);
  second.AnalogIn()->SetTaskHandle(0);  // what the family's clear does
  EXPECT_EQ(driver->BoardFromHandle(kHandleAnalogIn + 1).error, kErrInvalidNumeric);
}

TEST_F(Frame, ReleasingATaskThatWasNeverAcquiredSucceeds) {
  auto driver = Build("0x111");
  CLvTask& task = *driver->Board(0)->AnalogOut();
  // The log is emptied after construction, so a request found in it afterwards could only come
  // from Release.
  cv::emu::clear_request_log();
  EXPECT_TRUE(task.Release());
  EXPECT_FALSE(task.Acquired());
  EXPECT_EQ(task.SubsystemHandle(), kNoHandle);
  EXPECT_TRUE(cv::emu::request_log().empty());
}

TEST_F(Frame, TasksShareTheAdapterAndGiveEachSubsystemBackOnce) {
  auto driver = Build("0x14B");
  CLvBoard& board = *driver->Board(0);
  CLvTask& in = *board.DigitalIn();
  CLvTask& out = *board.DigitalOut();
  ASSERT_TRUE(in.Acquire());
  ASSERT_TRUE(out.Acquire());
  // Two tasks hold one adapter, and the count must reach 0 only when both have let go.
  EXPECT_EQ(board.Adapter()->UseCount(), 2u);
  EXPECT_EQ(cv::emu::reservation(0, 3).holder, cv::emu::Holder::ThisProcess);
  const std::int32_t first = in.SubsystemHandle();
  ASSERT_TRUE(in.AcquireExtra(CvSubsystem::AnalogIn));
  EXPECT_NE(in.SubsystemHandle(), first);  // the second handle serves the later requests
  // Asking again for an extra subsystem already held succeeds without taking it twice; the two
  // releases counted below confirm that.
  EXPECT_TRUE(in.AcquireExtra(CvSubsystem::AnalogIn));
  cv::emu::clear_request_log();
  EXPECT_TRUE(in.Release());
  EXPECT_TRUE(in.Release());
  EXPECT_EQ(Releases(), 2);  // the second subsystem, then the first; a second release sends nothing
  EXPECT_EQ(cv::emu::reservation(0, 3).holder, cv::emu::Holder::None);
  // The adapter is still in use by the output task, so releasing the input task must not close it
  // underneath.
  EXPECT_EQ(board.Adapter()->UseCount(), 1u);
  EXPECT_TRUE(out.Release());
  EXPECT_EQ(board.Adapter()->UseCount(), 0u);
}

TEST_F(Frame, TasksOfOneBoardMayAcquireOnDifferentThreads) {
  auto driver = Build("0x111");
  CLvBoard& board = *driver->Board(0);
  // Each thread has a task of its own. What they share is the board's adapter, whose use count can
  // fall to 0 and rise again while the others are still acquiring.
  CLvTask* const tasks[] = {board.AnalogIn(), board.AnalogOut(), board.DigitalIn(), board.CounterTimer()};
  std::vector<std::thread> threads;
  for (CLvTask* task : tasks) {
    threads.emplace_back([task] {
      for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(task->Acquire());
        EXPECT_TRUE(task->Release());
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(board.Adapter()->UseCount(), 0u);
}

TEST_F(Frame, ARefusedAcquisitionLeavesNothingHeld) {
  auto driver = Build("0x111");
  CLvBoard& board = *driver->Board(0);
  // The fault is limited to one failure, which is why the second Acquire at the end of the test
  // can succeed.
  cv::emu::inject_fault(cv::emu::kOpenCode, -1, 1);
  EXPECT_FALSE(board.AnalogIn()->Acquire());
  EXPECT_FALSE(board.AnalogIn()->Acquired());
  EXPECT_EQ(board.AnalogIn()->SubsystemHandle(), kNoHandle);
  // A count left behind by the failed attempt would keep later releases from ever bringing it back
  // to 0.
  EXPECT_EQ(board.Adapter()->UseCount(), 0u);
  EXPECT_TRUE(board.AnalogIn()->Acquire());  // and a later attempt may succeed
}

TEST_F(Frame, UnloadGivesBackWhatTheTasksStillHold) {
  auto driver = Build("0x111");
  ASSERT_TRUE(driver->Board(0)->AnalogIn()->Acquire());
  ASSERT_TRUE(driver->Board(0)->CounterTimer()->Acquire());
  cv::emu::clear_request_log();
  // The emulator's log and reservations outlive the driver, so they can still be read after its
  // destruction. Two acquired tasks with one subsystem each make two releases.
  driver.reset();
  EXPECT_EQ(Releases(), 2);
  EXPECT_EQ(cv::emu::reservation(0, 1).holder, cv::emu::Holder::None);
}

TEST_F(Frame, BaseTasksDoNotSupportEvents) {
  auto driver = Build("0x111");
  CLvTask& task = *driver->Board(0)->AnalogIn();
  // A task without event support answers all three event calls with the same code, so a caller
  // sees one consistent refusal.
  EXPECT_EQ(task.EnableEvent(0x20, 0), kErrNotSupported);
  EXPECT_EQ(task.WaitForEvent(0x20, 1.0f), kErrNotSupported);
  EXPECT_EQ(task.DisableEvent(0x20), kErrNotSupported);
}

TEST_F(Frame, WithoutAHostRunTimeThereIsNoOccurrenceFunction) {
  // The test process is no LabVIEW host, so the look-up finds no function to call.
  EXPECT_EQ(FindHostOccurrence(), nullptr);
  FireOccurrence(nullptr, 5);  // and firing then does nothing
  UseBoards("0x111");
  // The driver hands the function it was constructed with on to its tasks, so the null found above
  // must show up again at the task.
  CLvDriver driver(FindHostOccurrence());
  EXPECT_EQ(driver.Board(0)->AnalogIn()->Occurrence(), nullptr);
}

}  // namespace
}  // namespace cvlv
