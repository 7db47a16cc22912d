// The form's window timers, one per subsystem: each tick asks the host to run the workbook's
// macro. The add-in's timers tick on a thread of their own; the host runs the macro it is asked
// for on its own thread, so an update never runs beside another. Tests put timers of their own
// in their place and tick them by hand.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace quillon {

class FormTimer {
 public:
  virtual ~FormTimer() = default;
  virtual bool Enabled() const = 0;
  virtual void SetEnabled(bool value) = 0;
  virtual std::uint32_t Interval() const = 0;  // ms; 1000 at creation
  virtual void SetInterval(std::uint32_t value) = 0;
};

using TimerFactory = std::function<std::unique_ptr<FormTimer>(std::function<void()> onTimer)>;

// Timers over TMultimediaTimer.
std::unique_ptr<FormTimer> MakePeriodicFormTimer(std::function<void()> onTimer);

}  // namespace quillon
