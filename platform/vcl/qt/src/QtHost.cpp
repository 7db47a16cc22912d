#include "vcl/QtHost.h"

#include <cstdlib>

#include <QApplication>

namespace vcl {

namespace {
constexpr const char* kDisplayVariables[] = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"};
}  // namespace

bool HasDisplay() {
  for (const char* name : kDisplayVariables) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

void ForgetDisplay() {
  for (const char* name : kDisplayVariables) unsetenv(name);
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

}  // namespace vcl
