// cvpanel: plays the control panel for the applet library: loads it by name, then INIT,
// GETCOUNT, NEWINQUIRE (printed), DBLCLK (the applet's dialog), STOP and EXIT.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <QApplication>

#include "cvpanel/cpl.h"
#include "vcl/QtHost.h"
#include "vcl/UnattendedRun.h"

namespace {

constexpr const char* kUsage =
    "usage: cvpanel [--text] [--quit-after MS]\n"
    "Plays the control panel for the Corvane applet: its entries, then the applet's dialog.\n"
    "  --text           show the boards as text instead of the dialog (no display used)\n"
    "  --quit-after MS  close the applet's dialogs after MS milliseconds (an unattended run)\n"
    "Without --text it needs a display, or QT_QPA_PLATFORM=offscreen with --quit-after.\n";

}  // namespace

int main(int argc, char** argv) {
  vcl::CommandLine line(argc, argv, "cvpanel", kUsage);
  vcl::UnattendedRun run;
  bool text = false;
  while (line.Next()) {
    if (run.Take(line)) continue;
    if (line.Is("--text"))
      text = true;
    else
      line.Refuse();
  }
  if (const std::optional<int> end = text ? line.End() : run.End(line)) return *end;
  std::unique_ptr<QApplication> app;
  if (text) {
    // No display for the applet to show its dialog on.
    vcl::ForgetDisplay();
  } else {
    app = std::make_unique<QApplication>(argc, argv);
    run.Start(*app);
  }
  // The applet lies in the lib folder beside this program's bin folder.
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::string path = (self.parent_path().parent_path() / "lib" / "libcvpanel.so").string();
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "cvpanel: %s\n", dlerror());
    return 1;
  }
  auto applet = reinterpret_cast<CPlAppletFunction>(dlsym(library, "CPlApplet"));
  if (applet == nullptr) {
    std::fprintf(stderr, "cvpanel: libcvpanel.so has no CPlApplet\n");
    return 1;
  }
  if (applet(nullptr, CPL_INIT, 0, 0) == 0) return 1;
  const intptr_t count = applet(nullptr, CPL_GETCOUNT, 0, 0);
  for (intptr_t i = 0; i < count; ++i) {
    NewCplInfo info{};
    applet(nullptr, CPL_NEWINQUIRE, i, reinterpret_cast<intptr_t>(&info));
    std::printf("%s: %s (icon %u)\n", info.name, info.info, static_cast<unsigned>(info.icon));
    std::fflush(stdout);
    applet(nullptr, CPL_DBLCLK, i, info.applet_data);
    applet(nullptr, CPL_STOP, i, info.applet_data);
  }
  applet(nullptr, CPL_EXIT, 0, 0);
  // The applet's windows may have made Qt objects that live as long as the process; the
  // library stays loaded.
  return 0;
}
