// The event operations of the digital tasks, which the board-level event calls use.
#include <algorithm>

#include "CLvDigitalIO.h"
#include "LvErrors.h"

namespace cvlv {

namespace {

constexpr std::uint32_t kEventKind = static_cast<std::uint32_t>(CvSubsystem::DigitalIn);

}  // namespace

std::int32_t CLvDigitalIO::EnableEvent(std::uint32_t mask, std::int32_t edge) {
  if (!Acquired()) return kErrNotHeld;
  std::uint32_t edges = 0;
  if (!IsDigitalIoBoard() && board_lines_ > 1) {
    const std::int32_t last = std::min(board_lines_ - 2, 7);
    for (std::int32_t i = 0; i <= last; ++i)
      if ((line_mask_ & (1u << i)) != 0) edges |= 1u << (2 * i + (edge != 0 ? 0 : 1));
  }
  try {
    const std::int32_t handle = SubsystemHandle();
    (void)Api().CvDInSetCfg(handle, edges);
    (void)Api().CvAdapterEnableInterrupt(handle, 1u);
    (void)Api().CvSetUserEvents(handle, kEventKind, mask);
  } catch (const ECorvane&) {
    return kErrHardware;
  }
  return 0;
}

std::int32_t CLvDigitalIO::WaitForEvent(std::uint32_t mask, float timeout_seconds) {
  if (!Acquired()) return kErrNotHeld;
  try {
    const std::int32_t handle = SubsystemHandle();
    if (!TakeEvent(handle, mask, timeout_seconds)) return kErrTimeout;
    std::uint32_t status = 0;
    (void)Api().CvDInGetStatus(handle, &status);
    (void)Api().CvDInClearData(handle);
  } catch (const ECorvane&) {
    // A failed board request is answered like an event that did not come, whereas enabling and
    // disabling answer kErrHardware.
    return kErrTimeout;
  }
  return 0;
}

// `mask` narrows only the user events; the interrupt switch is the adapter's and goes off whatever
// the mask.
std::int32_t CLvDigitalIO::DisableEvent(std::uint32_t mask) {
  if (!Acquired()) return kErrNotHeld;
  try {
    const std::int32_t handle = SubsystemHandle();
    (void)Api().CvAdapterEnableInterrupt(handle, 0u);
    (void)Api().CvClearUserEvents(handle, kEventKind, mask);
  } catch (const ECorvane&) {
    return kErrHardware;
  }
  return 0;
}

}  // namespace cvlv
