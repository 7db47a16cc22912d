#include "MultimediaTimer.h"

namespace quillon {

// The 1-ms resolution request and its give-back have no counterpart here: the periodic timer
// keeps its period to the millisecond as it is.
TMultimediaTimer::TMultimediaTimer() = default;

TMultimediaTimer::~TMultimediaTimer() {
  std::lock_guard lock(mutex_);
  on_timer_ = nullptr;
  enabled_ = false;
  UpdateTimer();
}

bool TMultimediaTimer::Enabled() const {
  std::lock_guard lock(mutex_);
  return enabled_;
}

void TMultimediaTimer::SetEnabled(bool value) {
  std::lock_guard lock(mutex_);
  if (value == enabled_) return;
  enabled_ = value;
  UpdateTimer();
}

std::uint32_t TMultimediaTimer::Interval() const {
  std::lock_guard lock(mutex_);
  return interval_;
}

void TMultimediaTimer::SetInterval(std::uint32_t value) {
  std::lock_guard lock(mutex_);
  if (value == interval_) return;
  interval_ = value;
  UpdateTimer();
}

void TMultimediaTimer::SetOnTimer(TNotifyEvent handler) {
  std::lock_guard lock(mutex_);
  on_timer_ = std::move(handler);
  UpdateTimer();
}

bool TMultimediaTimer::Running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

std::uint64_t TMultimediaTimer::Starts() const {
  std::lock_guard lock(mutex_);
  return starts_;
}

std::uint64_t TMultimediaTimer::Kills() const {
  std::lock_guard lock(mutex_);
  return kills_;
}

void TMultimediaTimer::UpdateTimer() {
  if (running_) {
    // Waits for a callback that is running; the callback never takes mutex_, so this cannot
    // wait for itself (a handler must not write the component's properties).
    timer_.Stop();
    running_ = false;
    ++kills_;
  }
  if (interval_ == 0 || !enabled_ || !on_timer_) return;
  // Each timer calls the handler it was started with: a new handler restarts the timer.
  TNotifyEvent handler = on_timer_;
  const bool started = interval_ >= kMinPeriod && interval_ <= kMaxPeriod &&
                       timer_.Start(std::chrono::milliseconds(interval_), [handler] { handler(nullptr); });
  if (!started) throw EOutOfResources("Not enough timers available");
  running_ = true;
  ++starts_;
}

}  // namespace quillon
