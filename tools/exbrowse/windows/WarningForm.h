// cv_warning: "Corvane Example Browser", shown only when the Java run time could not be
// started: an icon, the hint and "Download".
#pragma once

#include <QWidget>

class QPushButton;

namespace exbrowse {

class WarningForm : public QWidget {
 public:
  explicit WarningForm(QWidget* parent = nullptr);
  [[nodiscard]] QPushButton* DownloadButton() const { return download_; }

 private:
  QPushButton* download_ = nullptr;
};

}  // namespace exbrowse
