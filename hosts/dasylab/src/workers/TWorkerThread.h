// The base of the driver's five worker threads: made suspended, started by Resume, asked to end
// by Terminate, joined by End (each worker's destructor calls it before its own fields go).
// A failure inside a worker is shown through the notifier and ends the thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "win/wintypes.h"

namespace dlcorvane {

class TWorkerThread {
 public:
  explicit TWorkerThread(HANDLE adapter) : adapter_(adapter) {}
  virtual ~TWorkerThread();
  TWorkerThread(const TWorkerThread&) = delete;
  TWorkerThread& operator=(const TWorkerThread&) = delete;

  // Starts the thread; raises std::system_error when none can be made.
  void Resume();
  // Asks the thread to end (and wakes its waits); does not wait.
  void Terminate();
  [[nodiscard]] bool Terminated() const { return terminated_.load(std::memory_order_acquire); }
  // Set when the run ended on a failure, and at the end of every run of a worker that marks
  // itself (the analog input).
  [[nodiscard]] bool MarkedTerminated() const { return marked_.load(std::memory_order_acquire); }
  [[nodiscard]] bool Started() const { return thread_.joinable(); }

 protected:
  virtual void Execute() = 0;
  // Whether the worker marks itself terminated at the end of every run.
  virtual bool MarksItsEnd() const { return false; }
  void MarkTerminated() { marked_.store(true, std::memory_order_release); }
  // Holds the thread until Terminate (the digital and counter workers only keep their subsystem).
  void HoldUntilTerminated();
  // Called by Terminate: wakes the thread's own waits.
  virtual void WakeForTermination() {}
  // Terminate, then wait for the thread; every derived destructor calls it first.
  void End();
  // What the component library's handler does with a worker's exception.
  static void ShowFailure(const std::string& message);

  HANDLE adapter_;
  DWORD error_ = 0;

 private:
  void Run();
  std::atomic<bool> terminated_{false};
  std::atomic<bool> marked_{false};
  std::mutex holdLock_;
  std::condition_variable hold_;
  std::thread thread_;
};

}  // namespace dlcorvane
