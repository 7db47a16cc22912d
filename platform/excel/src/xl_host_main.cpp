// xl-host: loads add-ins, opens or creates workbooks and runs a script of host commands (from
// a file, or standard input when none is named).
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QTimer>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>

#include "excel/Script.h"
#include "vcl/UnattendedRun.h"

namespace {

// SUITE_EXAMPLES_DIR must be a string literal: it is joined to its neighbours at compile time.
constexpr const char* kUsage =
    "usage: xl-host [--gui [--snap DIR] [--quit-after MS]] [SCRIPT]\n"
    "Loads add-ins, opens or creates workbooks and runs a script of host commands (from SCRIPT,\n"
    "else from standard input).\n"
    "  --gui            the host has a window system: add-ins show their windows (modal ones\n"
    "                   wait for the user); needs a display, or QT_QPA_PLATFORM=offscreen with\n"
    "                   --snap or --quit-after\n"
    "  --snap DIR       for unattended runs: each dialog shown is pictured into DIR/<name>.png\n"
    "                   and cancelled\n"
    "  --quit-after MS  for unattended runs: every MS milliseconds the dialog open is closed\n"
    "The example scripts (platform/excel/examples/ and excel_addin/examples/ in the sources) are\n"
    "installed in the suite's prefix as " SUITE_EXAMPLES_DIR "/excel/*.xlh.\n";

// Installed on the application, so it sees the events of all its objects and needs no help from
// the dialogs. It pictures each one and cancels it, which lets a script go on past a modal dialog.
class SnapDialogs : public QObject {
public:
  explicit SnapDialogs(QString dir) : dir_(std::move(dir)) {}

protected:
  // Returning false passes the event on, so the dialog is still shown as usual. The isWindow test
  // leaves out dialogs embedded in another widget.
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (event->type() == QEvent::Show && dialog && dialog->isWindow()) {
      // The delay gives the dialog time to be laid out and painted. With the dialog as context,
      // the timer is dropped if the dialog is destroyed first.
      QTimer::singleShot(50, dialog, [this, dialog] {
        QDir().mkpath(dir_);
        // Dialogs with the same object name, or with none, share one file, and the last picture
        // stays.
        const QString name = dialog->objectName().isEmpty() ? QString("dialog") : dialog->objectName();
        if (!dialog->grab().save(dir_ + "/" + name + ".png")) std::cerr << "xl-host: cannot write the picture\n";
        dialog->reject();
      });
    }
    return false;
  }

private:
  QString dir_;
};

}  // namespace

// Ends with 0 when the script ran through, 1 when a line failed and 2 when the script file cannot
// be opened; a bad command line or a missing display ends it earlier with the status given by End
// or CheckDisplay.
int main(int argc, char** argv) {
  vcl::CommandLine line(argc, argv, "xl-host", kUsage);
  vcl::UnattendedRun run;
  bool gui = false;
  std::string snap, scriptPath;
  while (line.Next()) {
    if (run.Take(line)) continue;
    if (line.Is("--gui")) {
      gui = true;
    } else if (line.Is("--snap")) {
      if (const char* dir = line.Value()) snap = dir;
    } else if (line.IsOption()) {
      line.Refuse();
    } else if (scriptPath.empty()) {
      scriptPath = line.Arg();
    } else {
      line.Refuse("one script at most");
    }
  }
  if (!gui && (!snap.empty() || run.QuitAfter() > 0)) line.Refuse("--snap and --quit-after go with --gui");
  if (const std::optional<int> end = line.End()) return *end;
  // Locals are destroyed in reverse order: the host goes first, then the event filter, and the
  // application last.
  std::unique_ptr<QApplication> app;
  std::unique_ptr<SnapDialogs> snapper;
  if (gui) {
    // Checked before the QApplication is made, since its constructor aborts the process when no
    // platform can be started.
    if (const std::optional<int> end = vcl::CheckDisplay("xl-host", run.QuitAfter() > 0 || !snap.empty())) return *end;
    app = std::make_unique<QApplication>(argc, argv);
    run.Start(*app);
    if (!snap.empty()) {
      snapper = std::make_unique<SnapDialogs>(QString::fromStdString(snap));
      app->installEventFilter(snapper.get());
    }
  }
  excel::Host host;
  std::string error;
  bool ok;
  if (!scriptPath.empty()) {
    std::ifstream script(scriptPath);
    if (!script) {
      std::cerr << "xl-host: cannot open " << scriptPath << "\n";
      return 2;
    }
    ok = excel::RunScript(host, script, std::cout, error);
  } else {
    ok = excel::RunScript(host, std::cin, std::cout, error);
  }
  // Queued macro calls from the add-ins' timers end with the host.
  host.Pump();
  // The error is held back until after the pump, which runs whether or not the script failed.
  if (!ok) std::cerr << "xl-host: " << error << "\n";
  return ok ? 0 : 1;
}
