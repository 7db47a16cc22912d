#include <exception>

#include "oxaplugin/OxaOs.h"

namespace {
// Set by a destructor that runs on the object's own worker: the worker then touches the object
// no more once its body returns.
thread_local const COxaOsThread* t_destroyedByWorker = nullptr;
}  // namespace

COxaOsThread::~COxaOsThread() {
  // A thread that still runs on this object must not outlive it: wait for it, unless the
  // object is being destroyed by its own worker.
  std::lock_guard lock(joinMutex_);
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    t_destroyedByWorker = this;
    thread_.detach();
    return;
  }
  if (kept_) {
    {
      const std::lock_guard park(parkMutex_);
      ending_ = true;
    }
    parkChanged_.notify_all();
  }
  thread_.join();
}

bool COxaOsThread::Start(Function function, void* argument) {
  if (function == nullptr) return false;
  // The worker cannot restart itself: it cannot join its own run (and its owner may be in
  // Join, holding the lock below, until this run ends).
  if (workerId_.load(std::memory_order_acquire) == std::this_thread::get_id()) return false;
  std::lock_guard lock(joinMutex_);
  if (running_.load(std::memory_order_acquire)) return false;
  if (kept_ && thread_.joinable()) {
    {
      const std::lock_guard park(parkMutex_);
      function_ = function;
      argument_ = argument;
      running_.store(true, std::memory_order_release);
      handedOver_ = true;
    }
    parkChanged_.notify_all();
    return true;
  }
  Reap();  // the earlier run's body has returned
  function_ = function;
  argument_ = argument;
  // Running from here on, so that a second Start before the body begins is refused.
  running_.store(true, std::memory_order_release);
  try {
    thread_ = std::thread(&COxaOsThread::Trampoline, this, false);
  } catch (...) {
    running_.store(false, std::memory_order_release);
    return false;
  }
  workerId_.store(thread_.get_id(), std::memory_order_release);
  return true;
}

bool COxaOsThread::Ready() {
  if (!kept_) return false;
  std::lock_guard lock(joinMutex_);
  if (thread_.joinable()) return true;
  try {
    thread_ = std::thread(&COxaOsThread::Trampoline, this, true);
  } catch (...) {
    return false;
  }
  workerId_.store(thread_.get_id(), std::memory_order_release);
  return true;
}

bool COxaOsThread::Join() {
  if (workerId_.load(std::memory_order_acquire) == std::this_thread::get_id()) return true;
  std::lock_guard lock(joinMutex_);
  if (kept_) {
    std::unique_lock park(parkMutex_);
    parkChanged_.wait(park, [this] { return !running_.load(std::memory_order_acquire); });
    return true;
  }
  Reap();
  return true;
}

void COxaOsThread::Reap() {
  if (!thread_.joinable()) return;
  thread_.join();
  // Once joined, the id may be handed to a new thread, which must not pass for the worker.
  workerId_.store(std::thread::id{}, std::memory_order_release);
}

bool COxaOsThread::RunBody() {
  try {
    (void)function_(argument_);
  } catch (const std::exception& e) {
    OxaOsTrace("COxaOsThread: worker ended by exception: %s\n", e.what());
  } catch (...) {
    OxaOsTrace("COxaOsThread: worker ended by exception\n");
  }
  if (t_destroyedByWorker == this) return false;
  if (!kept_) {
    running_.store(false, std::memory_order_release);
    return true;
  }
  {
    const std::lock_guard park(parkMutex_);
    running_.store(false, std::memory_order_release);
  }
  parkChanged_.notify_all();
  return true;
}

bool COxaOsThread::AwaitBody() {
  std::unique_lock park(parkMutex_);
  parkChanged_.wait(park, [this] { return handedOver_ || ending_; });
  if (!handedOver_) return false;
  handedOver_ = false;
  return true;
}

void COxaOsThread::Trampoline(COxaOsThread* self, bool parked) {
  // Stored here as well as by Start, so that a body calling Join at once finds its own id.
  self->workerId_.store(std::this_thread::get_id(), std::memory_order_release);
  // A body handed over first lets the Start that handed it over go on: woken onto that Start's
  // CPU (the other being busy), the worker would take it before Start returns, for as long as
  // the system lets it run (milliseconds of a long first frame on a busy machine).
  if (parked && !self->AwaitBody()) return;
  if (parked) std::this_thread::yield();
  while (self->RunBody() && self->kept_) {
    if (!self->AwaitBody()) return;
    std::this_thread::yield();
  }
}
