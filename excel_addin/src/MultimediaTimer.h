// TMultimediaTimer: a component that calls OnTimer periodically on a thread of its own, over
// the run time's periodic timer. Writing a property brings the timer up to date: it stops a
// running timer (waiting for a callback that is running, so none runs once the write or the
// destructor has returned) and starts a new one when Interval > 0, Enabled and OnTimer hold.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>

#include "vcl/PeriodicTimer.h"

namespace quillon {

// Raised to the writer of a property when no timer can be started.
class EOutOfResources : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TMultimediaTimer {
 public:
  // Called with a null sender.
  using TNotifyEvent = std::function<void(void* sender)>;

  // The timer device's period range, as the platform reports it; a start outside fails.
  static constexpr std::uint32_t kMinPeriod = 1;
  static constexpr std::uint32_t kMaxPeriod = 1000000;

  TMultimediaTimer();
  ~TMultimediaTimer();
  TMultimediaTimer(const TMultimediaTimer&) = delete;
  TMultimediaTimer& operator=(const TMultimediaTimer&) = delete;

  bool Enabled() const;
  void SetEnabled(bool value);  // the same value again does nothing
  std::uint32_t Interval() const;
  void SetInterval(std::uint32_t value);  // the same value again does nothing
  void SetOnTimer(TNotifyEvent handler);  // always brings the timer up to date

  // A timer runs (the identifier is non-zero); how many were started and killed so far.
  bool Running() const;
  std::uint64_t Starts() const;
  std::uint64_t Kills() const;

 private:
  void UpdateTimer();  // under mutex_

  mutable std::mutex mutex_;
  std::uint32_t interval_ = 1000;
  TNotifyEvent on_timer_;
  bool enabled_ = false;
  bool running_ = false;
  std::uint64_t starts_ = 0;
  std::uint64_t kills_ = 0;
  vcl::PeriodicTimer timer_;
};

}  // namespace quillon
