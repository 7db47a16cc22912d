// rawlist: the stream-file converter's window; or, with --convert, one conversion without it.
//   rawlist [--quit-after MS]
//   rawlist --convert BINARY FORMAT OUTPUT   (as "C&onvert" with every check box on; the view's
//                                            lines go to standard output)
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <QApplication>

#include "MainModel.h"
#include "vcl/QtHost.h"
#include "vcl/QtNotifier.h"
#include "vcl/UnattendedRun.h"
#include "windows/MainForm.h"

namespace {

int ConvertOnce(char** argv) {
  // The window takes a missing format file for an empty one, as it starts; named on the command
  // line it is a mistake, which "No channels selected" would hide.
  std::error_code error;
  if (!std::filesystem::is_regular_file(argv[3], error) || !std::ifstream(argv[3])) {
    std::fprintf(stderr, "rawlist: cannot read the format file %s\n", argv[3]);
    return 1;
  }
  rawlist::MainModel model;
  model.paths = {argv[2], argv[3], argv[4]};
  model.ReloadFormat();
  bool failed = false;
  struct Watch final : vcl::Notifier {
    explicit Watch(bool& f) : failed(f) {}
    int Show(const vcl::Message& m) override {
      failed = true;
      std::fprintf(stderr, "rawlist: %s\n", m.text.c_str());
      return vcl::DefaultAnswer(m.buttons);
    }
    bool& failed;
  } watch(failed);
  vcl::InstallNotifier(&watch);
  model.Convert();
  vcl::InstallNotifier(nullptr);
  if (!failed)
    for (const std::string& line : model.ViewLines()) std::printf("%s\n", line.c_str());
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--convert") == 0) return ConvertOnce(argv);
  int quitAfter = 0;
  if (!vcl::ParseQuitAfter(argc, argv, quitAfter)) {
    std::fprintf(stderr, "usage: rawlist [--quit-after MS]\n       rawlist --convert BINARY FORMAT OUTPUT\n");
    return 2;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(rawlist::kApplicationTitle);
  vcl::ScopedQtNotifier notifier;
  if (quitAfter > 0) vcl::CloseWindowsAfter(app, quitAfter);
  rawlist::MainForm form;
  form.show();
  return app.exec();
}
