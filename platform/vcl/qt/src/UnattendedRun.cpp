#include "vcl/UnattendedRun.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace vcl {

void CloseWindowsAfter(QApplication& app, int milliseconds) {
  auto* timer = new QTimer(&app);
  QObject::connect(timer, &QTimer::timeout, [] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      modal->close();
    } else {
      QApplication::closeAllWindows();
    }
  });
  timer->start(milliseconds);
}

}  // namespace vcl
