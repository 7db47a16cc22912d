// The add-in workers' frame over the run time's thread base: Run (the worker's acquisition or
// preparation) and then DoTerminate (its clean-up) on the worker's thread; an exception from
// either is shown through the notifier, as the application's exception handler shows it, and
// ends that step. The owner's Stop terminates and waits; a derived class calls it first thing
// in its destructor.
#pragma once

#include <exception>

#include "vcl/Thread.h"

namespace quillon {

class WorkerThread : public vcl::TThread {
 public:
  void Stop() {
    Terminate();
    (void)WaitFor();
  }

 protected:
  virtual void Run() = 0;
  virtual void DoTerminate() {}
  static void HandleException(const std::exception& e);

 private:
  void Execute() final;
};

}  // namespace quillon
