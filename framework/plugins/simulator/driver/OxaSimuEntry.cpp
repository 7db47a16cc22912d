// The plug-in's entry point: the one driver object, made when the library loads.
#include "OxaSimuDriver.h"

namespace {
COxaPluginDriverHolder<COxaSimuDriver> g_driver;  // built when the library loads
}  // namespace

extern "C" __attribute__((visibility("default"))) OxaDaq::IOxaDaqDriver* GetOxaDaqDriver() { return g_driver.get(); }
