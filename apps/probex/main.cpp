// probex, the board test: exercises every subsystem of one board by hand.
// probex [board] [--quit-after MS]: the board by its list index (0 the first); --quit-after
// closes the open boxes and then the window after MS milliseconds (for unattended runs).
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include <QApplication>

#include "vcl/QtNotifier.h"
#include "vcl/UnattendedRun.h"
#include "windows/MainForm.h"

int main(int argc, char** argv) {
  std::optional<std::string> board;
  int quitAfter = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quit-after") == 0 && i + 1 < argc) {
      const char* text = argv[++i];
      const auto [end, error] = std::from_chars(text, text + std::strlen(text), quitAfter);
      if (error != std::errc{} || *end != '\0' || quitAfter <= 0) {
        std::fprintf(stderr, "usage: probex [board] [--quit-after MS]\n");
        return 2;
      }
    } else if (!board) {
      board = argv[i];  // checked by the window, which says what is wrong with it
    }
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(probex::kApplicationTitle);
  vcl::ScopedQtNotifier notifier;
  if (quitAfter > 0) vcl::CloseWindowsAfter(app, quitAfter);
  probex::TMain window(board);
  window.show();
  return app.exec();
}
