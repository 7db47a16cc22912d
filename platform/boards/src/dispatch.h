// The request dispatcher: one handler per request code, declared by the family it belongs to.
// A family adds a row to its table in requests/<family>.cpp; nothing else changes.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <span>

#include "board.h"
#include "corvane/cv_protocol.h"

namespace cv::lvrt {

class Emulator;

// The record size a request must come with.
enum class RecordSize : int { None = 0, Count = 4, BufState = 20, Pci = 80, Standard = 520 };

// What the driver knows about the context a request arrived on: taken at open, never from
// the record.
struct OpenContext {
  std::uint32_t kind = 0;
  std::uint32_t board = 0;
};

// One request being served. The record is the driver's own aligned copy; it goes back to the
// caller when the handler returns.
struct Call {
  Emulator& emulator;
  const CvIoContext* context;  // identifies the caller's channel; never dereferenced
  OpenContext opened;
  Board* board;  // null unless the handler asked for a board
  union Record {
    IoRecord words;
    CvPciConfig pci;
    CvBufState buf_state;
    std::uint32_t count;
    std::uint8_t bytes[kRecordBytes];
  } record;

  // The record as the struct request `code` travels in, which the caller's bytes were copied
  // into (a copy makes the struct's object there).
  template <Request code>
  [[nodiscard]] cv::Record<code>& fields() {
    return *std::launder(reinterpret_cast<cv::Record<code>*>(record.bytes));
  }
};
static_assert(sizeof(Call::Record) == kRecordBytes);

using HandlerFn = int (*)(Call&);

struct Handler {
  Request code;
  RecordSize size;
  bool needs_board;  // refused with kDrvNoBoard when the context's board does not exist
  HandlerFn handle;
};

// The handler of a code; null for codes that are unknown or not served.
[[nodiscard]] const Handler* find_handler(int code);

// The families' tables (requests/*.cpp).
std::span<const Handler> board_handlers();        // 514, 521, 613, 1314
std::span<const Handler> reservation_handlers();  // 1415, 1416
std::span<const Handler> transfer_handlers();     // buffers, user events, asynchronous transfers
std::span<const Handler> analog_in_handlers();
std::span<const Handler> analog_out_handlers();
std::span<const Handler> digital_in_handlers();
std::span<const Handler> digital_out_handlers();  // with the DIO command interface
std::span<const Handler> counter_handlers();
std::span<const Handler> calibration_handlers();
std::span<const Handler> dsp_handlers();
std::span<const Handler> windows_handlers();      // the Windows form's private requests

}  // namespace cv::lvrt
