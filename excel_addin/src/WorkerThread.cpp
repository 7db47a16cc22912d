/*
 * Guards each of the worker's two steps separately, so DoTerminate still follows a Run that threw
 * a standard exception.
 */
#include "WorkerThread.h"

#include "vcl/Notifier.h"

namespace quillon {

void WorkerThread::HandleException(const std::exception& e) {
  vcl::ShowMessage(vcl::MessageKind::Error, "Quillon", e.what());
}

void WorkerThread::Execute() {
  try {
    Run();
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
