// The two value dialogs without their windows: "Port Output State" (sixteen boxes make the
// value) and "Initial DAC Output Value" (a voltage makes the code; the boxes only show it).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace initvals {

inline constexpr int kValueBits = 16;

class BitsModel {
 public:
  // SetBits: the boxes from the low 16 bits; the value is kept whole.
  void SetBits(std::uint32_t value) { value_ = value; }
  [[nodiscard]] std::uint32_t Value() const { return value_; }
  [[nodiscard]] bool Checked(int bit) const { return (value_ >> bit) & 1; }
  [[nodiscard]] std::string HexValue() const;  // lblHexValue: 4 hex digits

 protected:
  std::uint32_t value_ = 0;
};

class PortDialogModel : public BitsModel {
 public:
  static constexpr char kCaption[] = "Port Output State";
  static constexpr char kNote[] = "Port output state. Checked - ON (Logic 1), Unchecked - OFF (Logic 0)";
  [[nodiscard]] static std::string CaptionFor(int port) {
    return "Initial Port" + std::to_string(port) + " Output Value";
  }
  // A box clicked: the value is rebuilt from all sixteen boxes.
  void SetBoxes(const std::array<bool, kValueBits>& checked);
};

class DacDialogModel : public BitsModel {
 public:
  static constexpr char kCaption[] = "Initial DAC Output Value";
  static constexpr char kRangeMessage[] = "Output voltage should be in the +/- 10V range";
  static constexpr char kNumberMessage[] = "Not a valid number.";
  static constexpr char kZeroVolts[] = "0.00000";
  [[nodiscard]] static std::string CaptionFor(int dac) { return "Initial DAC" + std::to_string(dac) + " Output Value"; }

  // EditDacValue's start: the boxes and the voltage text of the code.
  void Open(std::uint32_t code);
  [[nodiscard]] const std::string& VoltageText() const { return voltage_; }

  // The voltage edit changed: a blank text changes nothing; a text that is no number counts as
  // 0 V; a number sets the code (the nearest end beyond the range, refused on leaving).
  void VoltageChanged(const std::string& text);
  // The voltage edit left (and OK pressed): a blank text changes nothing; a number beyond
  // +-10 V or a text that is no number shows its message, resets the edit to "0.00000" and the
  // code to 0 V's and gives false (the edit takes the focus back).
  bool VoltageLeft();

 private:
  std::string voltage_ = kZeroVolts;
};

}  // namespace initvals
