// The simulated devices' time: real steady time, or a manual clock that a test holds and moves
// (the control in <oxasimu/OxaSimuControl.h>). Each running worker is known to the clock from
// its Start to its end, so that an advance can wait until every worker has caught up.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// What the clock knows of one worker: the lock and signal its pacing waits on, and the time it
// waits for (guarded by the clock; the earliest time until the worker first waits).
struct COxaSimuPaced {
  std::mutex* lock = nullptr;
  std::condition_variable* changed = nullptr;
  std::chrono::steady_clock::time_point waitsFor = std::chrono::steady_clock::time_point::min();
  std::thread::id thread{};  // the worker's own, once it runs (guarded by the clock)
};

class COxaSimuClock {
 public:
  using Clock = std::chrono::steady_clock;

  static COxaSimuClock& Instance();

  [[nodiscard]] Clock::time_point Now() const;
  [[nodiscard]] bool Manual() const { return manual_.load(std::memory_order_acquire); }
  // When real time reaches simulated time `t` (the same but for what advances gained).
  [[nodiscard]] Clock::time_point RealTimeOf(Clock::time_point t) const;
  void SetManual(bool manual);
  // False when the clock is not manual, the step is negative or would take the clock past its
  // range, the caller is a running worker's thread (one of its listeners), or a worker has not
  // caught up within a minute.
  bool Advance(std::chrono::nanoseconds step);

  // A worker's part: Enter before its thread runs, Runs first on that thread, Waits before each
  // pacing wait, Leave as its thread ends.
  void Enter(COxaSimuPaced& worker);
  void Runs(COxaSimuPaced& worker);
  void Waits(COxaSimuPaced& worker, Clock::time_point due);
  void Leave(COxaSimuPaced& worker);

 private:
  void WakeWorkers();  // under lock_
  [[nodiscard]] bool CaughtUp() const;  // under lock_

  // The time's state, read and switched as one step under timeLock_, so that a reading never
  // mixes one clock's state with the other's and the simulated time never goes back. Taken
  // last: nothing else is locked while it is held.
  mutable std::mutex timeLock_;
  std::atomic<bool> manual_{false};  // written under timeLock_, read anywhere
  Clock::rep manualTicks_ = 0;       // the manual time since the steady clock's epoch
  Clock::rep gainedTicks_ = 0;       // what advances put the clock ahead of real time
  std::mutex lock_;  // taken before a worker's lock, never after
  std::condition_variable caughtUp_;
  std::vector<COxaSimuPaced*> workers_;
};
