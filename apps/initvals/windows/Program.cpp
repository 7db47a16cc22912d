#include "Program.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <QApplication>

#include "vcl/QtNotifier.h"
#include "vcl/UnattendedRun.h"

namespace initvals {
namespace {

struct Options {
  int quitAfter = 0;
  bool info = false;
  std::vector<std::string> arguments;  // the program's own, for the hidden page's switch
};

bool Parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--info") == 0) {
      options.info = true;
    } else if (std::strcmp(argv[i], "--quit-after") == 0) {
      if (i + 1 >= argc) return false;
      const char* text = argv[++i];
      const auto [end, error] = std::from_chars(text, text + std::strlen(text), options.quitAfter);
      if (error != std::errc{} || *end != '\0' || options.quitAfter <= 0) return false;
    } else {
      options.arguments.emplace_back(argv[i]);
    }
  }
  return true;
}

}  // namespace

int RunProgram(int argc, char** argv, const ProgramParts& parts) {
  Options options;
  if (!Parse(argc, argv, options)) {
    std::fprintf(stderr, "usage: %s [/c] [--info] [--quit-after MS]\n", argc > 0 ? argv[0] : "initvals");
    return 2;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(kTitle);
  vcl::ScopedQtNotifier notifier;
  if (options.quitAfter > 0) vcl::CloseWindowsAfter(app, options.quitAfter);
  const std::unique_ptr<Wizard> model = parts.model();
  model->SetHiddenPage(Wizard::HiddenPageSwitch(model->layout(), options.arguments));
  WizardWindow window(*model);
  window.SetHiddenPage(parts.hiddenPage(window), "Calibration Area");
  if (!window.Start()) return 0;  // the box said why
  if (options.info) {
    for (const std::string& entry : model->Entries()) std::printf("board: %s\n", entry.c_str());
    for (std::string line : model->Info()) {
      const bool gap = line.ends_with("\r\n");  // the memo shows it as an empty line
      if (gap) line.resize(line.size() - 2);
      std::printf("%s\n%s", line.c_str(), gap ? "\n" : "");
    }
    std::fflush(stdout);
  }
  window.show();
  return app.exec();
}

}  // namespace initvals
