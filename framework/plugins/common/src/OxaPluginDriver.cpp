/*
 * Grants sessions exclusive use of a device's subsystems and remembers which are held, so that
 * they can be stopped when the library ends. Acquiring checks the session, takes the reservation,
 * looks up the subsystem and records it in held_; releasing gives the reservation back and then
 * drops the record. heldLock_ guards held_, while the ending flag is one atomic for the whole
 * library.
 */
#include "oxaplugin/OxaPluginDriver.h"

#include <atomic>

using namespace OxaDaq;

namespace {

_oxaError ToError(OxaReservation result) {
  switch (result) {
    case OxaReservation::Ok: return OXADAQ_SUCCESS;
    case OxaReservation::Busy: return OXADAQ_ERR_SUBSYSTEM_RESERVED;
    case OxaReservation::BadDevice: return OXADAQ_ERR_DEVICE_NOT_FOUND;
    case OxaReservation::BadKind: return OXADAQ_ERR_INVALID_SESSION;
    // The shared table was refused (and reported): exclusion across processes cannot be promised.
    case OxaReservation::Unavailable: return OXADAQ_ERR_DEVICE_ACCESS;
  }
  return OXADAQ_ERR_UNKNOWN;
}

// Unique per device and kind because Check keeps kind below the number of kinds: were there 4,
// device 2 with kind 1 would give 9. Widened first so that the product is computed in 64 bits.
std::int64_t HeldKey(const COxaSessionImpl* session) {
  return std::int64_t{session->device->GetIndex()} * OxaSubsystemKindCount + session->kind;
}

std::atomic<bool>& Ending() {
  static std::atomic<bool> ending{false};  // trivially destructible: read while the library ends
  return ending;
}

}  // namespace

bool OxaPluginEnding() { return Ending().load(); }

COxaPluginDriver::COxaPluginDriver(std::string_view tableName, std::int32_t devices)
    : reservations_(tableName, devices, OxaSubsystemKindCount) {}

COxaPluginDriver::~COxaPluginDriver() = default;

// Must pass before HeldKey or the reservations are used: both read the session's device and kind.
_oxaError COxaPluginDriver::Check(const COxaSessionImpl* session) {
  if (session == nullptr) return OXADAQ_ERR_INVALID_SESSION;
  if (session->device == nullptr || !IsOwnDevice(session->device)) return OXADAQ_ERR_DEVICE_NOT_FOUND;
  if (session->kind < 0 || session->kind >= OxaSubsystemKindCount) return OXADAQ_ERR_INVALID_SESSION;
  return OXADAQ_SUCCESS;
}

// On any failure *driverSession is left as it was.
_oxaError COxaPluginDriver::AcquireSubsystem(COxaSessionImpl* session, IOxaDaqDriverSession** driverSession) {
  if (driverSession == nullptr) return OXADAQ_ERR_INVALID_PARAMETER;
  if (const _oxaError error = Check(session); error != OXADAQ_SUCCESS) return error;
  const std::int32_t index = session->device->GetIndex();
  if (const _oxaError error = ToError(reservations_.Acquire(index, session->kind)); error != OXADAQ_SUCCESS) return error;
  IOxaDaqDriverSession* subsystem = GetSubsystem(session->device, session->kind);
  if (subsystem == nullptr) {
    // Nothing serves that kind: the byte must not stay set for a session that never got it.
    (void)reservations_.Release(index, session->kind);
    return OXADAQ_ERR_PLUGIN;
  }
  {
    const std::lock_guard<std::mutex> hold(heldLock_);
    held_[HeldKey(session)] = subsystem;
  }
  *driverSession = subsystem;
  return OXADAQ_SUCCESS;
}

// The session's device and kind identify what is released; the second argument is ignored. If the
// release fails, the subsystem stays recorded as held.
_oxaError COxaPluginDriver::ReleaseSubsystem(COxaSessionImpl* session, IOxaDaqDriverSession*) {
  if (const _oxaError error = Check(session); error != OXADAQ_SUCCESS) return error;
  const _oxaError error = ToError(reservations_.Release(session->device->GetIndex(), session->kind));
  if (error == OXADAQ_SUCCESS) {
    const std::lock_guard<std::mutex> hold(heldLock_);
    held_.erase(HeldKey(session));
  }
  return error;
}

bool COxaPluginDriver::HoldsSubsystems() {
  const std::lock_guard<std::mutex> hold(heldLock_);
  return !held_.empty();
}

void COxaPluginDriver::StopHeldSubsystems() {
  // Set before the first Stop, so that code running during the stops already sees the library as
  // ending.
  Ending().store(true);
  std::vector<IOxaDaqDriverSession*> held;
  {
    // Copied out so that Stop runs without the lock: a Stop that led back to ReleaseSubsystem
    // would otherwise deadlock on this non-recursive mutex.
    const std::lock_guard<std::mutex> hold(heldLock_);
    for (const auto& [key, subsystem] : held_) held.push_back(subsystem);
  }
  // One that is not running answers a state error: nothing to stop.
  for (IOxaDaqDriverSession* subsystem : held) (void)subsystem->Stop();
}
