// xl-host: loads add-ins, opens or creates workbooks and runs a script of host commands (from
// a file, or standard input when none is named).
// Usage: xl-host [--gui [--snap DIR]] [script]
//   --gui   the host has a window system: add-ins show their windows (modal ones wait for the user)
//   --snap  for unattended runs: each dialog shown is pictured into DIR/<name>.png and cancelled
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QTimer>
#include <fstream>
#include <iostream>
#include <memory>

#include "excel/Script.h"

namespace {

class SnapDialogs : public QObject {
public:
  explicit SnapDialogs(QString dir) : dir_(std::move(dir)) {}

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (event->type() == QEvent::Show && dialog && dialog->isWindow()) {
      QTimer::singleShot(50, dialog, [this, dialog] {
        QDir().mkpath(dir_);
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

int main(int argc, char** argv) {
  bool gui = false;
  std::string snap, scriptPath;
  bool usage = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--gui") gui = true;
    else if (a == "--snap" && i + 1 < argc) snap = argv[++i];
    else if (!a.empty() && a[0] != '-' && scriptPath.empty()) scriptPath = a;
    else usage = true;
  }
  if (usage || (!snap.empty() && !gui)) {
    std::cerr << "usage: xl-host [--gui [--snap DIR]] [script]\n";
    return 2;
  }
  std::unique_ptr<QApplication> app;
  std::unique_ptr<SnapDialogs> snapper;
  if (gui) {
    app = std::make_unique<QApplication>(argc, argv);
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
  if (!ok) std::cerr << "xl-host: " << error << "\n";
  return ok ? 0 : 1;
}
