// The frame of every export: services checked, failures caught and raised once.
#pragma once
#include <chrono>
#include <cstdio>
#include <mutex>
#include <new>
#include <thread>

#include "Driver.h"
#include "HostServices.h"
#include "VeeErrors.h"

#define HPCORVANE_EXPORT extern "C" __attribute__((visibility("default")))

namespace hpcorvane {

// The exports' pauses, which let the host's other work and the workers run.
inline void Pause(int ms = 1) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

template <typename R, typename Body>
R RunExport(const char* name, R empty, Body body) noexcept {
  if (!Services().Complete()) {
    // Without the host no error can be raised: say so where someone may see it.
    std::fprintf(stderr, "hpcorvane: %s: the host's services (libveesrvcs.so) are not loaded\n", name);
    return empty;
  }
  std::lock_guard calls(State().calls);
  try {
    return body();
  } catch (const VeeError& e) {
    Dispatch(e.hostNumber);
  } catch (const std::bad_alloc&) {
    Dispatch(kFirstHostError + static_cast<std::int32_t>(Err::Memory));
  } catch (...) {
    Dispatch(0);
  }
  return empty;
}

inline void RunExport(const char* name, auto body) noexcept {
  RunExport(name, 0, [&] {
    body();
    return 0;
  });
}

}  // namespace hpcorvane
