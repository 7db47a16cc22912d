// A periodic timer firing on a thread of its own, the run time's stand-in for window and
// multimedia timers. Stop (and destruction) wait for a callback that is running, so that no
// callback runs once Stop has returned; a callback may stop or restart its own timer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace vcl {

class PeriodicTimer {
 public:
  using Callback = std::function<void()>;

  PeriodicTimer() = default;
  ~PeriodicTimer();
  PeriodicTimer(const PeriodicTimer&) = delete;
  PeriodicTimer& operator=(const PeriodicTimer&) = delete;

  // Starts (or restarts with a new interval and callback) firing every `interval`; the first
  // firing comes one interval after the call. False for an interval of 0 or an empty callback,
  // or when no thread can be made; the timer is then stopped.
  [[nodiscard]] bool Start(std::chrono::milliseconds interval, Callback callback);

  // Stops firing and waits for a running callback to return. From within the callback it only
  // stops further firings (waiting there would wait for itself); the timer must not be
  // destroyed from its own callback.
  void Stop();

  [[nodiscard]] bool Running() const;
  [[nodiscard]] std::chrono::milliseconds Interval() const;
  // How many times the callback has returned since the last Start.
  [[nodiscard]] std::uint64_t Firings() const;

 private:
  void Run(std::uint64_t generation);
  void StopLocked(std::unique_lock<std::mutex>& lock);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
  std::thread retired_;  // a thread stopped from its own callback, joined by the next stop
  Callback callback_;
  std::chrono::milliseconds interval_{0};
  std::uint64_t generation_ = 0;  // bumped by every Start and Stop: a thread of an older one ends
  std::uint64_t firings_ = 0;
  bool running_ = false;
};

}  // namespace vcl
