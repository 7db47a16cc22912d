// The two value dialogs, made once by the main window and reused: "Port Output State" (the
// value bit by bit) and "Initial DAC Output Value" (the code from a voltage). The widgets
// mirror PortDialogModel and DacDialogModel.
#pragma once

#include <array>
#include <cstdint>

#include <QDialog>

#include "ValueDialogs.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace initvals {

class BitsDialog : public QDialog {
 public:
  [[nodiscard]] QCheckBox* Box(int bit) const { return boxes_[static_cast<std::size_t>(bit)]; }
  [[nodiscard]] QLabel* HexLabel() const { return hex_; }
  [[nodiscard]] QPushButton* OkButton() const { return ok_; }
  [[nodiscard]] QPushButton* CancelButton() const { return cancel_; }

 protected:
  BitsDialog(QWidget* parent, const char* objectName, const char* caption, bool boxesEnabled);
  void ShowBits(const BitsModel& model);
  // The dialog's own rows go between the boxes and the buttons.
  void AddRow(QWidget* row);

  std::array<QCheckBox*, kValueBits> boxes_{};
  QLabel* hex_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

class SetStateDialog final : public BitsDialog {
 public:
  explicit SetStateDialog(QWidget* parent);
  // EditPortValue: the caption for the port, its value's bits, run modally; on OK the value
  // takes the dialog's and true.
  bool EditPortValue(int port, std::uint32_t& value);
  [[nodiscard]] PortDialogModel& Model() { return model_; }

 private:
  void BoxClicked();
  PortDialogModel model_;
};

class SetDacDialog final : public BitsDialog {
 public:
  explicit SetDacDialog(QWidget* parent);
  // EditDacValue: as EditPortValue, the voltage shown and taken in the voltage edit.
  bool EditDacValue(int dac, std::uint32_t& code);
  [[nodiscard]] DacDialogModel& Model() { return model_; }
  [[nodiscard]] QLineEdit* VoltageEdit() const { return voltage_; }

 private:
  bool Left();
  DacDialogModel model_;
  QLineEdit* voltage_ = nullptr;
};

}  // namespace initvals
