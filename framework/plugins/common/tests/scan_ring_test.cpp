#include <algorithm>
#include <functional>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "oxaplugin/OxaScanRing.h"
#include "wait_until.h"

using namespace OxaDaq;

namespace {

using Scans = std::vector<std::uint16_t>;

// Two frames of two one-sample scans.
class ScanRingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    COxaRingCompletion refused;
    ASSERT_EQ(input.Allocate(2, 2, sizeof(std::uint16_t), refused), 0);
    EXPECT_FALSE(refused);
  }
  COxaRingCompletion Produce(std::int32_t slot, Scans frame) { return input.Advance(slot, frame.data()); }

  COxaScanRing input{COxaScanRing::Direction::Input};
};

class Listener : public IOxaEventListener {
 public:
  void OnEvent(int event, void* data) override {
    events.emplace_back(event, data);
    if (during) during();
  }
  std::vector<std::pair<int, void*>> events;
  std::function<void()> during;
};

TEST_F(ScanRingTest, ReadsComeInTimeOrderAcrossTheRingsEnd) {
  (void)Produce(0, {1, 2});
  (void)Produce(1, {3, 4});
  Scans out(3);
  ASSERT_EQ(input.Transfer(3, out.data(), 0), 0);
  EXPECT_EQ(out, (Scans{1, 2, 3}));
  (void)Produce(0, {5, 6});
  ASSERT_EQ(input.Transfer(3, out.data(), 0), 0);
  EXPECT_EQ(out, (Scans{4, 5, 6}));
  EXPECT_EQ(input.Available(), 0);
  EXPECT_EQ(input.WorkerCount(), 6);
}

TEST_F(ScanRingTest, RefusesWhatCouldNeverBeServedOrWouldBeLost) {
  Scans out(5);
  Listener listener;
  EXPECT_EQ(input.Transfer(5, out.data(), 0), OXADAQ_ERR_INVALID_PARAMETER);  // more than the ring holds
  EXPECT_EQ(input.Transfer(-1, out.data(), 0), OXADAQ_ERR_INVALID_PARAMETER);
  EXPECT_EQ(input.Transfer(1, out.data(), 0), OXADAQ_ERR_TIMEOUT);
  EXPECT_FALSE(input.Pending());  // a timed-out wait leaves nothing behind
  ASSERT_EQ(input.Queue(4, out.data(), &listener), 0);
  EXPECT_EQ(input.Queue(1, out.data(), &listener), OXADAQ_ERR_INVALID_STATE);  // never replaced
  EXPECT_EQ(input.Transfer(1, out.data(), 0), OXADAQ_ERR_INVALID_STATE);
  COxaScanRing bare(COxaScanRing::Direction::Input);
  EXPECT_EQ(bare.Transfer(0, out.data(), 0), OXADAQ_ERR_INVALID_PARAMETER);
  EXPECT_TRUE(listener.events.empty());
}

TEST_F(ScanRingTest, AQueuedRequestIsServedOnceAndItsListenerMayQueueTheNext) {
  Scans first(2);
  Scans second(2);
  Listener listener;
  listener.during = [&] {
    if (listener.events.size() == 1) {
      EXPECT_EQ(input.Queue(2, second.data(), &listener), 0);
    }
  };
  ASSERT_EQ(input.Queue(2, first.data(), &listener), 0);
  COxaRingCompletion done = Produce(0, {7, 8});
  ASSERT_TRUE(done);
  done.Deliver();  // the ring's lock is not held here
  Produce(1, {9, 10}).Deliver();
  ASSERT_EQ(listener.events.size(), 2u);
  EXPECT_EQ(listener.events[0], (std::pair<int, void*>{OxaEventTransferDone, first.data()}));
  EXPECT_EQ(first, (Scans{7, 8}));
  EXPECT_EQ(second, (Scans{9, 10}));
  EXPECT_FALSE(Produce(0, {0, 0}));  // nothing left pending
}

TEST_F(ScanRingTest, CancelCompletesAQueuedRequestAndEndsAWait) {
  Scans out(4);
  Listener listener;
  ASSERT_EQ(input.Queue(4, out.data(), &listener), 0);
  COxaRingCompletion refused = input.Cancel(OXADAQ_ERR_INVALID_STATE);
  ASSERT_TRUE(refused);
  refused.Deliver();
  ASSERT_EQ(listener.events.size(), 1u);
  EXPECT_EQ(listener.events[0].first, OxaEventWorkerFailed);
  EXPECT_EQ(OxaEventCode(listener.events[0].second), OXADAQ_ERR_INVALID_STATE);

  int result = 0;
  std::thread waiter([&] { result = input.Transfer(4, out.data(), -1); });
  ASSERT_TRUE(test_support::WaitUntil([&] { return input.Pending(); })) << "the transfer never waited";
  EXPECT_FALSE(input.Cancel(OXADAQ_ERR_INVALID_STATE));  // a waiter has no listener to call
  waiter.join();
  EXPECT_EQ(result, OXADAQ_ERR_INVALID_STATE);
}

// A client that passed its state check just before the worker was stopped reaches the ring after
// the stop: it must not wait for a frame, nor queue a request that nothing will complete.
TEST_F(ScanRingTest, AfterCloseNothingWaitsOrQueuesUntilTheNextAllocate) {
  Scans out(2);
  Listener listener;
  ASSERT_EQ(input.Queue(2, out.data(), &listener), 0);
  EXPECT_EQ(input.Close(OXADAQ_ERR_INVALID_STATE).event, OxaEventWorkerFailed);  // the pending one is refused
  EXPECT_EQ(input.Transfer(1, out.data(), 0), OXADAQ_ERR_INVALID_STATE);
  EXPECT_EQ(input.Queue(1, out.data(), &listener), OXADAQ_ERR_INVALID_STATE);
  COxaRingCompletion none;
  ASSERT_EQ(input.Allocate(2, 2, sizeof(std::uint16_t), none), 0);
  ASSERT_EQ(input.Queue(2, out.data(), &listener), 0);
  Produce(0, {1, 2}).Deliver();
  ASSERT_EQ(listener.events.size(), 1u);
  EXPECT_EQ(out, (Scans{1, 2}));
}

TEST_F(ScanRingTest, AWaitIsServedByTheFrameThatBringsEnoughScans) {
  Scans out(3);
  int result = -1;
  std::thread waiter([&] { result = input.Transfer(3, out.data(), -1); });
  ASSERT_TRUE(test_support::WaitUntil([&] { return input.Pending(); })) << "the transfer never waited";
  EXPECT_FALSE(Produce(0, {1, 2}));
  EXPECT_FALSE(Produce(1, {3, 4}));
  waiter.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(out, (Scans{1, 2, 3}));
}

TEST_F(ScanRingTest, OverrunIsJudgedPerFrameUnlessTolerated) {
  for (const bool tolerated : {false, true}) {
    COxaRingCompletion refused;
    ASSERT_EQ(input.Allocate(2, 2, sizeof(std::uint16_t), refused), 0);
    input.SetOverrunTolerated(tolerated);
    (void)Produce(0, {1, 1});
    (void)Produce(1, {2, 2});
    EXPECT_FALSE(input.Overrun());  // exactly full
    (void)Produce(0, {3, 3});
    EXPECT_EQ(input.Overrun(), !tolerated);
  }
}

// Scan k holds k, so what a read hands out shows which scans it got.
TEST_F(ScanRingTest, AfterAnOverrunNoMoreThanTheRingIsReportedAndATolerantReadGetsTheNewest) {
  for (const bool tolerated : {false, true}) {
    SCOPED_TRACE(tolerated ? "tolerated" : "not tolerated");
    COxaRingCompletion refused;
    ASSERT_EQ(input.Allocate(2, 2, sizeof(std::uint16_t), refused), 0);
    input.SetOverrunTolerated(tolerated);
    std::uint16_t next = 0;
    for (int frame = 0; frame < 7; ++frame) {
      (void)Produce(frame % 2, {next, static_cast<std::uint16_t>(next + 1)});
      next = static_cast<std::uint16_t>(next + 2);
    }
    EXPECT_EQ(input.Overrun(), !tolerated);
    EXPECT_EQ(input.Available(), 4);
    EXPECT_EQ(input.WorkerCount(), 14);
    Scans out(4);
    if (!tolerated) {
      EXPECT_EQ(input.Transfer(4, out.data(), 0), OXADAQ_ERR_OVERRUN);
      continue;
    }
    ASSERT_EQ(input.Transfer(4, out.data(), 0), 0);
    EXPECT_EQ(out, (Scans{10, 11, 12, 13}));
    EXPECT_EQ(input.Available(), 0);
    // A second overrun: again the newest.
    for (int frame = 7; frame < 10; ++frame) {
      (void)Produce(frame % 2, {next, static_cast<std::uint16_t>(next + 1)});
      next = static_cast<std::uint16_t>(next + 2);
    }
    EXPECT_EQ(input.Available(), 4);
    ASSERT_EQ(input.Transfer(4, out.data(), 0), 0);
    EXPECT_EQ(out, (Scans{16, 17, 18, 19}));
  }
}

// Judged without allocating: none of these could be held, so none may be tried.
TEST(ScanRingGeometry, WhatCannotBeHeldIsRefusedAsOutOfMemory) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  struct Case {
    std::int32_t frames;
    std::int32_t scansPerFrame;
    std::size_t scanBytes;
    int expected;
  };
  for (const Case c : {Case{64, std::int32_t{1} << 30, 2, OXADAQ_ERR_OUT_OF_MEMORY}, Case{kMax, kMax, 1, OXADAQ_ERR_OUT_OF_MEMORY},
                       Case{1, kMax, std::size_t{1} << 20, OXADAQ_ERR_OUT_OF_MEMORY},
                       Case{1, 1, std::numeric_limits<std::size_t>::max(), OXADAQ_ERR_OUT_OF_MEMORY},
                       Case{-1, 4, 2, OXADAQ_ERR_INVALID_PARAMETER}, Case{4, 1024, 16, 0}}) {
    SCOPED_TRACE(testing::Message() << c.frames << " x " << c.scansPerFrame << " x " << c.scanBytes);
    EXPECT_EQ(COxaScanRing::CheckGeometry(c.frames, c.scansPerFrame, c.scanBytes), c.expected);
    COxaScanRing ring(COxaScanRing::Direction::Input);
    COxaRingCompletion refused;
    EXPECT_EQ(ring.Allocate(c.frames, c.scansPerFrame, c.scanBytes, refused), c.expected);
    EXPECT_EQ(ring.HasStorage(), c.expected == 0);
  }
}

// A ring is zeroed at every Allocate, whether it lies on the heap or in pages of its own (from
// 128 KiB on), and whether Reserve made it ahead (for that geometry, another one, or one taken
// already): what an earlier run wrote never shows in a later one.
TEST(ScanRingGeometry, EveryAllocateStartsFromZeroes) {
  enum class Ahead { None, Same, Other };
  for (const std::int32_t scans : {64, 1 << 16, 1 << 20}) {
    for (const Ahead ahead : {Ahead::None, Ahead::Same, Ahead::Other}) {
      SCOPED_TRACE(testing::Message() << scans << " scans, reserved " << static_cast<int>(ahead));
      COxaScanRing ring(COxaScanRing::Direction::Input);
      COxaRingCompletion refused;
      const std::vector<std::uint16_t> written(static_cast<std::size_t>(scans), 0xBEEF);
      if (ahead != Ahead::None) {
        ASSERT_EQ(ring.Reserve(1, ahead == Ahead::Same ? scans : 2 * scans, sizeof(std::uint16_t)), 0);
      }
      for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(ring.Allocate(1, scans, sizeof(std::uint16_t), refused), 0);
        ASSERT_EQ(ring.Capacity(), scans);
        std::vector<std::uint16_t> held(static_cast<std::size_t>(scans), 1);
        ASSERT_TRUE(ring.GetScans(0, scans, held.data()));
        ASSERT_EQ(std::count(held.begin(), held.end(), 0), scans) << "run " << run;
        (void)ring.Advance(0, written.data());
        ASSERT_TRUE(ring.GetScans(scans - 1, 1, held.data()));
        EXPECT_EQ(held[0], 0xBEEF);
      }
      ring.Release();
      EXPECT_FALSE(ring.HasStorage());
    }
  }
}

// A ring released keeping its first frame serves the next Reserve and Allocate of as many bytes
// (another geometry replaces it) and starts from zeroes like any other: neither the first frame
// the run wrote (cleared) nor the frames past it (handed back to the system) show again.
TEST(ScanRingGeometry, ARingKeptForTheNextRunStartsFromZeroes) {
  constexpr std::int32_t kFrames = 4;
  for (const std::int32_t scans : {64, 1 << 16}) {  // on the heap, in pages of its own
    for (const std::int32_t nextFrames : {kFrames, kFrames - 1}) {
      SCOPED_TRACE(testing::Message() << scans << " scans, then " << nextFrames << " frames");
      COxaScanRing ring(COxaScanRing::Direction::Input);
      COxaRingCompletion refused;
      ASSERT_EQ(ring.Allocate(kFrames, scans, sizeof(std::uint16_t), refused), 0);
      const std::vector<std::uint16_t> written(static_cast<std::size_t>(scans), 0xBEEF);
      for (std::int32_t slot = 0; slot < kFrames; ++slot) (void)ring.Advance(slot, written.data());
      ring.ReleaseKeepingFirstFrame();
      EXPECT_FALSE(ring.HasStorage());
      ASSERT_EQ(ring.Reserve(nextFrames, scans, sizeof(std::uint16_t)), 0);
      ASSERT_EQ(ring.Allocate(nextFrames, scans, sizeof(std::uint16_t), refused), 0);
      const std::int32_t total = nextFrames * scans;
      std::vector<std::uint16_t> held(static_cast<std::size_t>(total), 1);
      ASSERT_TRUE(ring.GetScans(0, total, held.data()));
      EXPECT_EQ(std::count(held.begin(), held.end(), 0), total);
      ring.Release();
    }
  }
}

TEST(ScanRingOutput, WritesLandAtTheHostPositionAndNeedMoreThanTheyWrite) {
  COxaScanRing output(COxaScanRing::Direction::Output);
  COxaRingCompletion refused;
  ASSERT_EQ(output.Allocate(2, 2, 2 * sizeof(std::uint16_t), refused), 0);
  Scans scans = {1, 2, 3, 4};
  EXPECT_EQ(output.Transfer(2, scans.data(), 0), OXADAQ_ERR_TIMEOUT);  // nothing consumed yet
  (void)output.Advance(0, nullptr);
  (void)output.Advance(1, nullptr);
  ASSERT_EQ(output.Transfer(2, scans.data(), 0), 0);
  std::uint16_t sample = 0;
  ASSERT_TRUE(output.GetSample(1, sizeof(std::uint16_t), sizeof(std::uint16_t), &sample));
  EXPECT_EQ(sample, 4);
  EXPECT_FALSE(output.GetSample(4, 0, sizeof(std::uint16_t), &sample));
  EXPECT_FALSE(output.GetSample(0, 3, sizeof(std::uint16_t), &sample));
}

// A write of exactly the room left: at once under the boards' rule; under the simulated device's
// it waits, and the worker's next frame serves it (once, whatever room that frame leaves).
TEST(ScanRingOutput, AWriteOfExactlyTheRoomLeftWaitsOnlyWhereTheRingSaysSo) {
  struct Case {
    COxaScanRing::WriteRoom rule;
    std::int32_t n;
    int atOnce;  // Transfer without waiting, after one frame was consumed (2 scans of room)
  };
  for (const Case& c : {Case{COxaScanRing::WriteRoom::AtLeastTheScans, 2, 0},
                        Case{COxaScanRing::WriteRoom::AtLeastTheScans, 3, OXADAQ_ERR_TIMEOUT},
                        Case{COxaScanRing::WriteRoom::MoreThanTheScans, 1, 0},
                        Case{COxaScanRing::WriteRoom::MoreThanTheScans, 2, OXADAQ_ERR_TIMEOUT}}) {
    COxaScanRing output(COxaScanRing::Direction::Output, c.rule);
    COxaRingCompletion refused;
    ASSERT_EQ(output.Allocate(2, 2, sizeof(std::uint16_t), refused), 0);
    (void)output.Advance(0, nullptr);
    Scans scans = {1, 2, 3};
    EXPECT_EQ(output.Transfer(c.n, scans.data(), 0), c.atOnce) << c.n;
  }
  COxaScanRing output(COxaScanRing::Direction::Output, COxaScanRing::WriteRoom::MoreThanTheScans);
  COxaRingCompletion refused;
  ASSERT_EQ(output.Allocate(3, 2, sizeof(std::uint16_t), refused), 0);
  (void)output.Advance(0, nullptr);
  Scans scans = {1, 2, 3, 4};
  int result = -1;
  std::thread writer([&] { result = output.Transfer(4, scans.data(), -1); });
  ASSERT_TRUE(test_support::WaitUntil([&] { return output.Pending(); })) << "the transfer never waited";
  EXPECT_TRUE(output.Advance(1, nullptr).wokeWaiter);  // room for 4, not more: served all the same
  writer.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(output.Available(), 0);
  std::uint16_t sample = 0;
  ASSERT_TRUE(output.GetSample(3, 0, sizeof(std::uint16_t), &sample));
  EXPECT_EQ(sample, 4);
}

TEST_F(ScanRingTest, AnOverrunFailsWhatWaitsRatherThanHandOutOverwrittenScans) {
  Scans out(4, 0);
  (void)Produce(0, {1, 2});
  (void)Produce(1, {3, 4});
  Listener listener;
  ASSERT_EQ(input.Queue(4, out.data(), &listener), 0);
  // The next frame lands on scans 1 and 2 before the queued request was served.
  const COxaRingCompletion done = Produce(0, {5, 6});
  ASSERT_TRUE(done);
  EXPECT_EQ(done.event, OxaEventWorkerFailed);
  EXPECT_EQ(done.data, OxaEventData(OXADAQ_ERR_OVERRUN));
  EXPECT_EQ(out, (Scans{0, 0, 0, 0}));
  EXPECT_FALSE(input.Pending());
  EXPECT_EQ(input.Transfer(1, out.data(), 0), OXADAQ_ERR_OVERRUN);

  // A synchronous wait that the overrunning frame would have satisfied.
  COxaRingCompletion refused;
  ASSERT_EQ(input.Allocate(2, 2, sizeof(std::uint16_t), refused), 0);
  (void)Produce(0, {1, 2});
  (void)Produce(1, {3, 4});
  (void)input.Transfer(1, out.data(), 0);
  int result = -1;
  std::thread waiter([&] { result = input.Transfer(4, out.data(), -1); });
  ASSERT_TRUE(test_support::WaitUntil([&] { return input.Pending(); })) << "the transfer never waited";
  (void)Produce(0, {5, 6});  // 5 unread scans in a ring of 4
  waiter.join();
  EXPECT_EQ(result, OXADAQ_ERR_OVERRUN);
}

TEST(ScanRingOutput, TheHostCountIsExactPastThirtyTwoBits) {
  // Scans of no bytes, so that billions of them cost nothing to move.
  constexpr std::int32_t kCapacity = 1 << 30;
  COxaScanRing output(COxaScanRing::Direction::Output);
  COxaRingCompletion refused;
  ASSERT_EQ(output.Allocate(1, kCapacity, 0, refused), 0);
  unsigned char none = 0;
  std::int64_t written = 0;
  std::int32_t consumedAt = 0;
  std::int32_t free = kCapacity;
  (void)output.AdvanceScans(0, kCapacity, nullptr);
  for (int round = 0; round < 5; ++round) {
    ASSERT_EQ(output.Transfer(free - 1, &none, 0), 0) << round;
    written += free - 1;
    // The board takes what was written, in the runs it reports (never past the ring's end).
    std::int32_t left = free - 1;
    while (left > 0) {
      const std::int32_t run = std::min(left, kCapacity - consumedAt);
      (void)output.AdvanceScans(consumedAt, run, nullptr);
      consumedAt = (consumedAt + run) % kCapacity;
      left -= run;
    }
    free = kCapacity;
  }
  EXPECT_GT(written, std::int64_t{1} << 32);
  EXPECT_EQ(output.HostCount(), written);
  EXPECT_EQ(output.Available(), kCapacity);
}

}  // namespace

// Reader and worker calls interleaved by hand: after each one the stream's counts are the ring's,
// with nothing left for the reader to store after its call (a late store stepped them back).
TEST(ScanRingRecord, TheCountsAStreamShowsFollowEveryCallInOrder) {
  struct Step {
    const char* what;
    std::function<void(COxaScanRing&, Scans&, IOxaEventListener&)> call;
    std::int32_t available;
    std::int32_t total;
  };
  const auto produce = [](std::int32_t slot) {
    return [slot](COxaScanRing& ring, Scans& scans, IOxaEventListener&) { ring.Advance(slot, scans.data()).Deliver(); };
  };
  const auto move = [](std::int32_t n, int expected) {
    return [n, expected](COxaScanRing& ring, Scans& scans, IOxaEventListener&) { EXPECT_EQ(ring.Transfer(n, scans.data(), 0), expected); };
  };
  const auto queue = [](std::int32_t n) {
    return [n](COxaScanRing& ring, Scans& scans, IOxaEventListener& listener) { EXPECT_EQ(ring.Queue(n, scans.data(), &listener), 0); };
  };
  struct Case {
    const char* name;
    COxaScanRing::Direction direction;
    bool tolerated;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"input",
       COxaScanRing::Direction::Input,
       false,
       {{"worker", produce(0), 2, 2},
        {"worker", produce(1), 4, 4},
        {"reader", move(3, 0), 1, 4},
        {"worker right after the read", produce(0), 3, 6},
        {"reader takes the rest", move(3, 0), 0, 6},
        {"reader asks too much", move(1, OXADAQ_ERR_TIMEOUT), 0, 6},
        {"reader queues", queue(2), 0, 6},
        {"worker serves the queue", produce(1), 0, 8}}},
      {"input, overrun tolerated",
       COxaScanRing::Direction::Input,
       true,
       {{"worker", produce(0), 2, 2},
        {"worker", produce(1), 4, 4},
        {"worker overwrites", produce(0), 4, 6},
        {"reader", move(4, 0), 0, 6}}},
      {"output: the total is what the client wrote",
       COxaScanRing::Direction::Output,
       false,
       {{"worker frees a frame", produce(0), 2, 0},
        {"worker frees another", produce(1), 4, 0},
        {"client writes", move(3, 0), 1, 3},
        {"worker right after the write", produce(0), 3, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    COxaScanRing ring(c.direction);
    COxaRingCompletion refused;
    ASSERT_EQ(ring.Allocate(2, 2, sizeof(std::uint16_t), refused), 0);
    ring.SetOverrunTolerated(c.tolerated);
    std::atomic<std::int32_t> available{-1};
    std::atomic<std::int32_t> total{-1};
    ring.PublishTo({&available, &total, c.direction == COxaScanRing::Direction::Output});
    Scans scans(4, 7);
    Listener listener;
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.what);
      step.call(ring, scans, listener);
      EXPECT_EQ(available.load(), step.available);
      EXPECT_EQ(total.load(), step.total);
      EXPECT_EQ(available.load(), ring.Available());
    }
  }
}
