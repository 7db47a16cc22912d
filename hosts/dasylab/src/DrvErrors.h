// The driver's exceptions and its string table. An EDrvError subclass carries the host error
// code (1 to 17) that the entry points write into the host's structure; the base class carries
// none. EAbstractError marks an operation the driver class does not implement.
#pragma once

#include <cstdint>
#include <exception>
#include <string_view>

namespace dlcorvane {

class EDrvError : public std::exception {
 public:
  // 0 for the base class: nothing is written.
  [[nodiscard]] virtual std::int32_t Code() const noexcept { return 0; }
  const char* what() const noexcept override { return ""; }
};

template <std::int32_t N>
class EDrvErrorWithCode : public EDrvError {
 public:
  [[nodiscard]] std::int32_t Code() const noexcept override { return N; }
};

using EDrvErrNo386Mode = EDrvErrorWithCode<1>;
using EDrvErrNoVDALOGD = EDrvErrorWithCode<2>;
using EDrvErrBufSizeToBig = EDrvErrorWithCode<3>;
using EDrvErrNoChannel = EDrvErrorWithCode<4>;
using EDrvErrDeviceNotInit = EDrvErrorWithCode<5>;
using EDrvErrNotEnoughMem = EDrvErrorWithCode<6>;
using EDrvErrDll2Device = EDrvErrorWithCode<7>;
using EDrvErrOpenCOMX = EDrvErrorWithCode<8>;
using EDrvErrNoHWSupport = EDrvErrorWithCode<9>;
using EDrvErrMeasRun = EDrvErrorWithCode<10>;
using EDrvErrCardNotFound = EDrvErrorWithCode<11>;
using EDrvErrChangeGain = EDrvErrorWithCode<12>;
using EDrvErrCheckHardware = EDrvErrorWithCode<13>;
using EDrvErrWrongVXD = EDrvErrorWithCode<14>;
using EDrvErrHardConflict = EDrvErrorWithCode<15>;
using EDrvErrChangeFreq = EDrvErrorWithCode<16>;
using EDrvErrChangeChList = EDrvErrorWithCode<17>;

class EAbstractError : public std::exception {
 public:
  const char* what() const noexcept override { return "Abstract Error"; }
};

// The string table's text for an id ("" for an id it does not carry).
std::string_view DriverString(std::uint32_t id);

// Ids of the table beyond the error codes.
inline constexpr std::uint32_t kStringErrorNo = 8902;
inline constexpr std::uint32_t kStringWarningNo = 8903;
inline constexpr std::uint32_t kStringBadStructure = 8904;
inline constexpr std::uint32_t kStringNoDialog = 8905;
inline constexpr std::uint32_t kStringNone = 8906;

}  // namespace dlcorvane
