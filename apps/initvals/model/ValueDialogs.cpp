/*
 * Keeps the code behind each value dialog in value_, built from the boxes for a port and from the
 * voltage text for a DAC.
 */
#include "ValueDialogs.h"

#include <optional>

#include "Values.h"
#include "Messages.h"
#include "TextHelpers.h"
#include "vcl/Format.h"

namespace initvals {

std::string BitsModel::HexValue() const { return Hex(value_ & 0xFFFF, 4); }

void PortDialogModel::SetBoxes(const std::array<bool, kValueBits>& checked) {
  std::uint32_t value = 0;
  for (int b = 0; b < kValueBits; ++b)
    if (checked[static_cast<std::size_t>(b)]) value |= 1u << b;
  value_ = value;
}

// Sets code and text together, so an untouched dialog returns the code it was given and not one
// rounded from the text.
void DacDialogModel::Open(std::uint32_t code) {
  SetBits(code);
  voltage_ = DacVoltsText(code);
}

void DacDialogModel::VoltageChanged(const std::string& text) {
  voltage_ = text;
  if (apps::IsBlank(text)) return;
  // Runs while the user types, so it shows no message: a lone "-" counts as 0 V, code 0x8000,
  // until more follows.
  SetBits(DacCode(vcl::TryStrToFloat(text).value_or(0.0)));
}

bool DacDialogModel::VoltageLeft() {
  if (apps::IsBlank(voltage_)) return true;
  const std::optional<double> volts = vcl::TryStrToFloat(voltage_);
  if (volts && InDacRange(*volts)) {
    SetBits(DacCode(*volts));
    return true;
  }
  ShowText(volts ? kRangeMessage : kNumberMessage);
  voltage_ = kZeroVolts;
  SetBits(kDacZeroCode);
  return false;
}

}  // namespace initvals
