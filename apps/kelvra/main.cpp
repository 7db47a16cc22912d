// kelvra: watches up to 64 thermocouple channels of a rack on an analog-input board, through the
// LabVIEW function library, showing sixteen, charting four and logging those chosen.
#include <cstdio>
#include <optional>
#include <string>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include "LvAnalogIn.h"
#include "vcl/Notifier.h"
#include "vcl/QtHost.h"
#include "vcl/UnattendedRun.h"
#include "vcl/QtNotifier.h"
#include "windows/MainWindow.h"
#include "windows/TCoupleLabel.h"

namespace {

constexpr const char* kUsage =
    "usage: kelvra [--run] [--quit-after MS]\n"
    "Watches up to 64 thermocouple channels of a rack on an analog-input board.\n"
    "  --run            start the acquisition at once, and print what each tick showed\n"
    "  --quit-after MS  close its boxes and window after MS milliseconds (an unattended run)\n"
    "Needs a display, or QT_QPA_PLATFORM=offscreen with --quit-after.\n";

// The start's splash window: "Loading ..." and a bar that moves once per part made.
class Splash : public QWidget {
 public:
  // No parent, so the unique_ptr in main owns the window; the widgets inside belong to it and go
  // with it.
  Splash() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setWindowTitle(kelvra::Logger::kCaption);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(kelvra::Logger::kCaption, this);
    QFont font = title->font();
    font.setPointSize(16);
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);
    layout->addWidget(new QLabel("Loading ...", this));
    bar_ = new QProgressBar(this);
    // Three calls of Step fill the bar.
    bar_->setRange(0, 3);
    bar_->setValue(0);
    layout->addWidget(bar_);
  }
  void Step() {
    bar_->setValue(bar_->value() + 1);
    // The event loop is not running yet, so the bar would not be repainted without this.
    QApplication::processEvents();
  }

 private:
  QProgressBar* bar_;
};

}  // namespace

int main(int argc, char** argv) {
  vcl::CommandLine line(argc, argv, "kelvra", kUsage);
  vcl::UnattendedRun unattended;
  bool run = false;  // --run: starts the acquisition at once, and says what each tick showed
  while (line.Next()) {
    // The unattended-run options get the first look at each argument; what they decline is either
    // --run or refused.
    if (unattended.Take(line)) continue;
    if (line.Is("--run"))
      run = true;
    else
      line.Refuse();
  }
  // Leaves before QApplication exists, so a command line that ends the program here needs no
  // display.
  if (const std::optional<int> end = unattended.End(line)) return *end;
  QApplication app(argc, argv);
  QApplication::setApplicationName("Corvane thermocouple rack ");
  // Made before the library is loaded, since a failed load already shows a message, and destroyed
  // before `app`.
  vcl::ScopedQtNotifier notifier;
  unattended.Start(app);

  auto splash = std::make_unique<Splash>();
  splash->show();
  QApplication::processEvents();
  std::string error;
  // Declared before the window, which holds the bare pointer, so the library outlives it.
  std::unique_ptr<kelvra::LvAnalogIn> library = kelvra::LoadLvLibrary(kelvra::kLvLibraryName, error);
  // The program goes on with a null library; the settings model then treats every board as
  // unusable.
  if (library == nullptr) vcl::ShowMessage(vcl::MessageKind::Error, "Error", error);
  // The callback reaches the splash through the unique_ptr that is reset on the next line, so it
  // may run only while the window is being constructed.
  kelvra::MainWindow window(library.get(), kelvra::kSettingsFile, [&splash] { splash->Step(); });
  splash.reset();
  window.show();

  if (run) {
    // Connected before the acquisition starts, so the first tick is printed too.
    QObject::connect(&window.Timer(), &QTimer::timeout, &window, [&window] {
      std::string line = "tick " + std::to_string(window.Ticks()) + ":";
      for (int k = 0; k < 4; ++k) line += "  " + window.Label(k)->Display().Caption();
      std::printf("%s\n", line.c_str());
      // Output to a pipe or file is buffered in blocks; flushing lets a reader see each tick as it
      // happens.
      std::fflush(stdout);
    });
    window.RunAcquisition();
  }
  const int result = app.exec();
  if (run) std::printf("kelvra: %d acquisition cycles\n", window.Ticks());
  return result;
}
