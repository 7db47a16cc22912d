// The stand-ins' time: real monotonic time, or a manual clock that tests set by hand.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

namespace platform {

// Switching keeps time continuous: the manual clock starts where real time stands, and real
// time goes on from where the manual clock was advanced to, never back. The caller serialises
// switching and advancing where it has more to keep in step with them.
class SettableClock {
 public:
  [[nodiscard]] std::chrono::nanoseconds now() const {
    if (manual_.load(std::memory_order_acquire)) return std::chrono::nanoseconds(manual_ns_.load());
    return real_now();
  }
  void set_manual(bool manual) {
    if (manual == manual_.load()) return;
    if (manual) {
      manual_ns_.store(real_now().count());
    } else {
      const std::int64_t ahead = manual_ns_.load() - real_now().count();
      if (ahead > 0) offset_ns_.fetch_add(ahead);
    }
    manual_.store(manual, std::memory_order_release);
  }
  [[nodiscard]] bool manual() const { return manual_.load(); }
  void advance(std::chrono::nanoseconds step) {
    if (step.count() > 0) manual_ns_.fetch_add(step.count());
  }
  // When real time reaches clock time `t`; an hour from now at most, since times far off
  // (a scan due never) would not fit.
  [[nodiscard]] std::chrono::steady_clock::time_point real_time_of(std::chrono::nanoseconds t) const {
    constexpr auto kFar = std::chrono::hours(1);
    const auto real = std::chrono::steady_clock::now();
    const std::chrono::nanoseconds ahead = t - (real - start_) - std::chrono::nanoseconds(offset_ns_.load());
    return real + std::min<std::chrono::nanoseconds>(ahead, kFar);
  }

 private:
  [[nodiscard]] std::chrono::nanoseconds real_now() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_) +
           std::chrono::nanoseconds(offset_ns_.load());
  }

  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::atomic<bool> manual_{false};
  std::atomic<std::int64_t> manual_ns_{0};
  std::atomic<std::int64_t> offset_ns_{0};  // manual time gained over real time
};

}  // namespace platform
