// Waiting in a test for another thread to get somewhere: the condition is polled and the wait
// ends as soon as it holds. Between looks the test sleeps a millisecond, so that on a two-core
// machine it leaves the core to the thread it waits for rather than spinning on it. The bound
// only turns a hang into a failure; it is one that a loaded two-core machine under the sanitizers
// meets with room. Never a wait for emulated time, which the tests move themselves.
#pragma once

#include <chrono>
#include <thread>
#include <type_traits>

namespace test_support {

inline constexpr std::chrono::seconds kWaitBound{30};
inline constexpr std::chrono::milliseconds kLookInterval{1};

// Whether `done()` held before `bound` of real time ran out (it is asked once more at the end).
template <typename Done>
bool WaitUntil(Done&& done, std::chrono::steady_clock::duration bound = kWaitBound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return done();
    std::this_thread::sleep_for(kLookInterval);
  }
  return true;
}

// What `look()` gives once `accept(value)` holds of it, or its last value when `bound` ran out:
// for a wait whose result the test goes on to check.
template <typename Look, typename Accept>
auto WaitFor(Look&& look, Accept&& accept, std::chrono::steady_clock::duration bound = kWaitBound)
    -> std::decay_t<decltype(look())> {
  std::decay_t<decltype(look())> value{};
  (void)WaitUntil([&] { value = look(); return accept(value); }, bound);
  return value;
}

}  // namespace test_support
