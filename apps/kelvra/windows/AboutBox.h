// TAboutBox, "About Corvane thermocouple rack application": the program's name and its version
// label from the version strings of the build.
#pragma once

#include <QDialog>

class QLabel;

namespace kelvra {

class AboutBox : public QDialog {
 public:
  explicit AboutBox(QWidget* parent = nullptr);
  [[nodiscard]] QLabel* VersionLabel() const { return version_; }
  // "Build " + FileVersion + "  Version " + ProductVersion.
  [[nodiscard]] static QString VersionText();

 private:
  QLabel* version_;
};

}  // namespace kelvra
