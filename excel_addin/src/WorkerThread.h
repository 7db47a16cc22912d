// The workers' thread: created suspended, started by Resume, asked to end by Terminate. The
// thread runs Execute and then DoTerminate; an exception from either is shown through the
// notifier (the application's exception handler) and ends that step. The owner's Stop waits for
// the thread; a derived class calls it first thing in its destructor.
#pragma once

#include <atomic>
#include <exception>
#include <thread>

namespace quillon {

class WorkerThread {
public:
  WorkerThread() = default;
  virtual ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  void Resume();
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }
  // Terminate and wait for the thread (also for one never resumed).
  void Stop();

protected:
  virtual void Execute() = 0;
  virtual void DoTerminate() {}
  // Shows the exception's text, as the application's handler does.
  static void HandleException(const std::exception& e);

private:
  void Run();
  std::atomic<bool> terminated_{false};
  std::thread thread_;
};

}  // namespace quillon
