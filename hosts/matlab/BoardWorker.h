// The base of the workers that wait on a subsystem's private event: Terminate signals that event
// itself, so that a stop ends the wait at once, without a driver event and even without a
// time-out. A handle the driver has closed meanwhile is refused harmlessly.
//
// A worker keeps the library loaded while it lives: freed from inside the engine's callback, it
// ends after the device object that owned it is gone.
#pragma once

#include <atomic>

#include "com/object.h"
#include "vcl/Thread.h"
#include "win/winevent.h"

namespace corvane {

class BoardWorker : public vcl::TThread {
 protected:
  BoardWorker() {
    com::ThisModule().Lock();
    SetWakeUp([this] {
      if (HANDLE h = privateEvent_.load()) (void)SetEvent(h);
    });
  }
  ~BoardWorker() override { com::ThisModule().Unlock(); }

  std::atomic<HANDLE> privateEvent_{nullptr};
};

}  // namespace corvane
