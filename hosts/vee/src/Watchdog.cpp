#include "Watchdog.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <system_error>

namespace hpcorvane {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

constexpr Watchdog::Clock::rep kNever = std::numeric_limits<Watchdog::Clock::rep>::max();

Watchdog::Clock::rep Ticks(std::int64_t ms) {
  return std::chrono::duration_cast<Watchdog::Clock::duration>(milliseconds(ms)).count();
}

void CloseQuietly(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

Watchdog::Watchdog(const std::atomic<std::int32_t>& limit, std::mutex& calls, std::function<void()> expire)
    : limit_(limit), calls_(calls), expire_(std::move(expire)), lastReset_(Clock::now().time_since_epoch().count()), pushFrom_(kNever) {
  timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  try {
    if (timer_ < 0 || wake_ < 0) throw std::system_error(errno, std::generic_category(), "watchdog timer");
    Arm();
    thread_ = std::thread([this] { Run(); });
  } catch (...) {
    CloseQuietly(timer_);
    CloseQuietly(wake_);
    throw;
  }
}

Watchdog::~Watchdog() {
  stopping_.store(true);
  const std::uint64_t one = 1;
  if (write(wake_, &one, sizeof one) < 0) {
    // An eventfd's counter cannot overflow from one write: the thread sees stopping_ anyway.
  }
  if (thread_.joinable()) thread_.join();
  CloseQuietly(timer_);
  CloseQuietly(wake_);
}

void Watchdog::Arm() noexcept {
  std::lock_guard guard(lock_);
  ArmLocked(lastReset_.load(std::memory_order_acquire), limit_.load());
}

void Watchdog::ArmLocked(Clock::rep reset, std::int32_t limit) noexcept {
  itimerspec when{};
  Clock::rep push = kNever;
  if (limit != 0) {
    // The first tick that can pass the limit: limit + 2 ms after the reset.
    const Clock::rep span = Ticks(std::int64_t(limit) + 2);
    const auto due = std::chrono::duration_cast<nanoseconds>(Clock::duration(reset + span)).count();
    when.it_value.tv_sec = static_cast<time_t>(due / 1'000'000'000);
    when.it_value.tv_nsec = static_cast<long>(due % 1'000'000'000);
    push = reset + span / 2;
  }
  timerfd_settime(timer_, TFD_TIMER_ABSTIME, &when, nullptr);
  pushFrom_.store(push, std::memory_order_relaxed);
}

bool Watchdog::Expired() noexcept {
  std::lock_guard guard(lock_);
  const Clock::rep reset = lastReset_.load(std::memory_order_acquire);
  const std::int32_t limit = limit_.load();
  const auto ticks = std::chrono::duration_cast<milliseconds>(Clock::now() - Clock::time_point(Clock::duration(reset)));
  if (WatchdogExpired(ticks.count(), limit)) return true;
  ArmLocked(reset, limit);
  return false;
}

void Watchdog::ExpireUnderCalls() {
  // A call under way holds the lock; the stop of the measurement ends this watchdog from one.
  while (!calls_.try_lock()) {
    if (stopping_.load()) return;
    std::this_thread::sleep_for(milliseconds(1));
  }
  std::lock_guard calls(calls_, std::adopt_lock);
  // A call that came meanwhile counts: it may have set the count back to 0.
  if (stopping_.load() || !Expired()) return;
  expire_();
  // Disarmed until the next call, which arms it from its reset.
  std::lock_guard guard(lock_);
  const itimerspec off{};
  timerfd_settime(timer_, 0, &off, nullptr);
  pushFrom_.store(0, std::memory_order_relaxed);
}

void Watchdog::Run() {
  pollfd fds[2] = {{timer_, POLLIN, 0}, {wake_, POLLIN, 0}};
  while (!stopping_.load()) {
    if (poll(fds, 2, -1) < 0 || stopping_.load()) continue;
    std::uint64_t expirations = 0;
    // Nothing to read when a call pushed the timer on since it fired.
    if (read(timer_, &expirations, sizeof expirations) < 0) continue;
    if (Expired()) ExpireUnderCalls();
  }
}

}  // namespace hpcorvane
