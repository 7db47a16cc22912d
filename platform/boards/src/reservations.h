// Subsystem reservations. A subsystem of a board (other than BoardLevel, which everyone shares)
// is held by one opened context at a time: a second context is refused, in this process by the
// board's table and in other processes by an flock on the subsystem's lock file in the state
// directory, which the kernel drops when the holding process dies.
#pragma once

#include <cstdint>
#include <string>

#include "board.h"
#include "corvane/emulator_control.h"

namespace cv::lvrt {

// 0, kDrvBusy when another context or process holds it, kDrvIoError when the state folder or
// the lock file cannot be used (the cause goes to standard error; another context of this
// process is still refused with kDrvBusy first). Reserving again through the holding context
// succeeds.
[[nodiscard]] int reserve(Board& board, std::uint32_t kind, const CvIoContext* context,
                          const std::string& state_dir);
// Releases what `context` holds of `kind`; nothing when it holds nothing.
void release(Board& board, std::uint32_t kind, const CvIoContext* context);
// Also gives back the context's claim of the board.
void release_all(Board& board, const CvIoContext* context);

// The Windows form's claim of the whole board: any number of contexts of this process, none of
// another (kDrvBusy while a process holds it; the kernel frees it when the holder dies).
[[nodiscard]] int claim_adapter(Board& board, const CvIoContext* context, const std::string& state_dir);
void unclaim_adapter(Board& board, const CvIoContext* context);

[[nodiscard]] emu::ReservationProbe probe(Board& board, std::uint32_t kind, const std::string& state_dir);

}  // namespace cv::lvrt
