// The numbers behind the wizard's edits: hexadecimal texts, DAC codes and voltages, the
// calibration DAC word.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace initvals {

// Text of a hexadecimal edit as the run time reads it ("$" + text); nullopt when it is none.
[[nodiscard]] std::optional<std::uint32_t> TryParseHex(std::string_view text);
// As TryParseHex, raising the run time's conversion error ("'$12G' is not a valid integer
// value") for a text that is no hex number or does not fit `maximum`.
[[nodiscard]] std::uint32_t ParseHex(std::string_view text, std::uint32_t maximum = 0xFFFF);
// Upper-case hex, `digits` digits at least.
[[nodiscard]] std::string Hex(std::uint32_t value, int digits);

inline constexpr double kDacMinVolts = -10.0;
inline constexpr double kDacMaxVolts = 10.0;
inline constexpr std::uint32_t kDacFullScale = 65535;
inline constexpr std::uint32_t kDacZeroCode = 0x8000;  // 0 V

// Offset binary over +-10 V, rounded half to even: -10 V 0, 0 V 0x8000, +10 V 0xFFFF. Volts
// beyond the range give the nearest end.
[[nodiscard]] std::uint32_t DacCode(double volts);
[[nodiscard]] double DacVolts(std::uint32_t code);
// The voltage as the DAC dialog shows it ("###.#####": 0x8000 gives ".00015").
[[nodiscard]] std::string DacVoltsText(std::uint32_t code);
[[nodiscard]] inline bool InDacRange(double volts) { return volts >= kDacMinVolts && volts <= kDacMaxVolts; }

// The word _CvCalDACWrite takes: chip in bits 13-15, bit 12 set, DAC in bits 8-10, the value in
// bits 0-7.
[[nodiscard]] constexpr std::uint32_t CalibrationDacWord(int chip, int dac, std::uint8_t value) {
  return ((static_cast<std::uint32_t>(chip) & 7) << 13) | 0x1000 | ((static_cast<std::uint32_t>(dac) & 7) << 8) | value;
}

}  // namespace initvals
