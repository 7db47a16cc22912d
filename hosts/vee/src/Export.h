// The frame of every export: services checked, failures caught and raised once.
#pragma once
#include <chrono>
#include <cstdio>
#include <mutex>
#include <new>
#include <thread>
#include <type_traits>

#include "Driver.h"
#include "HostServices.h"
#include "VeeErrors.h"

#define HPCORVANE_EXPORT extern "C" __attribute__((visibility("default")))

namespace hpcorvane {

// The exports' pauses, which let the host's other work and the workers run.
inline void Pause(int ms = 1) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The host's veeRaiseError may not return: it unwinds to its own call site, or calls the driver
// again from inside. So the error is raised as the export's very last step, once the call's lock
// is let go and every measurement stopped, with nothing of the export left to destroy: what lives
// in this frame then (the result and the raised error) is trivially destructible.
template <typename R, typename Body>
R RunExport(const char* name, R empty, Body body) noexcept {
  static_assert(std::is_trivially_destructible_v<R>);
  if (!Services().Complete()) {
    // Without the host no error can be raised: say so where someone may see it.
    std::fprintf(stderr, "hpcorvane: %s: the host's services (libveesrvcs.so) are not loaded\n", name);
    return empty;
  }
  HostError raised;
  {
    std::lock_guard calls(State().calls);
    try {
      return body();
    } catch (const VeeError& e) {
      raised = FailedCall(e.hostNumber);
    } catch (const std::bad_alloc&) {
      raised = FailedCall(kFirstHostError + static_cast<std::int32_t>(Err::Memory));
    } catch (...) {
      raised = FailedCall(0);
    }
  }
  RaiseToHost(raised);
  return empty;
}

inline void RunExport(const char* name, auto body) noexcept {
  RunExport(name, 0, [&] {
    body();
    return 0;
  });
}

}  // namespace hpcorvane
