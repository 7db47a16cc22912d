// TfrmSettings, "Thermocouple and board settings": the "Board" page with the device number and
// what the board reports, the "Acquisition" page with the display resolution, the log file and
// the all-channel choices. The widgets mirror the SettingsModel; OK hands their values to it.
#pragma once

#include <array>

#include <QDialog>

#include "SettingsModel.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace kelvra {

class SettingsDialog : public QDialog {
 public:
  SettingsDialog(SettingsModel& model, QWidget* parent = nullptr);

  // The model's values into the widgets (before each showing).
  void LoadFromModel();
  // Button1Click: the widgets' values into the model, then its OK; closes when it saved.
  void Ok();

  [[nodiscard]] QTabWidget* Pages() const { return pages_; }
  [[nodiscard]] QSpinBox* DeviceNumber() const { return edtDevNum_; }
  [[nodiscard]] QComboBox* Resolution() const { return cbxResolution_; }
  [[nodiscard]] QLineEdit* LogName() const { return edtLogName_; }
  [[nodiscard]] QButtonGroup* LogChannels() const { return rbxLogChannels_; }
  [[nodiscard]] QButtonGroup* CoupleType() const { return rbxCoupleType_; }
  [[nodiscard]] QButtonGroup* CoupleMode() const { return rbxCoupleMode_; }
  [[nodiscard]] QButtonGroup* CoupleRange() const { return rbxCoupleRange_; }
  [[nodiscard]] QCheckBox* IncludeHeader() const { return cbxIncludeHeader_; }
  [[nodiscard]] QCheckBox* AppendExist() const { return cbxAppendExist_; }
  [[nodiscard]] QPushButton* OkButton() const { return ok_; }
  [[nodiscard]] QLabel* InfoLabel(int i) const { return info_[static_cast<std::size_t>(i)]; }

 private:
  void ShowBoard();
  void ChooseLogName();

  SettingsModel& model_;
  QTabWidget* pages_ = nullptr;
  QSpinBox* edtDevNum_ = nullptr;
  std::array<QLabel*, 11> info_{};
  QComboBox* cbxResolution_ = nullptr;
  QLineEdit* edtLogName_ = nullptr;
  QButtonGroup* rbxLogChannels_ = nullptr;
  QButtonGroup* rbxCoupleType_ = nullptr;
  QButtonGroup* rbxCoupleMode_ = nullptr;
  QButtonGroup* rbxCoupleRange_ = nullptr;
  QCheckBox* cbxIncludeHeader_ = nullptr;
  QCheckBox* cbxAppendExist_ = nullptr;
  QPushButton* ok_ = nullptr;
  bool loading_ = false;
};

}  // namespace kelvra
