#include "OxaSimuClock.h"

#include <algorithm>

#include "oxasimu/OxaSimuControl.h"

namespace {
// An advance waits this long for a worker that does not catch up (a listener that blocks).
constexpr auto kLongestCatchUp = std::chrono::minutes(1);
}  // namespace

// Never destroyed: workers of devices finalised at the end of the process may still ask it.
COxaSimuClock& COxaSimuClock::Instance() {
  static COxaSimuClock* const clock = new COxaSimuClock;
  return *clock;
}

COxaSimuClock::Clock::time_point COxaSimuClock::Now() const {
  if (Manual()) return Clock::time_point(Clock::duration(manualTicks_.load()));
  return Clock::now() + Clock::duration(gainedTicks_.load());
}

COxaSimuClock::Clock::time_point COxaSimuClock::RealTimeOf(Clock::time_point t) const {
  return t - Clock::duration(gainedTicks_.load());
}

void COxaSimuClock::SetManual(bool manual) {
  const std::lock_guard<std::mutex> hold(lock_);
  if (manual == Manual()) return;
  const Clock::time_point real = Clock::now() + Clock::duration(gainedTicks_.load());
  if (manual) {
    manualTicks_.store(real.time_since_epoch().count());
  } else {
    const Clock::rep ahead = manualTicks_.load() - real.time_since_epoch().count();
    if (ahead > 0) gainedTicks_.fetch_add(ahead);
  }
  manual_.store(manual, std::memory_order_release);
  // Each waiting worker goes on waiting by the other clock.
  WakeWorkers();
}

bool COxaSimuClock::Advance(std::chrono::nanoseconds step) {
  std::unique_lock<std::mutex> hold(lock_);
  if (!Manual() || step.count() < 0) return false;
  manualTicks_.fetch_add(std::chrono::duration_cast<Clock::duration>(step).count());
  WakeWorkers();
  return caughtUp_.wait_for(hold, kLongestCatchUp, [this] { return CaughtUp(); });
}

void COxaSimuClock::Enter(COxaSimuPaced& worker) {
  const std::lock_guard<std::mutex> hold(lock_);
  worker.waitsFor = Clock::time_point::min();
  workers_.push_back(&worker);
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
