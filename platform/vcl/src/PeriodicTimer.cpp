#include "vcl/PeriodicTimer.h"

#include <system_error>

namespace vcl {

PeriodicTimer::~PeriodicTimer() {
  Stop();
  if (retired_.joinable()) retired_.join();
}

bool PeriodicTimer::Start(std::chrono::milliseconds interval, Callback callback) {
  std::unique_lock lock(mutex_);
  StopLocked(lock);
  if (interval.count() <= 0 || !callback) return false;
  callback_ = std::move(callback);
  interval_ = interval;
  firings_ = 0;
  const std::uint64_t generation = ++generation_;
  try {
    thread_ = std::thread([this, generation] { Run(generation); });
  } catch (const std::system_error&) {
    callback_ = nullptr;
    return false;
  }
  running_ = true;
  return true;
}

void PeriodicTimer::Stop() {
  std::unique_lock lock(mutex_);
  StopLocked(lock);
}

void PeriodicTimer::StopLocked(std::unique_lock<std::mutex>& lock) {
  ++generation_;
  running_ = false;
  wake_.notify_all();
  const auto self = std::this_thread::get_id();
  std::thread finished[2];
  if (retired_.joinable() && retired_.get_id() != self) finished[0] = std::move(retired_);
  if (thread_.joinable()) {
    // Stopped from its own callback: the thread sees the new generation and ends by itself.
    if (thread_.get_id() == self) retired_ = std::move(thread_);
    else finished[1] = std::move(thread_);
  }
  if (!finished[0].joinable() && !finished[1].joinable()) return;
  lock.unlock();
  for (auto& t : finished)
    if (t.joinable()) t.join();
  lock.lock();
}

bool PeriodicTimer::Running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

std::chrono::milliseconds PeriodicTimer::Interval() const {
  std::lock_guard lock(mutex_);
  return interval_;
}

std::uint64_t PeriodicTimer::Firings() const {
  std::lock_guard lock(mutex_);
  return firings_;
}

void PeriodicTimer::Run(std::uint64_t generation) {
  std::unique_lock lock(mutex_);
  // Firings keep to a fixed grid: a slow callback delays the next one, never shifts the rest.
  auto due = std::chrono::steady_clock::now() + interval_;
  for (;;) {
    if (wake_.wait_until(lock, due, [&] { return generation_ != generation; })) return;
    Callback callback = callback_;
    lock.unlock();
    callback();
    lock.lock();
    if (generation_ != generation) return;
    ++firings_;
    due += interval_;
    const auto now = std::chrono::steady_clock::now();
    if (due < now) due = now;  // a callback longer than the interval: no burst to catch up
  }
}

}  // namespace vcl
