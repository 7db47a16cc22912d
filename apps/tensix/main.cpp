// tensix: the DC voltage of sixteen analog inputs of a Corvane board, once a second.
#include <cstdio>
#include <optional>

#include <QApplication>

#include "vcl/QtNotifier.h"
#include "vcl/UnattendedRun.h"
#include "windows/TensixDialog.h"

constexpr const char* kUsage =
    "usage: tensix [--quit-after MS]\n"
    "Shows the DC voltage of sixteen analog inputs of a Corvane board, once a second, and\n"
    "prints the last reading when its window closes.\n"
    "  --quit-after MS  close its boxes and window after MS milliseconds (an unattended run)\n"
    "Needs a display, or QT_QPA_PLATFORM=offscreen with --quit-after.\n";

int main(int argc, char** argv) {
  vcl::CommandLine line(argc, argv, "tensix", kUsage);
  vcl::UnattendedRun run;
  while (line.Next())
    if (!run.Take(line)) line.Refuse();
  if (const std::optional<int> end = run.End(line)) return *end;
  QApplication app(argc, argv);
  QApplication::setApplicationName(tensix::kCaption);
  vcl::ScopedQtNotifier notifier;
  run.Start(app);
  tensix::CTensixBoard board;
  tensix::CTensixDlg dialog(board);
  dialog.exec();
  // The last reading, for whoever started the program from a terminal.
  const tensix::Voltmeter& model = dialog.Model();
  std::printf("%s\n", model.BoardText().c_str());
  for (int i = 0; i < tensix::kChannels; ++i)
    if (model.ChannelExists(i)) std::printf("%s %s\n", model.ChannelCaption(i).c_str(), model.ValueText(i).c_str());
  return 0;
}
