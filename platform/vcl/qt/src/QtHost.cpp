#include "vcl/QtHost.h"

#include <cstdlib>

#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace vcl {
namespace {

bool HasDisplay() {
  for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

}  // namespace

QApplication* HostApplication() {
  if (QCoreApplication::instance() != nullptr) return qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!HasDisplay()) return nullptr;
  static int argc = 1;
  static char name[] = "corvane";
  static char* argv[] = {name, nullptr};
  static QApplication* made = new QApplication(argc, argv);
  return made;
}

}  // namespace vcl

void vcl::CloseWindowsEvery(QApplication& app, int milliseconds) {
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
