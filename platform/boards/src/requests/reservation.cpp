// Reserving and releasing a subsystem (w0 the caller's handle, w1 its kind). The driver acts on
// the kind the context was opened with: w1 is the caller's word and is not trusted.
#include "../dispatch.h"
#include "../emulator.h"
#include "../reservations.h"

namespace cv::lvrt {
namespace reservation_requests {

int acquire(Call& call) {
  return reserve(*call.board, call.opened.kind, call.context, call.emulator.state_dir_locked());
}

// Giving a subsystem back also ends what the channel still runs on it, as the driver would.
int release_subsystem(Call& call) {
  release(*call.board, call.opened.kind, call.context);
  call.board->drop_channel(call.context, call.emulator.clock.now(), kDrvOk);
  return kDrvOk;
}

constexpr Handler kHandlers[] = {
    {Request::AcquireSubsystem, RecordSize::Standard, true, acquire},
    {Request::ReleaseSubsystem, RecordSize::Standard, true, release_subsystem},
};

}  // namespace reservation_requests

std::span<const Handler> reservation_handlers() { return reservation_requests::kHandlers; }

}  // namespace cv::lvrt
