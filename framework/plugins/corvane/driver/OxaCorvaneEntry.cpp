// The plug-in's entry point: the one driver object, started on the first call.
#include <memory>

#include "OxaCorvaneDriver.h"

namespace {
COxaPluginDriverHolder<OxaCorvane::COxaCorvaneDriver> g_driver;  // built when the library loads
}  // namespace

extern "C" __attribute__((visibility("default"))) OxaDaq::IOxaDaqDriver* GetOxaDaqDriver() {
  try {
    // Without the board library no driver object is handed out.
    if (!OxaCorvane::CCorvaneWinAPI::LibraryLoads()) return nullptr;
    if (g_driver->Begin(std::make_unique<OxaCorvane::CCorvaneWinAPI>()) != 0) return nullptr;
  } catch (...) {
    return nullptr;
  }
  return g_driver.get();
}
