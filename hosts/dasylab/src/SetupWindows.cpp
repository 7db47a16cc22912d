// The window layer is a library of its own beside the driver (Qt stays in a process once
// loaded, while the driver is loaded and unloaded with the host's worksheets); without it, or
// without a display, a form is shown and closed as cancelled.
#include "SetupWindows.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "SetupForms.h"

namespace dlcorvane {

namespace {

struct WindowLayer {
  std::int32_t (*hardware)(THardwareSetup*) = nullptr;
  std::int32_t (*counter)(TTimerSetup*) = nullptr;
  int (*message)(const vcl::Message*) = nullptr;
};

const WindowLayer& Layer() {
  static WindowLayer layer;
  static std::once_flag once;
  std::call_once(once, [] {
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&Layer), &self) == 0 || self.dli_fname == nullptr) return;
    std::string path = self.dli_fname;
    path = path.substr(0, path.find_last_of('/') + 1) + "libdlcorvane_windows.so";
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return;
    layer.hardware = reinterpret_cast<std::int32_t (*)(THardwareSetup*)>(dlsym(library, "dlcorvane_ShowHardwareSetup"));
    layer.counter = reinterpret_cast<std::int32_t (*)(TTimerSetup*)>(dlsym(library, "dlcorvane_ShowCounterSetup"));
    layer.message = reinterpret_cast<int (*)(const vcl::Message*)>(dlsym(library, "dlcorvane_ShowMessage"));
  });
  return layer;
}

}  // namespace

std::int32_t ShowHardwareSetupWindow(THardwareSetup& form) {
  if (Layer().hardware != nullptr) {
    const std::int32_t answer = Layer().hardware(&form);
    if (answer > 0) return answer;
  }
  form.FormShow();
  form.CancelClose();
  return 2;
}

std::int32_t ShowCounterSetupWindow(TTimerSetup& form) {
  if (Layer().counter != nullptr) {
    const std::int32_t answer = Layer().counter(&form);
    if (answer > 0) return answer;
  }
  return 2;
}

int ShowHostMessage(const vcl::Message& message) {
  if (Layer().message != nullptr) {
    const int answer = Layer().message(&message);
    if (answer > 0) return answer;
  }
  return vcl::CurrentNotifier().Show(message);
}

}  // namespace dlcorvane
