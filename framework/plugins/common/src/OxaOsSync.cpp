#include <chrono>

#include "oxaplugin/OxaOs.h"

bool COxaOsMutex::Lock() {
  const std::thread::id self = std::this_thread::get_id();
  if (owner_.load(std::memory_order_relaxed) == self) {
    ++depth_;
    return true;
  }
  mutex_.lock();
  owner_.store(self, std::memory_order_relaxed);
  depth_ = 1;
  return true;
}

bool COxaOsMutex::Unlock() {
  // Only the holder sees its own id here; for every other thread this is a no-op.
  if (owner_.load(std::memory_order_relaxed) != std::this_thread::get_id()) return true;
  if (--depth_ == 0) {
    owner_.store(std::thread::id{}, std::memory_order_relaxed);
    mutex_.unlock();
  }
  return true;
}

bool COxaOsEvent::Set() {
  // Notified under the lock: a waiter that wakes and destroys the event cannot do so before
  // this call is done with it.
  std::lock_guard lock(mutex_);
  signalled_ = true;
  signal_.notify_one();
  return true;
}

bool COxaOsEvent::Reset() {
  std::lock_guard lock(mutex_);
  signalled_ = false;
  return true;
}

bool COxaOsEvent::Wait(int milliseconds) {
  std::unique_lock lock(mutex_);
  auto isSet = [this] { return signalled_; };
  if (milliseconds < 0) {
    signal_.wait(lock, isSet);
  } else if (!signal_.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds),
                                 isSet)) {
    return false;
  }
  signalled_ = false;
  return true;
}
