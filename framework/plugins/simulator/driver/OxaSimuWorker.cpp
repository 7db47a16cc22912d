// The buffered run's worker of every simulated kind: its thread's start, the first frame, the
// frame buffer and the loop that makes or takes a frame each period, paced by the simulated clock.
#include <cmath>
#include <cstring>

#include <sys/syscall.h>
#include <unistd.h>

#include "OxaSimuDevice.h"
#include "OxaSimuSubsystem.h"

using namespace OxaDaq;

int COxaSimuSubsystem::Trampoline(void* self) {
  auto* subsystem = static_cast<COxaSimuSubsystem*>(self);
  subsystem->workerId_.store(static_cast<int>(syscall(SYS_gettid)));
  OxaOsTrace("OxaSimuSubsystem: Thread started with id %d\n", subsystem->workerId_.load());
  // Left however the body ends (the thread catches what it throws): the clock would otherwise
  // keep the subsystem's lock after the subsystem is gone, and every advance wait for it.
  struct Leaving {
    COxaSimuPaced& paced;
    ~Leaving() { COxaSimuClock::Instance().Leave(paced); }
  } leaving{subsystem->paced_};
  COxaSimuClock::Instance().Runs(subsystem->paced_);
  if (subsystem->FirstFrameAfterStart()) subsystem->MakeFirstFrame();
  subsystem->WorkerBody();
  return 0;
}

namespace {
// Frames shorter than this come in groups, one right after the other, since a wake-up costs more
// than such a frame.
constexpr double kShortestSleep = 1e-3;
}  // namespace

// A continuous input's first frame is made by Start itself, so that the first read finds it
// without waiting for the worker's thread to begin (on a busy machine that takes milliseconds,
// many periods of a short frame); its events still come from the worker's loop. A long frame is
// the worker's first instead: its sines and fresh pages cost a good part of its period (0.4 to
// 0.9 of it at 64 channels and 500 kHz on a loaded machine), which Start would otherwise spend,
// and it still comes before it is due.
bool COxaSimuSubsystem::FirstFrameAfterStart() const {
  return input_ && continuous_ && std::int64_t{scansPerFrame_} * channelCount_ > kMostSamplesMadeInStart;
}

void COxaSimuSubsystem::MakeFirstFrame() {
  Prepare();
  const std::size_t scanBytes = static_cast<std::size_t>(channelCount_) * static_cast<std::size_t>(SampleSize());
  const std::size_t frameBytes = static_cast<std::size_t>(scansPerFrame_) * scanBytes;
  FrameBuffer(frameBytes, false);
  frame_.resize(frameBytes);
  firstMade_ = input_ && continuous_ && !FirstFrameAfterStart();
  if (!firstMade_) return;
  firstServed_ = ring_.Advance(0, Frame(0, 0, frame_));
}

// The buffer of an earlier run, or configure, of this frame length is kept, its pages backed: the
// run's end frees nothing (Stop waits for that end) and the next run's first frame faults on no
// page. Never while a worker runs: the run loop writes frame_ in place.
void COxaSimuSubsystem::FrameBuffer(std::size_t frameBytes, bool backed) {
  if (frame_.capacity() == frameBytes) return;
  COxaSimuFrame fresh;
  fresh.reserve(frameBytes);
  OxaOsAdviseHugePages(fresh.data(), fresh.capacity());
  if (backed) OxaOsBackPagesAhead(fresh.data(), frameBytes);
  frame_.swap(fresh);
}

// Until the next frame's deadline, and Stop wakes the wait at once. Under the manual clock the
// deadline comes by an advance, which waits until the worker is back here.
bool COxaSimuSubsystem::Pace(COxaSimuPacer& pacer) {
  COxaSimuClock& clock = COxaSimuClock::Instance();
  const auto now = clock.Now();
  const auto due = pacer.Next(now);
  if (due > now) clock.Waits(paced_, due);  // a frame due already comes at once
  std::unique_lock<std::mutex> hold(runLock_);
  while (run_) {
    if (clock.Manual()) {
      if (clock.Now() >= due) break;
      runChanged_.wait(hold);
    } else if (due <= now || !runChanged_.wait_until(hold, clock.RealTimeOf(due), [&] { return !run_ || clock.Manual(); })) {
      break;
    }
  }
  return run_;
}

void COxaSimuSubsystem::RunLoop(const char* serveTrace) {
  // Held below a year, so that no rate can overflow the clock's arithmetic. A stall longer than
  // half the ring is skipped: catching up would overrun a reader that stalled as long. Frames
  // come at least a millisecond's worth per wake-up.
  const double period = std::fmin(static_cast<double>(scansPerFrame_) / scanRate_, 3.0e7);
  const double skipAfter = std::fmax(period * std::max(1, frameCount_ / 2), 2 * kShortestSleep);
  // Under the manual clock no worker stalls and each frame comes exactly when due, counted from
  // the Start, whenever the thread began.
  COxaSimuClock& clock = COxaSimuClock::Instance();
  const bool exact = clock.Manual();
  COxaSimuPacer pacer(exact ? startedAt_ : clock.Now(), period, exact ? HUGE_VAL : skipAfter, exact ? 0.0 : kShortestSleep);
  COxaSimuFrame& frame = frame_;
  const bool firstMade = std::exchange(firstMade_, false);
  const COxaRingCompletion firstServed = std::exchange(firstServed_, {});
  for (std::int64_t k = 0;; ++k) {
    // A frame already in the ring is told even after a Stop: a request it served waits for it.
    const bool made = k == 0 && firstMade;
    if (!made) {
      const std::lock_guard<std::mutex> hold(runLock_);
      if (!run_) break;
    }
    const auto slot = static_cast<std::int32_t>(k % frameCount_);
    const COxaRingCompletion served = made ? firstServed : ring_.Advance(slot, Frame(k, slot, frame));
    if (served.wokeWaiter) OxaOsTrace("%s", serveTrace);
    served.Deliver();
    if (session_ != nullptr) session_->OnEvent(OxaEventTransferDone, nullptr);
    if (!continuous_) {
      // A listener that stopped the run from this thread has set the state already.
      const std::lock_guard<std::mutex> hold(runLock_);
      if (run_) state_.store(OxaDriverSessionStateDone);
      return;
    }
    if (!Pace(pacer)) break;
  }
}
