// "Hardware setup" over THardwareSetup: the Settings page (seven radio groups, two boxes) and
// the Board page (driver and adapter information, the adapter list), OK and Cancel.
#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <array>
#include <vector>

#include "SetupForms.h"

namespace dlcorvane {

class HardwareSetupWindow final : public QDialog {
 public:
  explicit HardwareSetupWindow(THardwareSetup& form, QWidget* parent = nullptr);

  // The Part's controls, for the tests that drive them.
  QTabWidget* pages = nullptr;
  QButtonGroup* TypesGroup = nullptr;
  QButtonGroup* RangesGroup = nullptr;
  QButtonGroup* CvStartGroup = nullptr;
  QButtonGroup* ChanStartGroup = nullptr;
  QButtonGroup* ModesGroup = nullptr;
  QButtonGroup* StartTrgGroup = nullptr;
  QButtonGroup* StopTrgGroup = nullptr;
  QCheckBox* FrameSkipCheck = nullptr;
  QCheckBox* RestartCheck = nullptr;
  // The two information lists, a line a row: the text before its tabs in the first column, the
  // rest in the second, so that the values line up whatever the widths of the names.
  QTreeWidget* DriverInfo = nullptr;
  QTreeWidget* AdapterInfoBox = nullptr;
  QComboBox* AdapterCombo = nullptr;
  QPushButton* okButton = nullptr;
  QPushButton* cancelButton = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

 private:
  QWidget* Group(const char* caption, const std::vector<std::string>& items, int columns, QButtonGroup*& group);
  void ShowChoices();
  void TakeChoices();
  void ShowBoard();
  void ShowRanges();

  THardwareSetup& form_;
  QWidget* settingsPage_ = nullptr;
};

// "Counter setup" over TTimerSetup.
class CounterSetupWindow final : public QDialog {
 public:
  explicit CounterSetupWindow(TTimerSetup& form, QWidget* parent = nullptr);
  QCheckBox* ExtClock = nullptr;
  QCheckBox* ExtGate = nullptr;
  QPushButton* okButton = nullptr;
  QPushButton* cancelButton = nullptr;

 protected:
  void done(int result) override;

 private:
  TTimerSetup& form_;
};

}  // namespace dlcorvane
