/*
 * Opens a board's adapter for the first task that needs it, closes it after the last, and lets a
 * task take and give back its subsystem on top of that. A task's Acquire first counts itself in on
 * the shared CLvAdapterHandle, then asks for the subsystem; AcquireExtra adds a second one only
 * while the first is held. Release goes backwards: extra subsystem, own subsystem, adapter. The
 * latest failure has a lock of its own, because workers record theirs from their own threads.
 */
#include "CLvTask.h"

#include <new>
#include <utility>

#include "LvErrors.h"
#include "LvNumeric.h"

namespace cvlv {

std::int32_t CLvAdapterHandle::Acquire() {
  const std::lock_guard guard(lock_);
  if (uses_ == 0) {
    try {
      (void)api_.CvAdapterOpen(board_, &handle_);
    } catch (const ECorvane&) {
      // The count stays 0 when the open fails, so the next task that asks tries to open again.
      handle_ = kNoHandle;
      return kNoHandle;
    }
  }
  ++uses_;
  return handle_;
}

void CLvAdapterHandle::Release() {
  const std::lock_guard guard(lock_);
  if (uses_ == 0) return;
  if (--uses_ == 0) {
    (void)api_.CvAdapterClose(handle_);
    handle_ = kNoHandle;
  }
}

std::uint32_t CLvAdapterHandle::UseCount() const {
  const std::lock_guard guard(lock_);
  return uses_;
}

CLvTask::CLvTask(std::uint32_t board, CvSubsystem kind, const CCorvaneLvAPI& api, CLvAdapterHandle& adapter)
    : board_(board), kind_(kind), api_(api), adapter_(adapter) {}

std::optional<ECorvane> CLvTask::LastFailure() const {
  const std::lock_guard guard(failure_lock_);
  return last_failure_;
}

std::int32_t CLvTask::Fail(std::int32_t code, const char* text) {
  // Built before the lock is taken, so the allocation holds up no other thread. If it fails, the
  // empty optional still replaces the older failure, which would not belong to this code.
  std::optional<ECorvane> failure;
  try {
    failure.emplace(code, text);
  } catch (const std::bad_alloc&) {
    // The code still goes back; a worker must not end the process over its text.
  }
  const std::lock_guard guard(failure_lock_);
  last_failure_ = std::move(failure);
  return code;
}

void CLvTask::Fail(const ECorvane& failure) {
  std::optional<ECorvane> copy;
  try {
    copy.emplace(failure);
  } catch (const std::bad_alloc&) {
  }
  const std::lock_guard guard(failure_lock_);
  last_failure_ = std::move(copy);
}

void CLvTask::ForgetFailure() {
  const std::lock_guard guard(failure_lock_);
  last_failure_.reset();
}

CLvTask::~CLvTask() {
  (void)ReleaseExtra();
  (void)Release();
}

std::int32_t CLvTask::EnableEvent(std::uint32_t, std::int32_t) { return kErrNotSupported; }
std::int32_t CLvTask::WaitForEvent(std::uint32_t, float) { return kErrNotSupported; }
std::int32_t CLvTask::DisableEvent(std::uint32_t) { return kErrNotSupported; }

bool CLvTask::TakeEvent(std::int32_t event_handle, std::uint32_t mask, float timeout_seconds) const {
  (void)api_.CvWaitForEvent(event_handle, mask, FloorToInteger<std::uint32_t>(timeout_seconds * 1000.0));
  // The driver keeps what arrived until it is read: taken here, the next wait waits for the next
  // event rather than answer at once with this one.
  std::uint32_t arrived = 0;
  (void)api_.CvGetUserEvents(SubsystemHandle(), static_cast<std::uint32_t>(kind_), &arrived);
  // Woken with no event (a disable from another thread): not armed again behind its back.
  if ((arrived & mask) == 0) return false;
  (void)api_.CvSetUserEvents(SubsystemHandle(), static_cast<std::uint32_t>(kind_), mask);
  return true;
}

bool CLvTask::Acquire() {
  if (acquired_) return handle_ >= 0;
  if (!holds_adapter_) {
    if (adapter_.Acquire() == kNoHandle) return false;
    holds_adapter_ = true;
  }
  try {
    (void)api_.CvAdapterAcquireSubsystem(&handle_, board_, static_cast<std::uint32_t>(kind_), CCorvaneLvAPI::kAcquire);
  } catch (const ECorvane&) {
    handle_ = kNoHandle;
    // The reference taken above goes back as well, or the adapter would stay open for a task that
    // holds nothing.
    adapter_.Release();
    holds_adapter_ = false;
    return false;
  }
  acquired_ = true;
  return true;
}

bool CLvTask::AcquireExtra(CvSubsystem kind) {
  if (!acquired_) return false;
  // Once an extra subsystem is held, a later call answers true without a new request, whatever
  // kind it names.
  if (extra_acquired_) return true;
  extra_kind_ = kind;
  try {
    (void)api_.CvAdapterAcquireSubsystem(&extra_handle_, board_, static_cast<std::uint32_t>(kind),
                                         CCorvaneLvAPI::kAcquire);
  } catch (const ECorvane&) {
    extra_handle_ = kNoHandle;
    return false;
  }
  extra_acquired_ = true;
  return true;
}

bool CLvTask::ReleaseExtra() {
  if (!extra_acquired_) return true;
  try {
    (void)api_.CvAdapterAcquireSubsystem(&extra_handle_, board_, static_cast<std::uint32_t>(extra_kind_),
                                         CCorvaneLvAPI::kRelease);
  } catch (const ECorvane&) {
    // The extra subsystem stays marked as held, so a later release asks the board again.
    return false;
  }
  extra_handle_ = kNoHandle;
  extra_acquired_ = false;
  return true;
}

bool CLvTask::Release() {
  // If the extra subsystem cannot go back, the task keeps its own subsystem and the adapter too,
  // and a later call repeats the steps in the same order.
  if (!ReleaseExtra()) return false;
  if (!acquired_) return true;
  try {
    (void)api_.CvAdapterAcquireSubsystem(&handle_, board_, static_cast<std::uint32_t>(kind_), CCorvaneLvAPI::kRelease);
  } catch (const ECorvane&) {
    return false;
  }
  if (holds_adapter_) adapter_.Release();
  holds_adapter_ = false;
  handle_ = kNoHandle;
  acquired_ = false;
  return true;
}

}  // namespace cvlv
