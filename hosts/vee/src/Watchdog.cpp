#include "Watchdog.h"

#include <algorithm>

namespace hpcorvane {
namespace {
// The longest sleep: a limit the host lowers meanwhile, or switches on, is seen that soon.
constexpr std::chrono::milliseconds kLongestSleep{50};
}  // namespace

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
    // The first tick that can pass the limit: limit + 2 ms after the reset.
    const Clock::time_point latest = Clock::now() + kLongestSleep;
    const Clock::time_point next = limit == 0 ? latest : std::min(latest, reset + milliseconds(std::int64_t(limit) + 2));
    wake_.wait_until(guard, next, [this] { return stopping_; });
  }
}

}  // namespace hpcorvane
