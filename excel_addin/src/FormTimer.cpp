/*
 * Adapts TMultimediaTimer to the FormTimer interface: the wrapper holds the timer by value,
 * forwards the interval and enabled settings to it, and wraps the tick callback so that the
 * timer's pointer argument is dropped.
 */
#include "FormTimer.h"

#include "MultimediaTimer.h"

namespace quillon {
namespace {

class PeriodicFormTimer final : public FormTimer {
public:
  explicit PeriodicFormTimer(std::function<void()> onTimer) {
    timer_.SetOnTimer([tick = std::move(onTimer)](void*) { tick(); });
  }
  bool Enabled() const override { return timer_.Enabled(); }
  void SetEnabled(bool value) override { timer_.SetEnabled(value); }
  std::uint32_t Interval() const override { return timer_.Interval(); }
  void SetInterval(std::uint32_t value) override { timer_.SetInterval(value); }

private:
  TMultimediaTimer timer_;
};

}  // namespace

std::unique_ptr<FormTimer> MakePeriodicFormTimer(std::function<void()> onTimer) {
  return std::make_unique<PeriodicFormTimer>(std::move(onTimer));
}

}  // namespace quillon
