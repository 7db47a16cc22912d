// The base of the driver's five worker threads, over the run time's thread: made suspended,
// started by Resume, asked to end by Terminate, joined by End (each worker's destructor calls
// it before its own fields go). A failure inside a worker is shown through the notifier, as the
// component library's handler shows it, and ends the thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "vcl/Thread.h"
#include "win/wintypes.h"

namespace dlcorvane {

class TWorkerThread : public vcl::TThread {
 public:
  explicit TWorkerThread(HANDLE adapter);
  ~TWorkerThread() override;

  // Starts the thread; raises std::runtime_error when none can be made.
  void Start();
  // Set when the run ended on a failure, and at the end of every run of a worker that marks
  // itself (the analog input).
  [[nodiscard]] bool MarkedTerminated() const { return marked_.load(std::memory_order_acquire); }

 protected:
  // Whether the worker marks itself terminated at the end of every run.
  virtual bool MarksItsEnd() const { return false; }
  // Called by Terminate: wakes the thread's own waits.
  virtual void WakeForTermination() {}
  void MarkTerminated() { marked_.store(true, std::memory_order_release); }
  // Holds the thread until Terminate (the digital and counter workers only keep their subsystem).
  void HoldUntilTerminated();
  // Terminate, then wait for the thread.
  void End();
  static void ShowFailure(const std::string& message);

  HANDLE adapter_;
  DWORD error_ = 0;

 private:
  void Ended();
  std::atomic<bool> marked_{false};
  std::mutex holdLock_;
  std::condition_variable hold_;
};

}  // namespace dlcorvane
