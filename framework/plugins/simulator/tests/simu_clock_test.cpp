// The simulated clock held by hand, through the control the test finds in the plug-in the core
// loaded: frames, their events and completed requests come exactly when the clock is advanced,
// never by wall time, and real time takes over again where the clock was left.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <oxadaq/OxaReaders.h>
#include <oxadaq/OxaSession.h>
#include <oxasimu/OxaSimuControl.h>

#include "DriverConformance.h"
#include "wait_until.h"

using namespace OxaDaq;
using namespace std::chrono_literals;

namespace {

using conformance::ErrorOf;

// Frames of 125 scans at 1,000 scans/s: an eighth of a second, exact in binary, so k periods
// are k x 125 ms to the nanosecond.
constexpr std::int32_t kScans = 125;
constexpr std::int32_t kFrames = 4;
constexpr auto kPeriod = 125ms;

// Device 0's channel 0: frame k, scan i.
std::uint16_t Sample(std::int64_t k, int i) {
  const std::int64_t amplitude = 2048 / (k % 10 + 1);
  return static_cast<std::uint16_t>(static_cast<std::int32_t>(std::trunc(static_cast<double>(amplitude) * std::sin(6.283 * i / kScans))));
}

struct Events : IOxaEventListener {
  void OnEvent(int event, void*) override {
    const std::lock_guard<std::mutex> hold(lock);
    seen.push_back(event);
  }
  std::size_t Count() {
    const std::lock_guard<std::mutex> hold(lock);
    return seen.size();
  }
  std::vector<int> Seen() {
    const std::lock_guard<std::mutex> hold(lock);
    return seen;
  }
  std::mutex lock;
  std::vector<int> seen;
};

class SimuManualClock : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(clock_.Found()) << "the simulated plug-in is not loaded or has no clock control"; }

  // A continuous input of device 0's channel 0; `frameEvents` hears every frame, and so does
  // `another` when given.
  void Buffered(COxaSession& session, Events& frameEvents, std::int32_t tolerated, IOxaEventListener* another = nullptr) {
    session.CreateAIChannel("simu://Dev0/ai0", -10, 10, OxaAIChannelInputModeSingleEnded);
    session.GetDataStream()->SetNumberOfFrames(kFrames);
    session.GetDataStream()->SetOverUnderRun(tolerated);
    session.ConfigureTimingForBufferedIO(kScans, OxaTimingClockSourceInternal, 1000, OxaDigitalEdgeRising, OxaTimingDurationContinuous);
    session.GetTiming()->SetTimeout(30000);
    session.GetImpl()->AddEventListener(&frameEvents);
    if (another != nullptr) session.GetImpl()->AddEventListener(another);
  }

  oxasimu::ManualClock clock_;
};

// Frame 0 comes with Start, frame k at k periods after it, each with its event, whatever the
// test thread's pace; an advance past the ring, with nobody reading, overruns it as a device
// would instead of skipping the time.
TEST_F(SimuManualClock, FramesComeExactlyWhenTheClockReachesThem) {
  COxaSession session;
  Events frames;
  Buffered(session, frames, 0);
  session.Start();
  COxaDataStream* stream = session.GetDataStream();
  ASSERT_TRUE(clock_.Advance(0ns));
  EXPECT_EQ(stream->GetTotalScans(), kScans);
  EXPECT_EQ(frames.Count(), 1u);
  std::this_thread::sleep_for(2 * kPeriod);  // wall time moves nothing
  ASSERT_TRUE(clock_.Advance(kPeriod - 1ns));
  EXPECT_EQ(stream->GetTotalScans(), kScans);
  EXPECT_EQ(frames.Count(), 1u);
  ASSERT_TRUE(clock_.Advance(1ns));
  EXPECT_EQ(stream->GetTotalScans(), 2 * kScans);
  EXPECT_EQ(frames.Count(), 2u);

  std::vector<std::uint16_t> raw(2 * kScans);
  COxaAnalogRawReader reader(stream);
  reader.ReadMultipleScans(2 * kScans, raw.data());
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < kScans; ++i) ASSERT_EQ(raw[static_cast<std::size_t>(k * kScans + i)], Sample(k, i)) << k << " " << i;

  ASSERT_TRUE(clock_.Advance(kFrames * kPeriod));
  EXPECT_EQ(stream->GetTotalScans(), (2 + kFrames) * kScans);
  EXPECT_EQ(frames.Count(), 2u + kFrames);
  EXPECT_EQ(stream->GetAvailableScans(), kFrames * kScans);
  ASSERT_TRUE(clock_.Advance(kPeriod));
  EXPECT_EQ(ErrorOf([&] { reader.ReadMultipleScans(kScans, raw.data()); }), OXADAQ_ERR_OVERRUN);
  session.CleanUp();
  EXPECT_EQ(frames.Seen(), std::vector<int>(3 + kFrames, OxaEventTransferDone));
}

// A queued request is served, and its listener called, by the advance that brings its last scan.
TEST_F(SimuManualClock, AQueuedRequestCompletesWithinTheAdvanceThatFillsIt) {
  COxaSession session;
  Events frames, done;
  Buffered(session, frames, 0);
  std::vector<std::uint16_t> raw(3 * kScans);
  COxaAnalogRawReader reader(session.GetDataStream());
  reader.AddEventListener(&done);
  session.Start();
  reader.ReadMultipleScansAsync(3 * kScans, raw.data());
  ASSERT_TRUE(clock_.Advance(kPeriod));
  EXPECT_EQ(done.Count(), 0u);
  ASSERT_TRUE(clock_.Advance(kPeriod));
  EXPECT_EQ(done.Seen(), std::vector<int>{OxaEventTransferDone});
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < kScans; ++i) ASSERT_EQ(raw[static_cast<std::size_t>(k * kScans + i)], Sample(k, i)) << k << " " << i;
  session.CleanUp();
}

// A worker ended by a listener that throws is no longer waited for: the next advance returns
// once the worker is gone, where it waited out its minute and failed.
TEST_F(SimuManualClock, AWorkerEndedByAThrowingListenerIsNotWaitedFor) {
  struct Throwing : IOxaEventListener {
    void OnEvent(int, void*) override { throw std::runtime_error("listener failed"); }
  } throwing;
  COxaSession session;
  Events frames;
  Buffered(session, frames, 0, &throwing);
  session.Start();
  EXPECT_TRUE(clock_.Advance(kPeriod)) << "waited out its minute";
  EXPECT_EQ(frames.Count(), 1u) << "the worker ended at its first event";
  session.CleanUp();
}

// Back on real time the run goes on from where the clock was advanced to, never back.
TEST_F(SimuManualClock, RealTimeTakesOverWhereTheClockWasLeft) {
  COxaSession session;
  Events frames;
  Buffered(session, frames, 1);
  session.Start();
  ASSERT_TRUE(clock_.Advance(10s));
  const std::chrono::nanoseconds advanced = clock_.Now();
  COxaDataStream* stream = session.GetDataStream();
  EXPECT_EQ(stream->GetTotalScans(), 81 * kScans);
  oxasimu::Control().UseManualClock(false);
  EXPECT_GE(oxasimu::Control().ClockNow(), advanced);
  EXPECT_FALSE(clock_.Advance(kPeriod)) << "real time is not advanced by hand";
  EXPECT_TRUE(test_support::WaitUntil([&] { return stream->GetTotalScans() > 81 * kScans; }, 60s))
      << "the worker waits for real time to pass the advanced one";
  session.CleanUp();
}

// Back on real time from a manual clock that stayed behind it, time goes on from the manual
// time: it moves no more than the real time that passed since the switch, where it jumped ahead by
// all the time spent on the manual clock (and a running session made the missed frames at once).
TEST_F(SimuManualClock, RealTimeTakesOverFromAClockLeftBehind) {
  const std::chrono::nanoseconds left = clock_.Now();
  std::this_thread::sleep_for(50ms);  // the manual clock falls behind real time
  const auto switched = std::chrono::steady_clock::now();
  oxasimu::Control().UseManualClock(false);
  const std::chrono::nanoseconds resumed = oxasimu::Control().ClockNow();
  const auto read = std::chrono::steady_clock::now();
  EXPECT_GE(resumed, left);
  EXPECT_LE(resumed - left, read - switched);
}

// A step that would take the clock past its range answers 0 and moves nothing, where the clock
// wrapped back by 2^63 ns.
TEST_F(SimuManualClock, AStepPastTheClocksRangeIsRefused) {
  const std::chrono::nanoseconds now = clock_.Now();
  for (const long long step : {LLONG_MAX, LLONG_MAX - now.count(), LLONG_MAX / 2}) {
    EXPECT_FALSE(clock_.Advance(std::chrono::nanoseconds(step))) << step;
    EXPECT_EQ(clock_.Now(), now) << step;
  }
  ASSERT_TRUE(clock_.Advance(kPeriod));
  EXPECT_EQ(clock_.Now(), now + kPeriod);
}

// An advance from a listener of the run it would wait for answers 0 at once and moves nothing,
// where it moved the clock and then waited a minute for itself (and a Stop with it).
TEST_F(SimuManualClock, AnAdvanceFromAListenerOfTheRunIsRefusedAtOnce) {
  struct Advancing : IOxaEventListener {
    void OnEvent(int, void*) override {
      if (tried.exchange(true)) return;
      const oxasimu::Control control;
      before = control.ClockNow();
      const auto started = std::chrono::steady_clock::now();
      answered = control.AdvanceClock(kPeriod);
      took = std::chrono::steady_clock::now() - started;
      after = control.ClockNow();
    }
    std::atomic<bool> tried{false};
    bool answered = true;
    std::chrono::nanoseconds before{}, after{}, took{};
  } advancing;
  COxaSession session;
  Events frames;
  Buffered(session, frames, 0, &advancing);
  session.Start();
  ASSERT_TRUE(clock_.Advance(0ns));  // the first frame's listeners have returned
  ASSERT_TRUE(advancing.tried);
  EXPECT_FALSE(advancing.answered);
  EXPECT_EQ(advancing.after, advancing.before);
  EXPECT_LT(advancing.took, 30s);
  ASSERT_TRUE(clock_.Advance(kPeriod));
  EXPECT_EQ(frames.Count(), 2u);
  session.CleanUp();
}

// Threads that switch the clock between manual and real time while they read it: each reading
// is at or after the one before it, where a reading that met a switch half-way stepped back by
// up to milliseconds.
TEST_F(SimuManualClock, TimeNeverGoesBackWhileThreadsSwitchTheClock) {
  constexpr int kThreads = 3, kTurns = 20000;
  struct Seen {
    int backwards = 0;
    std::chrono::nanoseconds worst{};
  };
  std::vector<Seen> seen(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      const oxasimu::Control control;
      ready.fetch_add(1);
      EXPECT_TRUE(test_support::SpinUntil([&] { return ready.load() >= kThreads; }))
          << "thread " << t << " set off alone";
      std::chrono::nanoseconds last = control.ClockNow();
      for (int turn = 0; turn < kTurns; ++turn) {
        control.UseManualClock((turn + t) % 2 == 0);
        for (int read = 0; read < 4; ++read) {
          const std::chrono::nanoseconds now = control.ClockNow();
          if (now < last) {
            ++seen[t].backwards;
            seen[t].worst = std::max(seen[t].worst, last - now);
          }
          last = std::max(last, now);
        }
      }
    });
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(seen[t].backwards, 0) << "thread " << t << " saw the time go back by up to " << seen[t].worst.count()
                                    << " ns";
}

}  // namespace
