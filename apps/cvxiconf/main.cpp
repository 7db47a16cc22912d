// cvxiconf: routes the trigger signals of up to three PXI boards onto the chassis's trigger lines
// and keeps the routing in each board's EEPROM.
#include <charconv>
#include <cstdio>
#include <cstring>

#include <QApplication>

#include "windows/ConfiguratorWindow.h"
#include "vcl/QtHost.h"
#include "vcl/QtNotifier.h"

namespace {

// --quit-after MS: closes the open boxes and the window after MS milliseconds (for unattended
// runs, offscreen among them).
bool QuitAfter(int argc, char** argv, int& milliseconds) {
  milliseconds = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quit-after") != 0 || i + 1 >= argc) return false;
    const char* text = argv[++i];
    const auto [end, error] = std::from_chars(text, text + std::strlen(text), milliseconds);
    if (error != std::errc{} || *end != '\0' || milliseconds <= 0) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int quitAfter = 0;
  if (!QuitAfter(argc, argv, quitAfter)) {
    std::fprintf(stderr, "usage: cvxiconf [--quit-after MS]\n");
    return 2;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(cvxiconf::kTitle);
  vcl::ScopedQtNotifier notifier;
  if (quitAfter > 0) {
    // Also while a message box of the start waits for its OK.
    vcl::CloseWindowsEvery(app, quitAfter);
  }
  cvxiconf::ConfiguratorWindow window;
  window.show();
  return app.exec();
}
