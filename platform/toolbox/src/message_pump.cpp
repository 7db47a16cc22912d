/*
 * Runs posted callbacks one after another on a thread the object owns. Post queues under the
 * mutex, Run pops and executes in order, and Flush waits until the finished count reaches the
 * number posted when it was called.
 */
#include "toolbox/message_pump.h"

namespace toolbox {

MessagePump::MessagePump() : thread_([this] { Run(); }) {}

MessagePump::~MessagePump() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  if (OnPumpThread()) thread_.detach();  // destroyed by one of its own messages
  else thread_.join();
}

bool MessagePump::Post(std::function<void()> message) {
  if (!message) return false;
  {
    std::lock_guard lock(mutex_);
    if (closing_) return false;
    queue_.push_back(std::move(message));
    ++posted_;
  }
  changed_.notify_all();
  return true;
}

void MessagePump::Flush() {
  // The pump thread would be waiting for the very message it is still running, so Flush returns at
  // once there.
  if (OnPumpThread()) return;
  std::unique_lock lock(mutex_);
  const unsigned long long target = posted_;
  changed_.wait(lock, [&] { return done_ >= target; });
}

void MessagePump::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return closing_ || !queue_.empty(); });
    if (queue_.empty()) return;  // closing, nothing left
    std::function<void()> message = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    message();  // outside the lock, so that it may post again
    lock.lock();
    ++done_;
    changed_.notify_all();
  }
}

}  // namespace toolbox
