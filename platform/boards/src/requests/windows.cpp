// The Windows form's private requests: the board claimed for a process, private events,
// client buffers, the diagnostic parameters and the driver's version.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "../reservations.h"
#include "common.h"

namespace cv::lvrt {
namespace windows_requests {

constexpr std::uint32_t kVersionMajor = 3, kVersionMinor = 1;
constexpr char kBuildType = 'R';  // "D" would mark a debug build
constexpr char kBuildStamp[] = "emulated driver";
// sizeof counts the terminating zero, so the 15 characters of the stamp need 16 bytes;
// driver_version copies them all and the client gets a terminated string.
static_assert(sizeof kBuildStamp <= winreq::kVersionTextChars);

// A zero word gives the claim back and succeeds even when the context held none. Any other value
// claims the board, which can fail with kDrvBusy or kDrvIoError.
int claim(Call& call) {
  if (call.fields<Request::AdapterClaim>().claim == 0) {
    unclaim_adapter(*call.board, call.context);
    return kDrvOk;
  }
  return claim_adapter(*call.board, call.context, call.emulator.state_dir_locked());
}

constexpr std::uint32_t kAllKinds = (1u << kSubsystemCount) - 1;

// Bits beyond the known subsystems are dropped rather than refused; the request fails only when no
// known kind is left or the event is null.
int attach(Call& call) {
  const NotifierRecord& r = call.fields<Request::AttachNotifier>();
  void* event = r.event.get();
  const std::uint32_t kinds = r.kinds & kAllKinds;
  if (event == nullptr || kinds == 0) return kDrvBadArgument;
  call.board->private_events().attach(call.context, event, kinds);
  return kDrvOk;
}

int detach(Call& call) {
  void* event = call.fields<Request::DetachNotifier>().event.get();
  return call.board->private_events().detach(call.context, event) ? kDrvOk : kDrvBadArgument;
}

// The memory stays the client's. client_bytes goes along so that the engine can refuse a geometry
// larger than what the client set aside.
int register_client_buffer(Call& call) {
  const RegisterBufferRecord& r = call.fields<Request::RegisterClientBuffer>();
  const BufferGeometry g{r.scan_size, r.scans_per_frame, r.frames, r.mode, r.kind};
  return call.board->transfers().register_client_buffer(call.context, g, r.buffer.get(), r.client_bytes);
}

// Entries equal to kDiagKeep leave the board's value alone, and the record returns the values now
// in force, so a request made only of kDiagKeep is a plain read.
int diag_parameters(Call& call) {
  auto& diag = call.board->diag;
  DiagRecord& r = call.fields<Request::DiagParameters>();
  static_assert(std::extent_v<decltype(r.fields)> == winreq::kDiagFields);
  std::array<std::int32_t, winreq::kDiagFields> wanted{};
  std::copy(std::begin(r.fields), std::end(r.fields), wanted.begin());
  // Checked before the loop stores anything, so a refused request leaves the board's parameters as
  // they were.
  if (wanted[0] != winreq::kDiagKeep && (wanted[0] < 0 || wanted[0] >= winreq::kTransferModes)) {
    return kDrvBadArgument;
  }
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (wanted[i] != winreq::kDiagKeep) diag[i] = wanted[i];
    r.fields[i] = diag[i];
  }
  return kDrvOk;
}

int driver_version(Call& call) {
  VersionRecord& r = call.fields<Request::DriverVersion>();
  r.major = kVersionMajor;
  r.minor = kVersionMinor;
  r.build = static_cast<std::uint8_t>(kBuildType);
  std::memcpy(r.stamp, kBuildStamp, sizeof kBuildStamp);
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

}  // namespace windows_requests

std::span<const Handler> windows_handlers() { return windows_requests::kHandlers; }

}  // namespace cv::lvrt
