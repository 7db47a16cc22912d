// The floor a CPU figure stands on here: a thread that only sleeps and wakes, as often as the
// design must wake a thread (once a frame for each thread a frame needs), run in the same process
// beside the measured work. What it costs is this machine's price for those wake-ups at this load,
// so a figure read beside it (and its ratio to it) compares across machines and loads where the
// bare figure does not.
//
// Use: start a floor for the span, read it at the span's start, and take the span from it:
//
//   bench::WakeFloor floor(bench::WakesPerSecond(frames_per_second, threads_per_frame));
//   const bench::CpuReading start = floor.Read();
//   ... the measured work ...
//   const bench::CpuSpan span = floor.Since(start);
//   // span.process: every thread but the floor's; span.floor: the floor's; span.wall;
//   // span.FloorUsPerWake(): this machine's price of one wake-up now
//
// The floor's thread is named "bench-floor"; its id (Tid) lets a reader of /proc leave it out.
#pragma once

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "process_cpu.h"

namespace bench {

// The floor's rate for a design that wakes `threads_per_frame` threads for every frame.
inline double WakesPerSecond(double frames_per_second, int threads_per_frame) {
  return frames_per_second * threads_per_frame;
}

// CPU clocks and the wall clock at one moment, the floor's thread apart.
struct CpuReading {
  double process = 0;  // every thread of the process, the floor's included
  double floor = 0;
  std::int64_t wakes = 0;  // the floor's so far
  std::chrono::steady_clock::time_point wall;
};

// What a span cost: seconds of CPU of the process without the floor, of the floor, and of wall time.
struct CpuSpan {
  double process = 0;
  double floor = 0;
  double wall = 0;
  std::int64_t wakes = 0;  // the floor's
  [[nodiscard]] double ProcessPerSecond() const { return wall > 0 ? process / wall : 0; }
  [[nodiscard]] double FloorPerSecond() const { return wall > 0 ? floor / wall : 0; }
  // The process over the floor: how many floors the measured work costs.
  [[nodiscard]] double OverFloor() const { return floor > 0 ? process / floor : 0; }
  // Microseconds of CPU the floor spent on each of its wake-ups: what one costs on this machine
  // at this load, which moves with the load far more than the product's own work does.
  [[nodiscard]] double FloorUsPerWake() const { return wakes > 0 ? floor * 1e6 / static_cast<double>(wakes) : 0; }
  CpuSpan& operator+=(const CpuSpan& other) {
    process += other.process;
    floor += other.floor;
    wall += other.wall;
    wakes += other.wakes;
    return *this;
  }
};

class WakeFloor {
 public:
  // Starts the thread: it sleeps to due times `1 / wakes_per_second` apart (absolute, so that its
  // rate does not drift with its own delays) and does nothing else.
  explicit WakeFloor(double wakes_per_second)
      : period_(std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / std::max(wakes_per_second, 1e-3)))),
        thread_([this] { Run(); }) {
    while (tid_.load(std::memory_order_acquire) == 0) std::this_thread::yield();
  }
  WakeFloor(const WakeFloor&) = delete;
  WakeFloor& operator=(const WakeFloor&) = delete;
  ~WakeFloor() {
    stop_.store(true, std::memory_order_relaxed);
    thread_.join();
  }

  // The floor's thread's CPU seconds so far.
  [[nodiscard]] double CpuSeconds() const { return bench::CpuSeconds(clock_); }
  // Times it woke so far.
  [[nodiscard]] std::int64_t Wakes() const { return wakes_.load(std::memory_order_relaxed); }
  [[nodiscard]] pid_t Tid() const { return tid_.load(std::memory_order_relaxed); }

  [[nodiscard]] CpuReading Read() const {
    CpuReading r;
    r.wall = std::chrono::steady_clock::now();
    r.floor = CpuSeconds();
    r.wakes = Wakes();
    r.process = ProcessCpuSeconds();
    return r;
  }
  [[nodiscard]] CpuSpan Since(const CpuReading& start) const {
    const CpuReading now = Read();
    CpuSpan s;
    s.floor = now.floor - start.floor;
    s.process = now.process - start.process - s.floor;
    s.wall = std::chrono::duration<double>(now.wall - start.wall).count();
    s.wakes = now.wakes - start.wakes;
    return s;
  }

 private:
  void Run() {
    pthread_setname_np(pthread_self(), "bench-floor");
    pthread_getcpuclockid(pthread_self(), &clock_);
    tid_.store(static_cast<pid_t>(syscall(SYS_gettid)), std::memory_order_release);
    timespec due{};
    clock_gettime(CLOCK_MONOTONIC, &due);
    while (!stop_.load(std::memory_order_relaxed)) {
      const std::int64_t ns = due.tv_nsec + period_.count();
      due.tv_sec += static_cast<time_t>(ns / 1'000'000'000);
      due.tv_nsec = static_cast<long>(ns % 1'000'000'000);
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
      }
      wakes_.fetch_add(1, std::memory_order_relaxed);
    }
  }

  std::chrono::nanoseconds period_;
  clockid_t clock_ = CLOCK_THREAD_CPUTIME_ID;  // the floor thread's own, set before tid_
  std::atomic<pid_t> tid_{0};
  std::atomic<bool> stop_{false};
  std::atomic<std::int64_t> wakes_{0};
  std::thread thread_;  // last: it starts once every member above is made
};

// "floor 0.41 % of a core, 3.20x the floor": a figure's floor as a goal line shows it beside the figure.
inline std::string BesideFloor(double cpu_per_second, double floor_per_second) {
  char line[96];
  std::snprintf(line, sizeof line, "floor %.3g %% of a core, %.2fx the floor", floor_per_second * 100,
                floor_per_second > 0 ? cpu_per_second / floor_per_second : 0.0);
  return line;
}

// "product 41.2 us a frame, floor 23.5 us a wake-up": the product's own CPU for each frame (its
// threads, what the emulated equipment did on them left out) beside this machine's price of one
// wake-up, so that a reader of a figure over the floor sees which of the two moved.
inline std::string OwnCostBesideWake(double product_us_per_frame, double floor_us_per_wake, const char* frame = "frame") {
  char line[128];
  std::snprintf(line, sizeof line, "product %.3g us a %s, floor %.3g us a wake-up", product_us_per_frame, frame, floor_us_per_wake);
  return line;
}

}  // namespace bench
