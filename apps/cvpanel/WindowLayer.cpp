#include "WindowLayer.h"

#include <dlfcn.h>

#include <cstdio>

#include "BoardApi.h"
#include "vcl/Display.h"

namespace cvpanel {
namespace {

// A host that runs Qt already may have made its application without naming a display.
bool HostRunsQt() { return dlsym(RTLD_DEFAULT, "qVersion") != nullptr; }

ShowPanelFunction WindowLayer() {
  static const ShowPanelFunction show = [] {
    void* library = dlopen(BesideThisModule(kWindowLibrary).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      if (const char* why = dlerror()) std::fprintf(stderr, "cvpanel: %s\n", why);
      return ShowPanelFunction{nullptr};
    }
    return reinterpret_cast<ShowPanelFunction>(dlsym(library, "cvpanel_ShowPanel"));
  }();
  return show;
}

}  // namespace

bool ShowPanelWindow(ControlPanel& panel) {
  if (!vcl::HasDisplay() && !HostRunsQt()) return false;
  const ShowPanelFunction show = WindowLayer();
  return show != nullptr && show(&panel) == 0;
}

}  // namespace cvpanel
