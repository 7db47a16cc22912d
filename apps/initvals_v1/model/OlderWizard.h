// The older build's wizard: the wizard of the newer build over the older image layout, with a
// service page (shown by "/c" or "/C" anywhere on the command line) that edits the EEPROM
// header in place of the calibration page.
#pragma once

#include <array>
#include <string>

#include "Wizard.h"

namespace initvals_v1 {

inline constexpr char kServiceHexOnly[] = " Only hex digits accepted";

// The service page's hexadecimal edits and their lengths.
enum class HexField { AdcFifo, ClFifo, FirstUseDate, Revision, FwModeSelect };
inline constexpr int kHexFields = 5;
[[nodiscard]] int MaxLength(HexField field);

// Its text edits: the serial number (9 characters, 8 stored) and the two dates (11 stored).
enum class TextField { Serial, ManufactureDate, CalibrationDate };
inline constexpr int kTextFields = 3;
[[nodiscard]] int MaxLength(TextField field);

// A typed text as its label holds it: trimmed, padded with "0" by PadToLength to the
// characters stored, those characters in hex (two digits each), then the zero bytes that end
// the field ("AB12" -> "4142313230303030" + "0000").
[[nodiscard]] std::string ServiceLabel(TextField field, const std::string& typed);

struct ServicePage {
  std::array<std::string, kHexFields> hex{"00", "00", "0000", "00000000", "0000"};
  std::array<std::string, kTextFields> text;   // edtSerNum, edtManDate, edtCalDate
  std::array<std::string, kTextFields> label;  // lblSerialNumber, lblManufactureDate, lblCalibrationDate
};

class OlderWizard : public initvals::Wizard {
 public:
  OlderWizard();
  ~OlderWizard() override;

  [[nodiscard]] const ServicePage& Service() const { return service_; }
  // A hex edit changed: a text that is not empty and not hexadecimal shows " Only hex digits
  // accepted" and becomes as many "0" as the edit takes. Returns the edit's text.
  std::string SetServiceHex(HexField field, std::string text);
  // A text edit changed: its label follows.
  void SetServiceText(TextField field, std::string text);

 protected:
  void FillHiddenPage(const initvals::StartupImage& image) override;
  void AssembleHiddenPage(initvals::StartupImage& image) const override;
  [[nodiscard]] int WordsNeeded() const override;

 private:
  ServicePage service_;
};

}  // namespace initvals_v1
