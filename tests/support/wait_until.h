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

namespace detail {
template <typename Done, typename Pause>
bool PollUntil(Done&& done, std::chrono::steady_clock::duration bound, Pause&& pause) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return done();
    pause();
  }
  return true;
}
}  // namespace detail

// Whether `done()` held before `bound` of real time ran out (it is asked once more at the end).
template <typename Done>
bool WaitUntil(Done&& done, std::chrono::steady_clock::duration bound = kWaitBound) {
  return detail::PollUntil(done, bound, [] { std::this_thread::sleep_for(kLookInterval); });
}

// For a thread that must keep pace with another (threads that set off at the same moment for a
// race the test provokes, a reader that keeps up with a writer): as WaitUntil, but it yields
// between looks, so that it goes on as soon as the other thread lets it rather than up to a
// look's interval later. It keeps a core busy: for such races only.
template <typename Done>
bool SpinUntil(Done&& done, std::chrono::steady_clock::duration bound = kWaitBound) {
  return detail::PollUntil(done, bound, [] { std::this_thread::yield(); });
}

// What `look()` gives once `accept(value)` holds of it, or its last value when `bound` ran out:
// for a wait whose result the test goes on to check.
template <typename Look, typename Accept>
auto WaitFor(Look&& look, Accept&& accept, std::chrono::steady_clock::duration bound = kWaitBound)
    -> std::decay_t<decltype(look())> {
  std::decay_t<decltype(look())> value{};
  (void)WaitUntil(
      [&] {
        value = look();
        return accept(value);
      },
      bound);
  return value;
}

}  // namespace test_support
