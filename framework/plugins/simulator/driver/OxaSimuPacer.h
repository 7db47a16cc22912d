// When a simulated worker's frames are due: frame k at start + k x period, so the programmed
// rate holds on average however long each frame and each wake-up take. A worker held up for
// longer than `skipAfter` (a stall of its own, a busy machine) does not catch up in a burst that
// would overrun a reader held up just as long: it skips the time lost and goes on from then.
// Frames shorter than `shortestSleep` go in groups that last at least that long, one right after
// the other, since a wake-up costs more than such a frame: the rate still holds on average.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>

class COxaSimuPacer {
 public:
  using Clock = std::chrono::steady_clock;

  COxaSimuPacer(Clock::time_point start, double periodSeconds, double skipAfterSeconds, double shortestSleep = 0.0)
      : start_(start), period_(periodSeconds), skipAfter_(skipAfterSeconds), group_(GroupOf(periodSeconds, shortestSleep)) {}

  // After a frame, at `now`: when the next one is due (`now` itself within a group).
  [[nodiscard]] Clock::time_point Next(Clock::time_point now) {
    ++frames_;
    if (frames_ % group_ != 0) return now;
    const Clock::time_point due = At(frames_);
    if (std::chrono::duration<double>(now - due).count() > skipAfter_) {
      start_ = now;
      frames_ = group_;
      return At(group_);
    }
    return due;
  }

 private:
  static std::int64_t GroupOf(double period, double shortestSleep) {
    if (!(period > 0.0) || !(shortestSleep > period)) return 1;
    return static_cast<std::int64_t>(std::ceil(shortestSleep / period));
  }
  [[nodiscard]] Clock::time_point At(std::int64_t frame) const {
    return start_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(static_cast<double>(frame) * period_));
  }

  Clock::time_point start_;
  double period_;
  double skipAfter_;
  std::int64_t group_;
  std::int64_t frames_ = 0;
};
