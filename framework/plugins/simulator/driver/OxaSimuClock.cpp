#include "OxaSimuClock.h"

#include <algorithm>
#include <thread>

#include "oxasimu/OxaSimuControl.h"

namespace {
// An advance waits this long for a worker that does not catch up (a listener that blocks).
constexpr auto kLongestCatchUp = std::chrono::minutes(1);
// The latest time the manual clock goes to: half the steady clock's range (146 years), so that
// real time taking over from there, and every frame's due time, stay far from overflowing.
constexpr COxaSimuClock::Clock::rep kLatestTicks = COxaSimuClock::Clock::duration::max().count() / 2;
}  // namespace

// Never destroyed: workers of devices finalised at the end of the process may still ask it.
COxaSimuClock& COxaSimuClock::Instance() {
  static COxaSimuClock* const clock = new COxaSimuClock;
  return *clock;
}

COxaSimuClock::Clock::time_point COxaSimuClock::Now() const {
  const std::lock_guard<std::mutex> time(timeLock_);
  if (Manual()) return Clock::time_point(Clock::duration(manualTicks_));
  return Clock::now() + Clock::duration(gainedTicks_);
}

COxaSimuClock::Clock::time_point COxaSimuClock::RealTimeOf(Clock::time_point t) const {
  const std::lock_guard<std::mutex> time(timeLock_);
  return t - Clock::duration(gainedTicks_);
}

void COxaSimuClock::SetManual(bool manual) {
  const std::lock_guard<std::mutex> hold(lock_);
  if (manual == Manual()) return;
  {
    const std::lock_guard<std::mutex> time(timeLock_);
    const Clock::rep real = Clock::now().time_since_epoch().count();
    // Either way the time goes on from where it stands: real time from the manual time, ahead of
    // real time or behind it.
    if (manual) manualTicks_ = real + gainedTicks_;
    else gainedTicks_ = manualTicks_ - real;
    manual_.store(manual, std::memory_order_release);
  }
  // Each waiting worker goes on waiting by the other clock.
  WakeWorkers();
}

bool COxaSimuClock::Advance(std::chrono::nanoseconds step) {
  std::unique_lock<std::mutex> hold(lock_);
  const Clock::rep ticks = std::chrono::duration_cast<Clock::duration>(step).count();
  // A listener of a run that the advance would wait for: that run cannot go on until it returns.
  const std::thread::id caller = std::this_thread::get_id();
  if (!Manual() || ticks < 0 ||
      std::any_of(workers_.begin(), workers_.end(), [caller](const COxaSimuPaced* w) { return w->thread == caller; }))
    return false;
  {
    const std::lock_guard<std::mutex> time(timeLock_);
    if (ticks > kLatestTicks - manualTicks_) return false;
    manualTicks_ += ticks;
  }
  WakeWorkers();
  return caughtUp_.wait_for(hold, kLongestCatchUp, [this] { return CaughtUp(); });
}

void COxaSimuClock::Enter(COxaSimuPaced& worker) {
  const std::lock_guard<std::mutex> hold(lock_);
  worker.waitsFor = Clock::time_point::min();
  worker.thread = std::thread::id();
  workers_.push_back(&worker);
}

void COxaSimuClock::Runs(COxaSimuPaced& worker) {
  const std::lock_guard<std::mutex> hold(lock_);
  worker.thread = std::this_thread::get_id();
}

void COxaSimuClock::Waits(COxaSimuPaced& worker, Clock::time_point due) {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    worker.waitsFor = due;
  }
  caughtUp_.notify_all();
}

void COxaSimuClock::Leave(COxaSimuPaced& worker) {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    workers_.erase(std::remove(workers_.begin(), workers_.end(), &worker), workers_.end());
  }
  caughtUp_.notify_all();
}

// A worker checks the time under its own lock: taking that lock before the signal means none
// misses it between its check and its wait.
void COxaSimuClock::WakeWorkers() {
  for (COxaSimuPaced* worker : workers_) {
    { const std::lock_guard<std::mutex> held(*worker->lock); }
    worker->changed->notify_all();
  }
}

bool COxaSimuClock::CaughtUp() const {
  const Clock::time_point now = Now();
  return std::all_of(workers_.begin(), workers_.end(), [now](const COxaSimuPaced* w) { return w->waitsFor > now; });
}

extern "C" {

__attribute__((visibility("default"))) void OxaSimuUseManualClock(int manual) {
  COxaSimuClock::Instance().SetManual(manual != 0);
}

__attribute__((visibility("default"))) int OxaSimuAdvanceClock(long long nanoseconds) {
  return COxaSimuClock::Instance().Advance(std::chrono::nanoseconds(nanoseconds)) ? 1 : 0;
}

__attribute__((visibility("default"))) long long OxaSimuClockNow(void) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(COxaSimuClock::Instance().Now().time_since_epoch()).count();
}

}  // extern "C"
