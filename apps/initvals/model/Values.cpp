/*
 * Converts between the edits' hexadecimal texts, DAC codes and voltages, with one parser
 * underneath both the quiet and the throwing form.
 */
#include "Values.h"

#include <algorithm>

#include "vcl/Exception.h"
#include "vcl/Format.h"

namespace initvals {

std::optional<std::uint32_t> TryParseHex(std::string_view text) {
  const std::optional<std::int32_t> value = vcl::TryStrToInt("$" + std::string(text));
  if (!value) return std::nullopt;
  // A negative result becomes a large unsigned number, which then fails ParseHex's test against
  // its 16-bit default maximum.
  return static_cast<std::uint32_t>(*value);
}

std::uint32_t ParseHex(std::string_view text, std::uint32_t maximum) {
  const std::optional<std::uint32_t> value = TryParseHex(text);
  if (!value || *value > maximum)
    throw vcl::EConvertError("'$" + std::string(text) + "' is not a valid integer value");
  return *value;
}

std::string Hex(std::uint32_t value, int digits) { return vcl::IntToHex(value, digits); }

std::uint32_t DacCode(double volts) {
  volts = std::clamp(volts, kDacMinVolts, kDacMaxVolts);
  // 0 V gives 10 * 65535 / 20 = 32767.5, and rounding half to even makes it 32768, 0x8000.
  return static_cast<std::uint32_t>(vcl::Round((volts + 10.0) * kDacFullScale / 20.0));
}

double DacVolts(std::uint32_t code) { return code * 20.0 / kDacFullScale - 10.0; }

std::string DacVoltsText(std::uint32_t code) { return vcl::FormatFloat("###.#####", DacVolts(code)); }

}  // namespace initvals
