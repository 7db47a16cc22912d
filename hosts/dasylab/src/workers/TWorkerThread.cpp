#include "workers/TWorkerThread.h"

#include <exception>

#include "vcl/Notifier.h"

namespace dlcorvane {

TWorkerThread::~TWorkerThread() { End(); }

void TWorkerThread::Resume() {
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
}

void TWorkerThread::Terminate() {
  {
    std::lock_guard lock(holdLock_);
    terminated_.store(true, std::memory_order_release);
  }
  hold_.notify_all();
  WakeForTermination();
}

void TWorkerThread::HoldUntilTerminated() {
  std::unique_lock lock(holdLock_);
  hold_.wait(lock, [this] { return Terminated(); });
}

void TWorkerThread::End() {
  Terminate();
  if (thread_.joinable()) thread_.join();
}

void TWorkerThread::ShowFailure(const std::string& message) {
  vcl::ShowMessage(vcl::MessageKind::Error, "dlcorvane", message);
}

void TWorkerThread::Run() {
  try {
    Execute();
    if (MarksItsEnd()) MarkTerminated();
  } catch (const std::exception& e) {
    MarkTerminated();
    ShowFailure(e.what());
  } catch (...) {
    MarkTerminated();
    ShowFailure("Unknown failure");
  }
}

}  // namespace dlcorvane
