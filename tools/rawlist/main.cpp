// rawlist: the stream-file converter's window; or, with --convert, one conversion without it
// (as "C&onvert" with every check box on; the view's lines go to standard output).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>

#include "MainModel.h"
#include "vcl/QtHost.h"
#include "vcl/QtNotifier.h"
#include "vcl/UnattendedRun.h"
#include "windows/MainForm.h"

namespace {

constexpr const char* kUsage =
    "usage: rawlist [--quit-after MS]\n"
    "       rawlist --convert BINARY FORMAT OUTPUT\n"
    "Turns a stream-to-disk file of raw A/D codes into text in volts, in its window or, with\n"
    "--convert, at once (the lines it shows go to standard output).\n"
    "  --quit-after MS  close its boxes and window after MS milliseconds (an unattended run)\n"
    "The window needs a display, or QT_QPA_PLATFORM=offscreen with --quit-after.\n";

int ConvertOnce(const std::vector<std::string>& files) {
  // The window takes a missing format file for an empty one, as it starts; named on the command
  // line it is a mistake, which "No channels selected" would hide.
  std::error_code error;
  if (!std::filesystem::is_regular_file(files[1], error) || !std::ifstream(files[1])) {
    std::fprintf(stderr, "rawlist: cannot read the format file %s\n", files[1].c_str());
    return 1;
  }
  rawlist::MainModel model;
  model.paths = {files[0], files[1], files[2]};
  model.ReloadFormat();
  bool failed = false;
  // The box's text as the window shows it, and what failed where it does not say.
  struct Watch final : vcl::Notifier {
    Watch(bool& f, const rawlist::MainModel& m) : failed(f), model(m) {}
    int Show(const vcl::Message& m) override {
      failed = true;
      const std::string& cause = model.FailureCause();
      std::fprintf(stderr, "rawlist: %s%s%s\n", m.text.c_str(), cause.empty() ? "" : ": ", cause.c_str());
      return vcl::DefaultAnswer(m.buttons);
    }
    bool& failed;
    const rawlist::MainModel& model;
  } watch(failed, model);
  vcl::InstallNotifier(&watch);
  model.Convert();
  vcl::InstallNotifier(nullptr);
  if (!failed)
    for (const std::string& line : model.ViewLines()) std::printf("%s\n", line.c_str());
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  vcl::CommandLine line(argc, argv, "rawlist", kUsage);
  vcl::UnattendedRun run;
  bool convert = false;
  std::vector<std::string> files;
  while (line.Next()) {
    if (run.Take(line)) continue;
    if (line.Is("--convert"))
      convert = true;
    else if (line.IsOption())
      line.Refuse();
    else
      files.emplace_back(line.Arg());
  }
  if (convert && (files.size() != 3 || run.QuitAfter() > 0)) line.Refuse("--convert takes BINARY FORMAT OUTPUT, and only them");
  if (!convert && !files.empty()) line.Refuse(std::string("unexpected argument ") + files[0]);
  if (convert) {
    if (const std::optional<int> end = line.End()) return *end;
    return ConvertOnce(files);
  }
  if (const std::optional<int> end = run.End(line)) return *end;
  QApplication app(argc, argv);
  QApplication::setApplicationName(rawlist::kApplicationTitle);
  vcl::ScopedQtNotifier notifier;
  run.Start(app);
  rawlist::MainForm form;
  form.show();
  return app.exec();
}
