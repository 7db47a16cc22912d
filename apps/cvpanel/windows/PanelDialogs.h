// The applet's three dialogs in Qt over its model: the boards installed (102), the driver
// settings (104) and the about box (105).
#pragma once

#include <array>

#include <QDialog>

#include "ControlPanel.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace cvpanel {

inline constexpr char kSettingsWarning[] =
    "Advanced settings are discussed in the user manual.\nPlease contact OXA Product Support for details.\n"
    "Support personnel will provide guidance.\n\nThese changes will not take effect until the driver is restarted.\n\n"
    "Do you wish to proceed?\n";

// The addresses of the about box's links.
inline constexpr std::array<const char*, 3> kLinks = {"https://www.oxa-instruments.example/",
                                                       "mailto:support@oxa-instruments.example",
                                                       "https://www.oxa-instruments.example/faq"};

class DriverSettingsDialog final : public QDialog {
 public:
  DriverSettingsDialog(ControlPanel& panel, QWidget* parent);
  [[nodiscard]] QRadioButton* Button(int id) const;
  void accept() override;

 private:
  ControlPanel& panel_;
  std::array<QRadioButton*, 4> buttons_{};
};

class AboutDialog final : public QDialog {
 public:
  explicit AboutDialog(QWidget* parent);
  // Opens link 0, 1 or 2 through the shell, as a click on it does.
  static void OpenLink(int link);
};

class PanelDialog final : public QDialog {
 public:
  PanelDialog(ControlPanel& panel, QWidget* parent);
  [[nodiscard]] QTreeWidget* Tree() const { return tree_; }
  [[nodiscard]] QGroupBox* DriverGroup() const { return group_; }
  [[nodiscard]] QLabel* Field(int id) const;  // 1002, 1003, 1004
  // Driver Settings: the warning, then dialog 104 when it is answered with OK.
  void OpenDriverSettings();

 private:
  ControlPanel& panel_;
  QTreeWidget* tree_ = nullptr;
  QGroupBox* group_ = nullptr;
  std::array<QLabel*, 3> fields_{};
};

}  // namespace cvpanel
