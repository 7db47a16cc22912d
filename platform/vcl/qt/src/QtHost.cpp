#include "vcl/QtHost.h"

#include <cstdlib>

#include <QApplication>

#include <QTimer>
#include <QWidget>
#include <charconv>
#include <cstring>

namespace vcl {

bool HasDisplay() {
  for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

QApplication* HostApplication() {
  if (QCoreApplication::instance() != nullptr) return qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!HasDisplay()) return nullptr;
  static int argc = 1;
  static char name[] = "corvane";
  static char* argv[] = {name, nullptr};
  static QApplication* made = new QApplication(argc, argv);
  return made;
}

bool ParseQuitAfter(int argc, char** argv, int& milliseconds) {
  milliseconds = 0;
  if (argc == 1) return true;
  if (argc != 3 || std::strcmp(argv[1], "--quit-after") != 0) return false;
  const auto [end, error] = std::from_chars(argv[2], argv[2] + std::strlen(argv[2]), milliseconds);
  return error == std::errc{} && *end == '\0' && milliseconds > 0;
}

void CloseWindowsAfter(int milliseconds) {
  auto* timer = new QTimer(QCoreApplication::instance());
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
