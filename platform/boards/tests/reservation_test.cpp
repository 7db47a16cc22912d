/*
 * Checks who may hold a board's subsystem: one context at a time, within this process and across
 * processes, with board level shared. Each Channel opens a context and closes it on destruction,
 * and its requests go through send. cv::emu::reservation shows the holder from outside, and a peer
 * process run with "hold" plays the competitor.
 */
#include "child_process.h"
#include "state_fixture.h"

namespace {

using cv::Request;
using Reservation = cv::test::StateTest;

// The kind word is separate from ctx.kind so that a test can make the record disagree with the
// opened context.
int send(CvIoContext& ctx, Request code, std::uint32_t kind_word) {
  cv::IoRecord r{};
  r.w[0] = 1;
  r.w[1] = kind_word;
  return cv_io_devctl(&ctx, static_cast<int>(code), &r, sizeof r);
}

// The address of ctx identifies the holder in reservation probes, so a Channel has to stay where
// it was built while it holds something.
struct Channel {
  explicit Channel(std::uint32_t kind, std::uint32_t board = 0) : ctx{kind, board} { ok = cv_io_open(&ctx) == 0; }
  ~Channel() { (void)cv_io_close(&ctx); }
  int acquire() { return send(ctx, Request::AcquireSubsystem, ctx.kind); }
  int release(std::uint32_t kind_word) { return send(ctx, Request::ReleaseSubsystem, kind_word); }
  CvIoContext ctx;
  bool ok = false;
};

TEST_F(Reservation, OneContextHoldsASubsystemAndBoardLevelIsShared) {
  Channel a(AnalogIn), b(AnalogIn), other_board(AnalogIn, 1), level1(BoardLevel), level2(BoardLevel);
  ASSERT_TRUE(a.ok && b.ok && other_board.ok && level1.ok && level2.ok);
  EXPECT_EQ(a.acquire(), 0);
  EXPECT_EQ(a.acquire(), 0);  // again through the holder
  EXPECT_EQ(b.acquire(), cv::kDrvBusy);
  EXPECT_EQ(other_board.acquire(), 0);
  EXPECT_EQ(level1.acquire(), 0);
  EXPECT_EQ(level2.acquire(), 0);
  auto probe = cv::emu::reservation(0, AnalogIn);
  EXPECT_EQ(probe.holder, cv::emu::Holder::ThisProcess);
  EXPECT_EQ(probe.context, &a.ctx);

  // The result is 0 even though nothing was released, so the probe on the next line is what proves
  // that `a` still holds it.
  EXPECT_EQ(b.release(AnalogIn), 0);  // a non-holder releases nothing
  EXPECT_EQ(cv::emu::reservation(0, AnalogIn).context, &a.ctx);
  EXPECT_EQ(a.release(AnalogIn), 0);
  EXPECT_EQ(b.acquire(), 0);
}

TEST_F(Reservation, ReleaseActsOnTheOpenedKindWhateverTheRecordSays) {
  Channel a(DigitalOut);
  ASSERT_TRUE(a.ok);
  ASSERT_EQ(a.acquire(), 0);
  EXPECT_EQ(a.release(AnalogIn), 0);
  EXPECT_EQ(cv::emu::reservation(0, DigitalOut).holder, cv::emu::Holder::None);
}

TEST_F(Reservation, ClosingAChannelGivesBackItsReservation) {
  // Declared outside the block so that it outlives `a`, whose destructor closes the context
  // without a release request.
  Channel b(CounterTimer);
  {
    Channel a(CounterTimer);
    ASSERT_EQ(a.acquire(), 0);
    EXPECT_EQ(b.acquire(), cv::kDrvBusy);
  }
  EXPECT_EQ(b.acquire(), 0);
}

TEST_F(Reservation, AnotherProcessIsRefusedUntilTheHolderReleasesOrDies) {
  const cv::test::EnvChanges env{{"CORVANE_BOARDS", kBoards}};
  cv::test::Child peer({CV_EMU_PEER, "hold", "0", "1"}, env);
  // Waiting for the peer's printed result ensures it holds the subsystem before this process
  // tries.
  ASSERT_EQ(peer.read_line(), "0");
  Channel mine(AnalogIn);
  EXPECT_EQ(mine.acquire(), cv::kDrvBusy);
  EXPECT_EQ(cv::emu::reservation(0, AnalogIn).holder, cv::emu::Holder::OtherProcess);
  Channel unrelated(AnalogIn, 1);
  EXPECT_EQ(unrelated.acquire(), 0);  // another board's subsystem is free
  peer.write("release\n");
  EXPECT_EQ(peer.read_line(), "0");
  EXPECT_EQ(mine.acquire(), 0);
  // Given back so that the second peer can acquire it.
  EXPECT_EQ(mine.release(AnalogIn), 0);

  {
    cv::test::Child dying({CV_EMU_PEER, "hold", "0", "1"}, env);
    ASSERT_EQ(dying.read_line(), "0");
    EXPECT_EQ(mine.acquire(), cv::kDrvBusy);
  }  // killed without releasing
  EXPECT_EQ(mine.acquire(), 0);
}

TEST_F(Reservation, AHeldSubsystemIsRefusedToAnotherProcess) {
  Channel mine(DigitalIn);
  ASSERT_EQ(mine.acquire(), 0);
  // The peer exits with 0 even when refused, so its printed result is compared instead of the exit
  // code.
  auto refused = cv::test::run({CV_EMU_PEER, "hold", "0", "3"}, {{"CORVANE_BOARDS", kBoards}});
  EXPECT_EQ(refused.out, std::to_string(cv::kDrvBusy) + "\n") << refused.err;
  // Kind 0 is board level, granted to the peer although this process holds a subsystem on the same
  // board.
  auto level = cv::test::run({CV_EMU_PEER, "hold", "0", "0"}, {{"CORVANE_BOARDS", kBoards}});
  EXPECT_EQ(level.out, "0\n") << level.err;
}

}  // namespace
