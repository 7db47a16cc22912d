// The base of the workers that wait on a subsystem's private event: Terminate signals that event
// itself, so that a stop ends the wait at once, without a driver event and even without a
// time-out. A handle the driver has closed meanwhile is refused harmlessly.
#pragma once

#include <atomic>

#include "vcl/Thread.h"
#include "win/winevent.h"

namespace corvane {

class BoardWorker : public vcl::TThread {
 protected:
  BoardWorker() {
    SetWakeUp([this] {
      if (HANDLE h = privateEvent_.load()) (void)SetEvent(h);
    });
  }

  std::atomic<HANDLE> privateEvent_{nullptr};
};

}  // namespace corvane
