/*
 * Carries out the board operations that need more than a forwarded call and one check, from
 * counting the boards to resetting the ESSI ports. Check turns a negative answer into an ECorvane,
 * StoreAddress passes the answer itself to the caller untested, and the wait and the acquisition
 * judge their answers on their own. The ESSI methods go through CvDspRegWrite and CvDspRegRead, so
 * a refused register access throws out of them. No state is kept between calls.
 */
#include "CCorvaneLvAPI.h"

namespace cvlv {

namespace {

constexpr std::uint32_t kPinsToPort = 0x2F;
constexpr std::uint32_t kPortCRegisters[] = {0xFFFFBF, 0xFFFFBE, 0xFFFFBD};
constexpr std::uint32_t kPortDRegisters[] = {0xFFFFAF, 0xFFFFAE, 0xFFFFAD};
constexpr std::uint32_t kReceiveRegisters[] = {0xFFFFB8, 0xFFFFA8};

// What the operations of their own shape store for the caller; they never throw.
std::int32_t StoreAddress(std::int32_t answer, std::int32_t* out) {
  // A null `out` is accepted: the answer is dropped and the call still returns 0. A negative
  // answer is stored like any other, so callers must look at the stored value.
  if (out != nullptr) *out = answer;
  return 0;
}

}  // namespace

// A positive result is flattened to 0, so a caller that needs the number must keep it before
// calling this, as CvDriverOpen does with the board count.
std::int32_t CCorvaneLvAPI::Check(std::int32_t result, const char* message) {
  if (result < 0) throw ECorvane(result, message);
  return 0;
}

std::int32_t CCorvaneLvAPI::CvDriverOpen(std::int32_t* /*driver*/, std::uint32_t* count) const {
  const std::int32_t adapters = ::CvGetNumberAdapters();
  (void)Check(adapters, "CvDriverOpen");
  if (count != nullptr) *count = static_cast<std::uint32_t>(adapters);
  return 0;
}

std::int32_t CCorvaneLvAPI::CvAdapterOpen(std::uint32_t board, std::int32_t* adapter) const {
  return StoreAddress(static_cast<std::int32_t>(board), adapter);
}

std::int32_t CCorvaneLvAPI::CvGetVersion(std::uint32_t, CvVersionInfo* info) const {
  return Check(::CvGetVersion(info), "CvGetVersion");
}

std::int32_t CCorvaneLvAPI::CvAdapterAcquireSubsystem(std::int32_t* handle, std::uint32_t board, std::uint32_t kind,
                                                      std::uint32_t acquire) const {
  // A null pointer throws before any board call, as both branches below use *handle.
  if (handle == nullptr) throw ECorvane(0, "CvAdapterAcquireSubsystem");
  if (acquire == kAcquire) {
    *handle = ::CvAcquireSubsystem(static_cast<int>(board), kind, 1);
  } else {
    (void)::CvAcquireSubsystem(*handle, kind, static_cast<int>(acquire));
  }
  // Every negative answer, not only -1, is a failed acquisition: a task must never keep one as
  // its handle.
  if (*handle < 0) {
    *handle = -1;
    throw ECorvane(0, "CvAdapterAcquireSubsystem");
  }
  return 0;
}

std::int32_t CCorvaneLvAPI::EventHandle(std::int32_t handle, std::int32_t* event) const {
  return StoreAddress(handle, event);
}

std::int32_t CCorvaneLvAPI::CvWaitForEvent(std::int32_t handle, std::uint32_t mask, std::uint32_t timeout_ms) const {
  const std::int32_t events = ::_CvWaitForEvent(handle, mask, timeout_ms);
  // This test must come before the timeout test. A result of -5 has bit 0x20000 set as well, so
  // the other order would report it as the timeout code -1.
  if (events < 0) throw ECorvane(events, "CvWaitForEvent");
  if ((static_cast<std::uint32_t>(events) & kEventTimeout) != 0) throw ECorvane(-1, "CvWaitForEvent");
  return 0;
}

// The result bypasses Check, so a negative value reaches the caller as a return value and has to
// be tested there.
std::int32_t CCorvaneLvAPI::CvAInGetBufState(std::int32_t handle, std::uint32_t maximum, std::uint32_t* index,
                                             std::uint32_t* count) const {
  return ::_CvAInGetBufState(handle, maximum, 0, index, count);
}

std::int32_t CCorvaneLvAPI::CvDspCtGetCountAddr(std::uint32_t counter, std::int32_t* address) const {
  return StoreAddress(::_CvDspCtGetCountAddr(counter), address);
}

std::int32_t CCorvaneLvAPI::CvDspCtGetLoadAddr(std::uint32_t counter, std::int32_t* address) const {
  return StoreAddress(::_CvDspCtGetLoadAddr(counter), address);
}

std::int32_t CCorvaneLvAPI::CvDspCtGetStatusAddr(std::uint32_t counter, std::int32_t* address) const {
  return StoreAddress(::_CvDspCtGetStatusAddr(counter), address);
}

std::int32_t CCorvaneLvAPI::CvDspCtGetCompareAddr(std::uint32_t counter, std::int32_t* address) const {
  return StoreAddress(::_CvDspCtGetCompareAddr(counter), address);
}

// The accesses run in order and the first one refused throws, leaving the later registers
// untouched.
std::int32_t CCorvaneLvAPI::EssiPortReset(std::int32_t handle) const {
  for (std::uint32_t address : kPortCRegisters) (void)CvDspRegWrite(handle, address, kPinsToPort);
  for (std::uint32_t address : kPortDRegisters) (void)CvDspRegWrite(handle, address, kPinsToPort);
  for (std::uint32_t address : kReceiveRegisters) {
    // The value is read only for the access itself; nothing uses `dropped` afterwards.
    std::uint32_t dropped = 0;
    (void)CvDspRegRead(handle, address, &dropped);
  }
  return 0;
}

std::int32_t CCorvaneLvAPI::EssiPortCEnable(std::int32_t handle) const {
  return CvDspRegWrite(handle, kPortCRegisters[0], kPinsToPort);
}

std::int32_t CCorvaneLvAPI::EssiPortDEnable(std::int32_t handle) const {
  return CvDspRegWrite(handle, kPortDRegisters[0], kPinsToPort);
}

std::int32_t CCorvaneLvAPI::CvPXIGetLineState(std::int32_t board, std::uint32_t signal, std::int32_t* state) const {
  return StoreAddress(::_CvPXIGetLineState(board, signal), state);
}

}  // namespace cvlv
