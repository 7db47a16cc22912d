/*
 * Ties the worker threads' waits, stop and failure messages to the run time's thread through the
 * two hooks set in the constructor.
 */
#include "workers/TWorkerThread.h"

#include <stdexcept>

#include "vcl/Notifier.h"

namespace dlcorvane {

TWorkerThread::TWorkerThread(HANDLE adapter) : adapter_(adapter) {
  // The empty lock makes the notify wait until a thread in HoldUntilTerminated has either seen the
  // stop or gone to sleep; otherwise it could miss the wake-up.
  SetWakeUp([this] {
    { std::lock_guard lock(holdLock_); }
    hold_.notify_all();
    WakeForTermination();
  });
  SetOnTerminate([this] { Ended(); });
}

TWorkerThread::~TWorkerThread() { End(); }

void TWorkerThread::Start() {
  if (!Resume()) throw std::runtime_error("no thread can be made");
}

void TWorkerThread::End() {
  Terminate();
  (void)WaitFor();
}

void TWorkerThread::Ended() {
  const std::string fatal = FatalMessage();
  if (!fatal.empty()) {
    ShowFailure(fatal);
    MarkTerminated();
  } else if (MarksItsEnd()) {
    MarkTerminated();
  }
}

void TWorkerThread::HoldUntilTerminated() {
  std::unique_lock lock(holdLock_);
  hold_.wait(lock, [this] { return Terminated(); });
}

void TWorkerThread::ShowFailure(const std::string& message) {
  vcl::ShowMessage(vcl::MessageKind::Error, "dlcorvane", message);
}

}  // namespace dlcorvane
