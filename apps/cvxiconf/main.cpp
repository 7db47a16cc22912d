// cvxiconf: routes the trigger signals of up to three PXI boards onto the chassis's trigger lines
// and keeps the routing in each board's EEPROM.
#include <cstdio>

#include <QApplication>

#include "vcl/QtNotifier.h"
#include "vcl/UnattendedRun.h"
#include "windows/ConfiguratorWindow.h"

int main(int argc, char** argv) {
  int quitAfter = 0;
  if (!vcl::ParseQuitAfter(argc, argv, quitAfter)) {
    std::fprintf(stderr, "usage: cvxiconf [--quit-after MS]\n");
    return 2;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(cvxiconf::kTitle);
  vcl::ScopedQtNotifier notifier;
  // Also while a message box of the start waits for its OK.
  if (quitAfter > 0) vcl::CloseWindowsAfter(app, quitAfter);
  cvxiconf::ConfiguratorWindow window;
  window.show();
  return app.exec();
}
