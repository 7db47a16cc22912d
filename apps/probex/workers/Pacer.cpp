/*
 * Paces worker loops with a condition variable, either by a real interval or by rounds a caller
 * grants. The woken flag is written under the mutex, so a wake between a waiter's check and its
 * sleep is not lost.
 */
#include "workers/Pacer.h"

namespace probex {
namespace {
// Only a broken worker takes this long to run one round; the bound keeps a test from hanging.
constexpr auto kRoundBound = std::chrono::seconds(30);
}  // namespace

bool SleepPacer::Pause(std::chrono::milliseconds interval) {
  std::unique_lock lock(mutex_);
  // An interval that runs out with the flag unset gives true, and the loop goes on.
  return !wake_.wait_for(lock, interval, [this] { return woken_; });
}

void SleepPacer::Wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  wake_.notify_all();
}

bool ManualPacer::Pause(std::chrono::milliseconds interval) {
  std::unique_lock lock(mutex_);
  last_ = interval;
  const std::uint64_t mine = ++pauses_;
  changed_.notify_all();
  changed_.wait(lock, [&] { return woken_ || granted_ >= mine; });
  return !woken_;
}

void ManualPacer::Wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  changed_.notify_all();
}

bool ManualPacer::AwaitPauses(std::uint64_t count) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kRoundBound, [&] { return woken_ || pauses_ >= count; });
}

bool ManualPacer::Reached() { return AwaitPauses(1); }

bool ManualPacer::Round() {
  if (!Reached()) return false;
  std::uint64_t next = 0;
  {
    std::lock_guard lock(mutex_);
    // Grants the pauses counted so far: with the worker in pause 1, granted_ becomes 1, and the
    // call returns when pause 2 begins or the pacer is woken.
    granted_ = pauses_;
    next = pauses_ + 1;
  }
  changed_.notify_all();
  return AwaitPauses(next);
}

std::uint64_t ManualPacer::Pauses() const {
  std::lock_guard lock(mutex_);
  return pauses_;
}

std::chrono::milliseconds ManualPacer::LastInterval() const {
  std::lock_guard lock(mutex_);
  return last_;
}

}  // namespace probex
