// The plug-in's entry point: the one driver object, handed out once the module library loads.
#include "OxaNtvnDriver.h"

namespace {
COxaPluginDriverHolder<COxaNtvnDriver> g_driver;  // built when the library loads
}  // namespace

extern "C" __attribute__((visibility("default"))) OxaDaq::IOxaDaqDriver* GetOxaDaqDriver() {
  try {
    const COxaNtvnLibrary* library = OxaNtvnLoadLibrary();
    if (library == nullptr) return nullptr;
    g_driver->SetLibrary(library);
  } catch (...) {
    return nullptr;
  }
  return g_driver.get();
}
