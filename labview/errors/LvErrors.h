// The error set of the LabVIEW function library: every code with its one fixed English text.
// Shared by the library and by the tools that answer with the library's codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace cvlv {

// The codes the library returns itself.
inline constexpr std::int32_t kErrInvalidNumeric = -10003;
inline constexpr std::int32_t kErrChannelOutOfRange = -10007;
inline constexpr std::int32_t kErrLimitsReplaced = -10025;
inline constexpr std::int32_t kErrNotHeld = -10033;
inline constexpr std::int32_t kErrTriggerType = -10087;
inline constexpr std::int32_t kErrNoDriver = -10240;
inline constexpr std::int32_t kErrNoFunction = -10242;
inline constexpr std::int32_t kErrHardwareInit = -10244;
inline constexpr std::int32_t kErrNoDevice = -10402;
inline constexpr std::int32_t kErrNotSupported = -10403;
inline constexpr std::int32_t kErrMemory = -10444;
inline constexpr std::int32_t kErrInterface = -10459;
inline constexpr std::int32_t kErrReserved = -10461;
inline constexpr std::int32_t kErrDone = -10599;
inline constexpr std::int32_t kErrNoSetup = -10600;
inline constexpr std::int32_t kErrNotArmed = -10606;
inline constexpr std::int32_t kErrDirection = -10612;
inline constexpr std::int32_t kErrMode = -10629;
inline constexpr std::int32_t kErrReadParameters = -10630;
inline constexpr std::int32_t kErrScanList = -10686;
inline constexpr std::int32_t kErrTimeout = -10800;
inline constexpr std::int32_t kErrNotYetAcquired = -10802;
inline constexpr std::int32_t kErrBusy = -10803;
inline constexpr std::int32_t kErrTransferStopped = -10804;
inline constexpr std::int32_t kErrClockTooFast = -10805;
inline constexpr std::int32_t kErrNoTrigger = -10806;
inline constexpr std::int32_t kErrHardware = -10842;
inline constexpr std::int32_t kErrDeviceOverflow = -10845;
inline constexpr std::int32_t kErrOverwritten = -10846;
inline constexpr std::int32_t kErrFileWrite = -10853;
inline constexpr std::int32_t kErrFile = -10854;
inline constexpr std::int32_t kErrArraySize = -10944;

struct ErrorEntry {
  std::int32_t code;
  std::string_view text;  // bytes, not UTF-8: one text carries the no-break space 0xA0
};

inline constexpr std::string_view kUnknownErrorText = "Unknown error";
inline constexpr std::size_t kErrorCount = 249;

// The whole table, ordered by code.
std::span<const ErrorEntry> ErrorTable();

// The code's text, or "Unknown error" for a code outside the set.
std::string_view ErrorText(std::int32_t code);
bool IsErrorCode(std::int32_t code);

}  // namespace cvlv
