// An adapter's watchdog: it stops the adapter's workers once the host has made no data call
// for more than the limit's ticks of 1 ms. The tick count is kept as the time since the last
// call, so the watchdog wakes when the limit can first be passed, not every millisecond, and
// when the host changes the limit.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace hpcorvane {

// The tick rule: on tick k after the last reset the count before the increment is k - 1, and
// the workers stop once that exceeds the limit (0: never).
constexpr bool WatchdogExpired(std::int64_t ticksSinceReset, std::int32_t limit) {
  return limit != 0 && ticksSinceReset - 1 > limit;
}

class Watchdog {
 public:
  using Clock = std::chrono::steady_clock;
  // `limit` is read at every wake (it is shared by all adapters and may change meanwhile);
  // `expire` runs on the watchdog's thread.
  Watchdog(const std::atomic<std::int32_t>& limit, std::function<void()> expire);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  // The count back to 0: every data call of the adapter.
  void Reset() noexcept { lastReset_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed); }
  // The limit has changed: look at it now.
  void LimitChanged();

 private:
  void Run();
  const std::atomic<std::int32_t>& limit_;
  std::function<void()> expire_;
  std::atomic<Clock::rep> lastReset_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool stopping_ = false, limitChanged_ = false;
  std::thread thread_;
};

}  // namespace hpcorvane
