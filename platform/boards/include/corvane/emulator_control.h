// The emulated driver's control interface for tests and tools: choose the boards, drive the
// clock, read what was requested, make requests fail, and look at a board's state.
// Nothing here is part of the driver-access interface that the board API uses.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/cv_lvrt.h"

namespace cv::emu {

// Codes under which cv_io_open and cv_io_close appear in the log and take injected faults
// (request codes start at 514).
inline constexpr int kOpenCode = 1;
inline constexpr int kCloseCode = 2;

// --- Board set -------------------------------------------------------------------------------
// Replaces the board set as CORVANE_BOARDS would ("0x111,0x14B:serial=123456"; "" = no board),
// keeping the state directory. Every open context is dropped (later requests on it answer
// kDrvNotOpen) and every reservation released. Entries that cannot be used are reported on
// standard error and skipped.
CV_LVRT_API void configure_boards(std::string_view spec);
// Back to the start-up state: boards from CORVANE_BOARDS, state directory from
// CORVANE_STATE_DIR, empty log, no faults, real clock.
CV_LVRT_API void reset();
CV_LVRT_API int board_count();
CV_LVRT_API std::uint32_t board_model(int board);  // 0 when there is no such board
CV_LVRT_API std::string board_serial(int board);   // the factory serial; "" when none
CV_LVRT_API std::string state_dir();

// --- Clock -----------------------------------------------------------------------------------
// With the manual clock, emulator time moves only by advance_clock.
CV_LVRT_API void use_manual_clock(bool manual);
CV_LVRT_API void advance_clock(std::chrono::nanoseconds step);
CV_LVRT_API std::chrono::nanoseconds clock_now();

// --- Request log -----------------------------------------------------------------------------
inline constexpr std::uint32_t kNoContext = 0xFFFFFFFF;  // kind and board of an unopened context
inline constexpr std::size_t kLoggedWords = 4;
inline constexpr std::size_t kLogCapacity = 65536;  // the oldest entries go first

struct LoggedRequest {
  int code = 0;                // request code, kOpenCode or kCloseCode
  std::uint32_t kind = kNoContext;
  std::uint32_t board = kNoContext;
  int size = 0;                // record size as given
  std::array<std::uint32_t, kLoggedWords> words{};  // the first record words as sent
  int result = 0;
};

CV_LVRT_API std::vector<LoggedRequest> request_log();
CV_LVRT_API void clear_request_log();

// --- Fault injection -------------------------------------------------------------------------
inline constexpr int kEveryTime = -1;
// The request `code` (or kOpenCode, kCloseCode) answers `result` without being carried out,
// every time or the next `times` times. A faulted close still closes the context.
CV_LVRT_API void inject_fault(int code, int result, int times = kEveryTime);
CV_LVRT_API void clear_faults();

// --- Probes ----------------------------------------------------------------------------------
// The board's EEPROM image as stored now (512 words); empty when there is no such board.
CV_LVRT_API std::vector<std::uint16_t> eeprom_image(int board);

enum class Holder { None, ThisProcess, OtherProcess };
struct ReservationProbe {
  Holder holder = Holder::None;
  const CvIoContext* context = nullptr;  // the holding context when held in this process
};
// Who holds subsystem `kind` of `board`. BoardLevel is shared and never shows a holder.
CV_LVRT_API ReservationProbe reservation(int board, std::uint32_t kind);

}  // namespace cv::emu
