// An adapter's watchdog: it stops the adapter's workers once the host has made no data call
// for more than the limit's ticks of 1 ms. The tick count is kept as the time since the last
// call, and a timer is armed for the first moment the limit can be passed. The calls push that
// timer on once it comes near, so a host that keeps calling never wakes the watchdog's thread;
// a wake-up of a thread costs more than the call's push. After an expiry it waits for the next
// call and is armed from it again: it watches the adapter until the measurement is stopped.
#pragma once
#include <atomic>
#include <chrono>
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
  using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC, the timer's clock
  // `limit` is read at every wake (it is shared by all adapters and may change meanwhile);
  // `expire` runs on the watchdog's thread with `calls` held, the lock of the host's calls, so
  // that it never meets a call on the same workers. Throws std::system_error when the timer or
  // the thread cannot be made.
  Watchdog(const std::atomic<std::int32_t>& limit, std::mutex& calls, std::function<void()> expire);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  // The count back to 0: every data call of the adapter.
  void Reset() noexcept {
    const Clock::rep now = Clock::now().time_since_epoch().count();
    lastReset_.store(now, std::memory_order_release);
    if (now >= pushFrom_.load(std::memory_order_relaxed)) Arm();
  }
  // The limit has changed: the timer follows it (at once when it has already passed).
  void LimitChanged() noexcept { Arm(); }

 private:
  void Run();
  // Whether the limit has passed since the last call; the timer armed for it when not.
  bool Expired() noexcept;
  // The expiry under the calls' lock, unless a call came first or the watchdog is ending.
  void ExpireUnderCalls();
  // The timer for the latest reset and the current limit (off for limit 0).
  void Arm() noexcept;
  void ArmLocked(Clock::rep reset, std::int32_t limit) noexcept;  // lock_ held
  const std::atomic<std::int32_t>& limit_;
  std::mutex& calls_;
  std::function<void()> expire_;
  std::atomic<Clock::rep> lastReset_;
  // From this time on a call pushes the timer on: half the limit before it fires (after an
  // expiry, the next call arms it).
  std::atomic<Clock::rep> pushFrom_;
  std::mutex lock_;  // orders the arming of the timer by calls, limit changes and the thread
  int timer_ = -1, wake_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace hpcorvane
