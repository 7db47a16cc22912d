// A number that changes whenever what a board's description rests on may have changed: the board
// set, the state directory, an EEPROM image written by any process that shares the directory,
// the injected faults. A client keeps a description while the number stays the same, so that it
// need not read it again per call.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace cv::lvrt {

class DescriptionChanges {
 public:
  // The writes of other processes are followed through a counter shared in the state directory,
  // whose file the first write makes (readers leave no trace). Until it exists, a check looks for
  // it at most once in this span of the steady clock: another process's first write is seen
  // within it, and checks between looks make no system call.
  static constexpr std::chrono::milliseconds kLookEvery{1};

  DescriptionChanges() = default;
  DescriptionChanges(const DescriptionChanges&) = delete;
  DescriptionChanges& operator=(const DescriptionChanges&) = delete;

  // A new board set or state directory (none followed when the folder cannot be used: then no
  // EEPROM can be written either).
  void new_board_set(const std::string& state_dir);
  // An EEPROM image was written by this process.
  void eeprom_written();
  // Anything else a description may depend on (an injected fault).
  void touched() { local_.fetch_add(1, std::memory_order_release); }

  [[nodiscard]] std::uint64_t now() const {
    const std::uint64_t local = local_.load(std::memory_order_acquire);
    const std::atomic<std::uint64_t>* shared = shared_.load(std::memory_order_acquire);
    if (shared == nullptr) shared = look_for_counter();
    return shared != nullptr ? local + shared->load(std::memory_order_acquire) : local;
  }

  // How often this process has opened (or tried to open) the shared counter's file.
  [[nodiscard]] std::uint64_t looks() const { return looks_.load(std::memory_order_relaxed); }

 private:
  using Clock = std::chrono::steady_clock;

  // The shared counter when some process has made it, looked for when kLookEvery has passed
  // since the last look (by one thread; the others meanwhile take what that look found).
  const std::atomic<std::uint64_t>* look_for_counter() const;
  // The shared counter, mapped once some process has made it (with `create`, made here).
  std::atomic<std::uint64_t>* follow(bool create) const;
  // Maps the counter file of `dir`, making it with `create`; null when there is none yet or the
  // folder cannot be used. Under mutex_.
  std::atomic<std::uint64_t>* map_counter(const std::string& dir, bool create) const;

  mutable std::mutex mutex_;  // serialises remapping
  std::string dir_;
  std::atomic<std::uint64_t> local_{0};
  mutable std::atomic<std::atomic<std::uint64_t>*> shared_{nullptr};
  mutable std::atomic<Clock::rep> next_look_{0};  // in Clock's ticks since its epoch
  mutable std::atomic<std::uint64_t> looks_{0};
};

}  // namespace cv::lvrt
