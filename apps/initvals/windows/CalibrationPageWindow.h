// The newer build's hidden page, "Calibration Area": the grid of words 21-52, the calibration
// DACs' chip, DAC and value controls with Set and "Update all", Read and Write.
#pragma once

#include "WizardWindow.h"

class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace initvals {

class CalibrationPageWindow final : public HiddenPage {
 public:
  explicit CalibrationPageWindow(WizardWindow& window);
  void Refresh() override;

  [[nodiscard]] QTableWidget* Grid() const { return grid_; }
  [[nodiscard]] QSpinBox* Chip() const { return chip_; }
  [[nodiscard]] QSpinBox* Dac() const { return dac_; }
  [[nodiscard]] QLineEdit* Value() const { return value_; }
  [[nodiscard]] QPushButton* SetButton() const { return set_; }
  [[nodiscard]] QPushButton* UpdateAllButton() const { return updateAll_; }
  [[nodiscard]] QPushButton* WriteButton() const { return write_; }

 private:
  WizardWindow& window_;
  Wizard& model_;
  QTableWidget* grid_ = nullptr;
  QSpinBox* chip_ = nullptr;
  QSpinBox* dac_ = nullptr;
  QLineEdit* value_ = nullptr;
  QPushButton* set_ = nullptr;
  QPushButton* updateAll_ = nullptr;
  QPushButton* write_ = nullptr;
  bool refreshing_ = false;
};

}  // namespace initvals
