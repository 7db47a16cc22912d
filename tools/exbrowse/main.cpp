// exbrowse: starts the example browser; when the Java run time cannot be started, shows why and
// offers its download page.
#include <cstdio>
#include <optional>

#include <QApplication>

#include "ExampleBrowser.h"
#include "vcl/QtHost.h"
#include "vcl/UnattendedRun.h"
#include "windows/WarningForm.h"

namespace {

constexpr const char* kUsage =
    "usage: exbrowse [--quit-after MS]\n"
    "Starts the example browser; where the Java run time cannot be started, a window says why\n"
    "(without a display, a line on standard error and exit code 1).\n"
    "  --quit-after MS  close that window after MS milliseconds (an unattended run)\n";

}  // namespace

int main(int argc, char** argv) {
  vcl::CommandLine line(argc, argv, "exbrowse", kUsage);
  vcl::UnattendedRun run;
  while (line.Next())
    if (!run.Take(line)) line.Refuse();
  // A stray argument such as "extra" is refused above and ends the program here with exit code 2,
  // before the browser is tried.
  if (const std::optional<int> end = line.End()) return *end;
  // When the browser starts, the program ends at once and no Qt object is ever made.
  if (exbrowse::StartBrowser()) return 0;
  // Tested before QApplication is built, because Qt aborts the process when it cannot open a
  // display; the hint would then never reach standard error.
  if (!vcl::HasDisplay()) {
    std::fprintf(stderr, "%s: %s\n", exbrowse::kCaption, exbrowse::kHint);
    return 1;
  }
  if (const std::optional<int> end = run.End(line)) return *end;
  QApplication app(argc, argv);
  run.Start(app);
  exbrowse::WarningForm form;
  form.show();
  return app.exec();
}
