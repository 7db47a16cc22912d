#include "Watchdog.h"

namespace hpcorvane {

Watchdog::Watchdog(const std::atomic<std::int32_t>& limit, std::function<void()> expire)
    : limit_(limit), expire_(std::move(expire)) {
  Reset();
  thread_ = std::thread([this] { Run(); });
}

Watchdog::~Watchdog() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Watchdog::LimitChanged() {
  {
    std::lock_guard guard(lock_);
    limitChanged_ = true;
  }
  wake_.notify_all();
}

void Watchdog::Run() {
  using std::chrono::milliseconds;
  std::unique_lock guard(lock_);
  while (!stopping_) {
    const Clock::time_point reset{Clock::duration(lastReset_.load(std::memory_order_relaxed))};
    const std::int32_t limit = limit_.load();
    const auto ticks = std::chrono::duration_cast<milliseconds>(Clock::now() - reset).count();
    if (WatchdogExpired(ticks, limit)) {
      guard.unlock();
      expire_();
      return;
    }
    // The first tick that can pass the limit: limit + 2 ms after the reset. The resets
    // meanwhile only move it on, so one wake per limit suffices while the host calls.
    auto changed = [this] { return stopping_ || limitChanged_; };
    if (limit == 0) wake_.wait(guard, changed);
    else wake_.wait_until(guard, reset + milliseconds(std::int64_t(limit) + 2), changed);
    limitChanged_ = false;
  }
}

}  // namespace hpcorvane
