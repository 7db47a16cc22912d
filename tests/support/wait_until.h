// Waiting in a test for another thread to get somewhere: the condition is polled (the thread
// yields between looks) and the wait ends as soon as it holds. The bound only turns a hang into
// a failure; it is one that a loaded two-core machine under the sanitizers meets with room.
// Never a wait for emulated time, which the tests move themselves.
#pragma once

#include <chrono>
#include <thread>

namespace test_support {

inline constexpr std::chrono::seconds kWaitBound{30};

// Whether `done()` held before `bound` of real time ran out (it is asked once more at the end).
template <typename Done>
bool WaitUntil(Done&& done, std::chrono::steady_clock::duration bound = kWaitBound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return done();
    std::this_thread::yield();
  }
  return true;
}

}  // namespace test_support
