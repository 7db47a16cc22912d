// tensix: the DC voltage of sixteen analog inputs of a Corvane board, once a second.
#include <cstdio>

#include <QApplication>

#include "vcl/QtNotifier.h"
#include "vcl/UnattendedRun.h"
#include "windows/TensixDialog.h"

int main(int argc, char** argv) {
  int quitAfter = 0;
  if (!vcl::ParseQuitAfter(argc, argv, quitAfter)) {
    std::fprintf(stderr, "usage: tensix [--quit-after MS]\n");
    return 2;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(tensix::kCaption);
  vcl::ScopedQtNotifier notifier;
  if (quitAfter > 0) vcl::CloseWindowsAfter(app, quitAfter);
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
