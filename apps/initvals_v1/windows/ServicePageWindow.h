// The older build's hidden page, "Calibration Area" (the service page): the header's FIFO
// bytes, revision, first-use date and firmware mode as hexadecimal edits, the serial number and
// the dates as text edits over the hexadecimal labels that Write stores, Read and Write.
#pragma once

#include <array>

#include "OlderWizard.h"
#include "windows/WizardWindow.h"

class QLabel;
class QLineEdit;

namespace initvals_v1 {

class ServicePageWindow final : public initvals::HiddenPage {
 public:
  ServicePageWindow(initvals::WizardWindow& window, OlderWizard& model);
  void Refresh() override;

  [[nodiscard]] QLineEdit* HexEdit(HexField f) const { return hex_[static_cast<std::size_t>(f)]; }
  [[nodiscard]] QLineEdit* TextEdit(TextField f) const { return text_[static_cast<std::size_t>(f)]; }
  [[nodiscard]] QLabel* Label(TextField f) const { return labels_[static_cast<std::size_t>(f)]; }

 private:
  OlderWizard& model_;
  std::array<QLineEdit*, kHexFields> hex_{};
  std::array<QLineEdit*, kTextFields> text_{};
  std::array<QLabel*, kTextFields> labels_{};
};

}  // namespace initvals_v1
