// cvxiconf: routes the trigger signals of up to three PXI boards onto the chassis's trigger lines
// and keeps the routing in each board's EEPROM.
#include <optional>

#include <QApplication>

#include "vcl/QtNotifier.h"
#include "vcl/UnattendedRun.h"
#include "windows/ConfiguratorWindow.h"

constexpr const char* kUsage =
    "usage: cvxiconf [--quit-after MS]\n"
    "Routes the trigger signals of up to three PXI boards onto the chassis's trigger lines.\n"
    "  --quit-after MS  close its boxes and window after MS milliseconds (an unattended run)\n"
    "Needs a display, or QT_QPA_PLATFORM=offscreen with --quit-after.\n";

int main(int argc, char** argv) {
  vcl::CommandLine line(argc, argv, "cvxiconf", kUsage);
  vcl::UnattendedRun run;
  while (line.Next())
    if (!run.Take(line)) line.Refuse();
  if (const std::optional<int> end = run.End(line)) return *end;
  QApplication app(argc, argv);
  QApplication::setApplicationName(cvxiconf::kTitle);
  vcl::ScopedQtNotifier notifier;
  // Also while a message box of the start waits for its OK.
  run.Start(app);
  cvxiconf::ConfiguratorWindow window;
  window.show();
  return app.exec();
}
