// libdlcorvane_windows.so: the setup forms' windows, loaded by the driver when a form is shown.
// It uses the host's QApplication when there is one and makes one otherwise; without either a
// display or a host application it shows nothing (answer -1) and the driver goes on without it.
#include <QApplication>
#include <cstdlib>

#include "HardwareSetupWindow.h"
#include "vcl/QtNotifier.h"

namespace {

bool HasDisplay() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

QApplication* Application() {
  if (QCoreApplication::instance() != nullptr) return qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!HasDisplay()) return nullptr;
  static int argc = 1;
  static char name[] = "dlcorvane";
  static char* argv[] = {name, nullptr};
  // Made once and kept: Qt cannot be taken down and brought up again in one process.
  static QApplication* made = new QApplication(argc, argv);
  return made;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) std::int32_t dlcorvane_ShowHardwareSetup(
    dlcorvane::THardwareSetup* form) {
  if (form == nullptr || Application() == nullptr) return -1;
  dlcorvane::HardwareSetupWindow window(*form);
  return window.exec() == 1 ? 1 : 2;
}

extern "C" __attribute__((visibility("default"))) std::int32_t dlcorvane_ShowCounterSetup(
    dlcorvane::TTimerSetup* form) {
  if (form == nullptr || Application() == nullptr) return -1;
  dlcorvane::CounterSetupWindow window(*form);
  return window.exec() == 1 ? 1 : 2;
}

// A message box on the host's window thread; -1 when the host has no application (the driver
// then uses its notifier in force).
extern "C" __attribute__((visibility("default"))) int dlcorvane_ShowMessage(const vcl::Message* message) {
  if (message == nullptr || QCoreApplication::instance() == nullptr) return -1;
  vcl::QtNotifier notifier;
  return notifier.Show(*message);
}
