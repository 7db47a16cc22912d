// A number that changes whenever what a board's description rests on may have changed: the board
// set, the state directory, an EEPROM image written by any process that shares the directory,
// the injected faults. A client keeps a description while the number stays the same, so that it
// need not read it again per call.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace cv::lvrt {

class DescriptionChanges {
 public:
  DescriptionChanges() = default;
  DescriptionChanges(const DescriptionChanges&) = delete;
  DescriptionChanges& operator=(const DescriptionChanges&) = delete;

  // A new board set or state directory; the writes of other processes are followed through a
  // counter shared in `state_dir` (none when the folder cannot be used: then no EEPROM can be
  // written either). Its file is made by the first write, so that readers leave no trace.
  void new_board_set(const std::string& state_dir);
  // An EEPROM image was written by this process.
  void eeprom_written();
  // Anything else a description may depend on (an injected fault).
  void touched() { local_.fetch_add(1, std::memory_order_release); }

  [[nodiscard]] std::uint64_t now() const {
    const std::uint64_t local = local_.load(std::memory_order_acquire);
    const std::atomic<std::uint64_t>* shared = shared_.load(std::memory_order_acquire);
    if (shared == nullptr) shared = follow(false);
    return shared != nullptr ? local + shared->load(std::memory_order_acquire) : local;
  }

 private:
  // The shared counter, mapped once some process has made it (with `create`, made here).
  std::atomic<std::uint64_t>* follow(bool create) const;

  mutable std::mutex mutex_;  // serialises remapping
  std::string dir_;
  std::atomic<std::uint64_t> local_{0};
  mutable std::atomic<std::atomic<std::uint64_t>*> shared_{nullptr};
};

}  // namespace cv::lvrt
