/*
 * Runs a wizard program from its arguments to the end of its event loop. The arguments are sorted
 * first, then the application, notifier, model and window are made in that order, and the boards
 * are read before the window is shown.
 */
#include "Program.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>

#include "vcl/QtNotifier.h"
#include "vcl/UnattendedRun.h"

namespace initvals {

int RunProgram(int argc, char** argv, const ProgramParts& parts) {
  const std::string usage = std::string("usage: ") + parts.name + " [/c] [--info] [--quit-after MS]\n" +
                            "Stores the state in which a board's outputs come up after power-on or reset.\n"
                            "  /c               show the \"Calibration Area\" page too\n"
                            "  --info           print the boards and the adapter information once read\n"
                            "  --quit-after MS  close its boxes and window after MS milliseconds (an unattended run)\n"
                            "Any other argument is ignored.\n"
                            "Needs a display, or QT_QPA_PLATFORM=offscreen with --quit-after.\n";
  vcl::CommandLine line(argc, argv, parts.name, usage);
  vcl::UnattendedRun run;
  bool info = false;
  std::vector<std::string> arguments;  // the program's own, for the hidden page's switch
  while (line.Next()) {
    if (run.Take(line)) continue;
    if (line.Is("--info"))
      info = true;
    else  // the wizard ignores whatever it does not know, options too
      arguments.emplace_back(line.Arg());
  }
  // Help and argument errors end here, before QApplication is made, so they need no display.
  if (const std::optional<int> end = run.End(line)) return *end;
  QApplication app(argc, argv);
  QApplication::setApplicationName(kTitle);
  vcl::ScopedQtNotifier notifier;
  run.Start(app);
  // Declared before the window, which keeps a reference to it, so the model is destroyed after the
  // window.
  const std::unique_ptr<Wizard> model = parts.model();
  // This must precede SetHiddenPage on the window, which asks the model whether the tab is
  // visible.
  model->SetHiddenPage(Wizard::HiddenPageSwitch(model->layout(), arguments));
  WizardWindow window(*model);
  window.SetHiddenPage(parts.hiddenPage(window), "Calibration Area");
  if (!window.Start()) return 0;  // the box said why
  if (info) {
    for (const std::string& entry : model->Entries()) std::printf("board: %s\n", entry.c_str());
    // Each line is copied because its ending is cut off below.
    for (std::string line : model->Info()) {
      const bool gap = line.ends_with("\r\n");  // the memo shows it as an empty line
      if (gap) line.resize(line.size() - 2);
      std::printf("%s\n%s", line.c_str(), gap ? "\n" : "");
    }
    // exec() blocks until the window closes, and output to a pipe would otherwise sit in the
    // buffer until then.
    std::fflush(stdout);
  }
  window.show();
  return app.exec();
}

}  // namespace initvals
