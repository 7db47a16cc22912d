/*
 * Ties a worker's stop to its waits: Terminate runs the wake-up set here, which releases the pacer
 * and then the derived worker's own wait, so WaitFor can join.
 */
#include "workers/BoardWorker.h"

#include "BoardTestModel.h"
#include "TCorvaneException.h"
#include "corvane/corvane32.h"
#include "vcl/Notifier.h"

namespace probex {

BoardWorker::BoardWorker(HANDLE adapter, Kind kind)
    : adapter_(adapter), kind_(kind), pacer_(std::make_unique<SleepPacer>()) {
  SetWakeUp([this] {
    pacer_->Wake();
    WakeUp();
  });
}

// A derived class whose thread uses its members must call Stop in its own destructor; by now they
// are gone.
BoardWorker::~BoardWorker() { Stop(); }

void BoardWorker::Stop() {
  Terminate();
  (void)WaitFor();
}

void BoardWorker::Reserve() {
  if (!CvAdapterAcquireSubsystem(adapter_, &error_, kind_, 1)) apps::Fail("CvAdapterAcquireSubsystem", error_);
  reserved_ = true;
}

void BoardWorker::Release() {
  if (!reserved_) return;
  // Cleared before the call, so a second Release does nothing even after a failure.
  reserved_ = false;
  if (!CvAdapterAcquireSubsystem(adapter_, &error_, kind_, 0))
    ShowFailure(apps::TCorvaneException::MessageFor("CvAdapterAcquireSubsystem", static_cast<std::int32_t>(error_)));
}

void BoardWorker::ShowFailure(const std::string& message) const {
  if (onFailure_) onFailure_(message);
  else vcl::ShowMessage(vcl::MessageKind::Error, kApplicationTitle, message);
}

}  // namespace probex
