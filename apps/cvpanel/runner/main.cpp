// cvpanel: plays the control panel for the applet library: loads it by name, then INIT,
// GETCOUNT, NEWINQUIRE (printed), DBLCLK (the applet's dialog), STOP and EXIT.
//   cvpanel [--text] [--quit-after MS]
// --text shows the boards as text instead of the dialog (no display used); --quit-after closes
// the dialogs unattended after MS milliseconds.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <memory>
#include <vector>

#include <QApplication>

#include "cvpanel/cpl.h"
#include "vcl/QtHost.h"
#include "vcl/UnattendedRun.h"

int main(int argc, char** argv) {
  bool text = false;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--text") == 0)
      text = true;
    else
      rest.push_back(argv[i]);
  }
  int quitAfter = 0;
  if (!vcl::ParseQuitAfter(static_cast<int>(rest.size()), rest.data(), quitAfter)) {
    std::fprintf(stderr, "usage: cvpanel [--text] [--quit-after MS]\n");
    return 2;
  }
  std::unique_ptr<QApplication> app;
  if (text) {
    // No display for the applet to show its dialog on.
    vcl::ForgetDisplay();
  } else {
    app = std::make_unique<QApplication>(argc, argv);
    if (quitAfter > 0) vcl::CloseWindowsAfter(*app, quitAfter);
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
