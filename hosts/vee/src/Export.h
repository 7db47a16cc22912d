// The frame of every export: services checked, failures caught and raised once, result containers
// made outside the call's lock.
#pragma once
#include <chrono>
#include <cstdio>
#include <mutex>
#include <new>
#include <thread>
#include <type_traits>
#include <utility>

#include "Containers.h"
#include "Driver.h"
#include "HostServices.h"
#include "VeeErrors.h"

#define HPCORVANE_EXPORT extern "C" __attribute__((visibility("default")))

namespace hpcorvane {

// The exports' pauses, which let the host's other work and the workers run.
inline void Pause(int ms = 1) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Without the host's services no error can be raised: an export says so where someone may see
// it and returns its empty result.
inline bool HostPresent(const char* name) {
  if (Services().Complete()) return true;
  std::fprintf(stderr, "hpcorvane: %s: the host's services (libveesrvcs.so) are not loaded\n", name);
  return false;
}

// Runs `body` under the call's lock; a failure there becomes the error to raise, made under it.
template <typename Body>
bool RunLocked(HostError& raised, Body body) noexcept {
  std::lock_guard calls(State().calls);
  try {
    body();
    return true;
  } catch (const VeeError& e) {
    raised = FailedCall(e.hostNumber);
  } catch (const std::bad_alloc&) {
    raised = FailedCall(HostNumber(Err::Memory));
  } catch (...) {
    raised = FailedCall(0);
  }
  return false;
}

// The host's veeRaiseError may not return: it unwinds to its own call site, or calls the driver
// again from inside. So the error is raised as the export's very last step, once the call's lock
// is let go and every measurement stopped, with nothing of the export left to destroy: what lives
// in this frame then (the result and the raised error) is trivially destructible.
template <typename R, typename Body>
R RunExport(const char* name, R empty, Body body) noexcept {
  static_assert(std::is_trivially_destructible_v<R>);
  if (!HostPresent(name)) return empty;
  HostError raised;
  R result = empty;
  if (RunLocked(raised, [&] { result = body(); })) return result;
  RaiseToHost(raised);
  return empty;
}

// An export that hands the host a container. The host's memory service may raise, call the
// driver again or not return, as its raise may: so the body builds the result in our memory
// under the call's lock, and the host's container is made from it once the lock is let go, still
// before the final raise. Where the host's memory runs out, `undo` takes back under the lock what
// the body did for the result that is then dropped, and 2021 is raised as for any failure.
// `expect`, run first under the lock with no effect, may name the shape the result will have
// (only one the body can build as things stand: the host is asked for all of it): its container
// is then made ahead, outside the lock, and a result of that shape is built in it (a large
// block is then not copied); one the body did not take is given back.
template <typename Body, typename Undo, typename Expect>
VeeContainer* RunContainerExport(const char* name, Body body, Undo undo, Expect expect) noexcept {
  if (!HostPresent(name)) return nullptr;
  const void* frame = __builtin_frame_address(0);
  FreeResultsParkedBelow(frame);
  HostError raised;
  ResultParts expected;
  {
    std::lock_guard calls(State().calls);
    try {
      expected = expect();
    } catch (...) {  // the body meets it again
      expected = {};
    }
  }
  VeeContainer* ahead = expected.count ? MakeEmptyContainer(expected) : nullptr;
  ResultParts result;
  const bool built = RunLocked(raised, [&] {
    const OfferedContainer offer(ahead);
    result = body().Release();
  });
  ParkResult(result, frame);  // from here on the host's services run
  if (ahead && result.made != ahead) FreeContainer(ahead);
  if (built) {
    if (!result) return nullptr;
    VeeContainer* container = MakeContainer(result);
    if (!container) {
      std::lock_guard calls(State().calls);
      undo(std::as_const(result));
      raised = FailedCall(HostNumber(Err::Memory));
    }
    UnparkResult(result);
    FreeResult(result);
    if (container) return container;
  }
  RaiseToHost(raised);
  return nullptr;
}

template <typename Body, typename Undo>
VeeContainer* RunContainerExport(const char* name, Body body, Undo undo) noexcept {
  return RunContainerExport(name, body, undo, [] { return ResultParts{}; });
}

template <typename Body>
VeeContainer* RunContainerExport(const char* name, Body body) noexcept {
  return RunContainerExport(name, body, [](const ResultParts&) noexcept {});
}

inline void RunExport(const char* name, auto body) noexcept {
  RunExport(name, 0, [&] {
    body();
    return 0;
  });
}

}  // namespace hpcorvane
