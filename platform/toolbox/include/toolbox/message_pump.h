// The engine's thread of messages: work posted from any thread (an adaptor's worker, a stop
// thread) runs on this one thread, one item after another in the order posted, as window
// messages reach the toolbox's thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "toolbox/export.h"

namespace toolbox {

class TOOLBOX_API MessagePump {
 public:
  MessagePump();
  // Runs what is still queued, then ends the thread.
  ~MessagePump();
  MessagePump(const MessagePump&) = delete;
  MessagePump& operator=(const MessagePump&) = delete;

  // False once the pump is closing; the message is then not run.
  bool Post(std::function<void()> message);
  // Waits until everything posted before this call has run (not from the pump's own thread).
  void Flush();
  bool OnPumpThread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
  unsigned long long posted_ = 0, done_ = 0;
  bool closing_ = false;
  std::thread thread_;
};

}  // namespace toolbox
