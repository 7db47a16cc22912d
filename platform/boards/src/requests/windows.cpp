// The Windows form's private requests: the board claimed for a process, private events,
// client buffers, the diagnostic parameters and the driver's version.
#include <algorithm>
#include <cstring>

#include "../reservations.h"
#include "common.h"

namespace cv::lvrt {
namespace {

constexpr std::uint32_t kVersionMajor = 3, kVersionMinor = 1;
constexpr char kBuildType = 'R';  // "D" would mark a debug build
constexpr char kBuildStamp[] = "emulated driver";
static_assert(sizeof kBuildStamp <= winreq::kVersionTextChars);

int claim(Call& call) {
  if (call.word(0) == 0) {
    unclaim_adapter(*call.board, call.context);
    return kDrvOk;
  }
  return claim_adapter(*call.board, call.context, call.emulator.state_dir_locked());
}

constexpr std::uint32_t kAllKinds = (1u << kSubsystemCount) - 1;

int attach(Call& call) {
  void* event = get_address(call.words(), kAddressWords);
  const std::uint32_t kinds = call.word(0) & kAllKinds;
  if (event == nullptr || kinds == 0) return kDrvBadArgument;
  call.board->private_events().attach(call.context, event, kinds);
  return kDrvOk;
}

int detach(Call& call) {
  void* event = get_address(call.words(), kAddressWords);
  return call.board->private_events().detach(call.context, event) ? kDrvOk : kDrvBadArgument;
}

int register_client_buffer(Call& call) {
  const BufferGeometry g{call.word(reg::kScanSize), call.word(reg::kScansPerFrame), call.word(reg::kFrames),
                         call.word(reg::kMode), call.word(reg::kKind)};
  void* memory = get_address(call.words(), kBufferAddressWords);
  return call.board->transfers().register_client_buffer(call.context, g, memory, call.word(winreq::kClientBytes));
}

int diag_parameters(Call& call) {
  auto& diag = call.board->diag;
  std::array<std::int32_t, winreq::kDiagFields> wanted{};
  for (std::size_t i = 0; i < wanted.size(); ++i) wanted[i] = static_cast<std::int32_t>(call.word(i));
  if (wanted[0] != winreq::kDiagKeep && (wanted[0] < 0 || wanted[0] >= winreq::kTransferModes)) {
    return kDrvBadArgument;
  }
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (wanted[i] != winreq::kDiagKeep) diag[i] = wanted[i];
    call.word(i) = static_cast<std::uint32_t>(diag[i]);
  }
  return kDrvOk;
}

int driver_version(Call& call) {
  call.word(0) = kVersionMajor;
  call.word(1) = kVersionMinor;
  call.word(2) = static_cast<std::uint8_t>(kBuildType);
  std::memcpy(call.record.bytes + winreq::kVersionTextByte, kBuildStamp, sizeof kBuildStamp);
  return kDrvOk;
}

constexpr Handler kHandlers[] = {
    standard(Request::AdapterClaim, claim),
    standard(Request::AttachNotifier, attach),
    standard(Request::DetachNotifier, detach),
    standard(Request::RegisterClientBuffer, register_client_buffer),
    standard(Request::DiagParameters, diag_parameters),
    {Request::DriverVersion, RecordSize::Standard, false, driver_version},
};

}  // namespace

std::span<const Handler> windows_handlers() { return kHandlers; }

}  // namespace cv::lvrt
