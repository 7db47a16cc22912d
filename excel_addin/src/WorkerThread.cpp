#include "WorkerThread.h"

#include "vcl/Notifier.h"

namespace quillon {

WorkerThread::~WorkerThread() { Stop(); }

void WorkerThread::Resume() {
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
}

void WorkerThread::Stop() {
  Terminate();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void WorkerThread::HandleException(const std::exception& e) {
  vcl::ShowMessage(vcl::MessageKind::Error, "Quillon", e.what());
}

void WorkerThread::Run() {
  try {
    Execute();
  } catch (const std::exception& e) {
    HandleException(e);
  }
  try {
    DoTerminate();
  } catch (const std::exception& e) {
    HandleException(e);
  }
}

}  // namespace quillon
