// probex, the board test: exercises every subsystem of one board by hand.
#include <optional>
#include <string>

#include <QApplication>

#include "vcl/QtNotifier.h"
#include "vcl/UnattendedRun.h"
#include "windows/MainForm.h"

namespace {

constexpr const char* kUsage =
    "usage: probex [board] [--quit-after MS]\n"
    "Exercises every subsystem of one Corvane board by hand.\n"
    "  board            the board by its list index (0 the first)\n"
    "  --quit-after MS  close its boxes and window after MS milliseconds (an unattended run)\n"
    "Needs a display, or QT_QPA_PLATFORM=offscreen with --quit-after.\n";

}  // namespace

int main(int argc, char** argv) {
  vcl::CommandLine line(argc, argv, "probex", kUsage);
  vcl::UnattendedRun run;
  std::optional<std::string> board;
  while (line.Next()) {
    if (run.Take(line)) continue;
    if (line.IsOption())
      line.Refuse();
    else if (!board)
      board = line.Arg();  // checked by the window, which says what is wrong with it
  }
  if (const std::optional<int> end = run.End(line)) return *end;
  QApplication app(argc, argv);
  QApplication::setApplicationName(probex::kApplicationTitle);
  vcl::ScopedQtNotifier notifier;
  run.Start(app);
  probex::TMain window(board);
  window.show();
  return app.exec();
}
