// Without the module library the plug-in hands out no driver; a later call tries again. A
// program of its own, since a library once loaded stays in the process.
#include <dlfcn.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include <oxadaq/OxaDaqDriver.h>

#include "ntvn_test_support.h"

TEST(NtvnPluginLibrary, NoDriverWithoutTheModuleLibrary) {
  setenv("OXA_NTVNLIB", "/nonexistent/libNtvnLib.so", 1);
  void* plugin = dlopen(PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(plugin, nullptr) << dlerror();
  auto entry = reinterpret_cast<OxaGetOxaDaqDriverFunction>(dlsym(plugin, OxaDaqDriverEntryPoint));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry(), nullptr);
  setenv("OXA_NTVNLIB", "/bin/sh", 1);  // loads as nothing usable
  EXPECT_EQ(entry(), nullptr);
  ntvn_test::UseBuiltLibrary();
  EXPECT_NE(entry(), nullptr);
  EXPECT_EQ(dlclose(plugin), 0);
}
