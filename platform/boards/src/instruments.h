// The request log and the injected faults of the control interface.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "corvane/emulator_control.h"

namespace cv::lvrt {

// The request log is a bounded, mutex-guarded queue, so the threads that add entries and the one
// that reads them can differ.
class RequestLog {
 public:
  void add(const emu::LoggedRequest& entry) {
    std::lock_guard guard(mutex_);
    // At kLogCapacity entries the oldest one is dropped first, so the log holds the newest
    // requests and its length stays at the limit.
    if (entries_.size() == emu::kLogCapacity) entries_.pop_front();
    entries_.push_back(entry);
  }
  [[nodiscard]] std::vector<emu::LoggedRequest> snapshot() const {
    std::lock_guard guard(mutex_);
    // The copy is built while the guard is held, so the caller can walk it without the lock while
    // new requests arrive.
    return {entries_.begin(), entries_.end()};
  }
  void clear() {
    std::lock_guard guard(mutex_);
    entries_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::deque<emu::LoggedRequest> entries_;
};

class FaultTable {
 public:
  void inject(int code, int result, int times) {
    std::lock_guard guard(mutex_);
    // Zero removes the fault of this code; any other count replaces what was there, including a
    // half-used one.
    if (times == 0) {
      faults_.erase(code);
    } else {
      faults_[code] = Fault{result, times};
    }
    any_.store(!faults_.empty());
  }
  void clear() {
    std::lock_guard guard(mutex_);
    faults_.clear();
    any_.store(false);
  }
  // The injected result for this call of `code`, if any; counts it down.
  [[nodiscard]] std::optional<int> take(int code) {
    // Skips the mutex while no fault is set; a call that races with inject() may still miss the
    // new fault.
    if (!any_.load(std::memory_order_relaxed)) return std::nullopt;
    std::lock_guard guard(mutex_);
    auto it = faults_.find(code);
    if (it == faults_.end()) return std::nullopt;
    const int result = it->second.result;
    // A count of 2 goes to 1 on the first call and to 0 on the second, which erases the entry; a
    // negative count is not decremented and lasts until inject() or clear() changes it.
    if (it->second.remaining > 0 && --it->second.remaining == 0) faults_.erase(it);
    any_.store(!faults_.empty());
    return result;
  }

 private:
  struct Fault {
    int result;
    int remaining;  // kEveryTime or the calls still to fail
  };
  std::mutex mutex_;
  std::unordered_map<int, Fault> faults_;
  std::atomic<bool> any_{false};
};

}  // namespace cv::lvrt
