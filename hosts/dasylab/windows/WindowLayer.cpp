// libdlcorvane_windows.so: the setup forms' windows, loaded by the driver when a form is shown.
// They run in the run time's host application (the host's, else one made once); without one
// (no display) it shows nothing (answer -1) and the driver goes on without it.
#include <QApplication>

#include "HardwareSetupWindow.h"
#include "vcl/QtHost.h"
#include "vcl/QtNotifier.h"

extern "C" __attribute__((visibility("default"))) std::int32_t dlcorvane_ShowHardwareSetup(
    dlcorvane::THardwareSetup* form) {
  if (form == nullptr || vcl::HostApplication() == nullptr) return -1;
  dlcorvane::HardwareSetupWindow window(*form);
  return window.exec() == 1 ? 1 : 2;
}

extern "C" __attribute__((visibility("default"))) std::int32_t dlcorvane_ShowCounterSetup(
    dlcorvane::TTimerSetup* form) {
  if (form == nullptr || vcl::HostApplication() == nullptr) return -1;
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
