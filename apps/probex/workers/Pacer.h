// How a worker waits between the rounds of its loop. The program's workers sleep for the
// interval; tests give each worker a manual pacer and let it run round by round. A woken pacer
// stays woken: every later pause returns false at once, so a stopping worker never waits.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace probex {

class Pacer {
 public:
  virtual ~Pacer() = default;
  // Waits for the interval; false when woken for the worker's end.
  virtual bool Pause(std::chrono::milliseconds interval) = 0;
  virtual void Wake() = 0;
};

class SleepPacer final : public Pacer {
 public:
  bool Pause(std::chrono::milliseconds interval) override;
  void Wake() override;

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool woken_ = false;
};

// Each pause waits until the test grants a round (or the worker is woken).
class ManualPacer final : public Pacer {
 public:
  bool Pause(std::chrono::milliseconds interval) override;
  void Wake() override;

  // Grants one round and returns once the worker has run it and waits again (or has ended):
  // false when that does not happen within a generous bound.
  bool Round();
  // Returns once the worker waits in its first pause (or has ended).
  bool Reached();
  [[nodiscard]] std::uint64_t Pauses() const;
  [[nodiscard]] std::chrono::milliseconds LastInterval() const;

 private:
  bool AwaitPauses(std::uint64_t count);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t pauses_ = 0;
  std::uint64_t granted_ = 0;
  std::chrono::milliseconds last_{0};
  bool woken_ = false;
};

}  // namespace probex
