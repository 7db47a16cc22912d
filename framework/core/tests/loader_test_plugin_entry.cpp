// What makes one copy of the loader's test plug-in its own: its names (LOADER_DRIVER_NAME,
// LOADER_PLUGIN_TAG, LOADER_TABLE) and how its entry point behaves (LOADER_CALLS_BACK,
// LOADER_NULL_DRIVER, LOADER_NO_ENTRY).
#include <string>

#include <oxadaq/OxaDriverRegistry.h>

#include "loader_test_plugin.h"

using namespace OxaDaq;
using loader_test_plugin::Log;

namespace loader_test_plugin {
const char* const kDriverName = LOADER_DRIVER_NAME;
const char* const kTag = LOADER_PLUGIN_TAG;
const char* const kTable = LOADER_TABLE;
}  // namespace loader_test_plugin

#ifndef LOADER_NO_ENTRY
extern "C" __attribute__((visibility("default"))) IOxaDaqDriver* GetOxaDaqDriver() {
  Log("GetOxaDaqDriver");
#ifdef LOADER_CALLS_BACK
  // Called while the core is still starting: what it has found so far must be there to see.
  std::string prefix;
  int found = 0;
  while (GetDriverPrefix(found, prefix)) ++found;
  Log(("sees " + std::to_string(found) + " drivers" + (FindDriver("alpha") != nullptr ? ", alpha among them" : "")).c_str());
#endif
#ifdef LOADER_NULL_DRIVER
  return nullptr;
#else
  return loader_test_plugin::Driver();
#endif
}
#else
// Something else to export, so that the library is a plug-in in all but its entry point.
extern "C" __attribute__((visibility("default"))) int LoaderNotADriver() { return 0; }
#endif
