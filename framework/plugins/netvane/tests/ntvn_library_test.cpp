// Without the module library the plug-in hands out no driver; a later call tries again. The
// plug-in is a copy in a folder of its own, so that neither the core's own load of it nor a
// module library beside it is in the way.
#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <oxadaq/OxaDaqDriver.h>

#include "ntvn_test_support.h"

TEST(NtvnPluginLibrary, NoDriverWithoutTheModuleLibrary) {
  const char* scratch = std::getenv("TEST_SCRATCH_DIR");
  ASSERT_NE(scratch, nullptr);
  const std::filesystem::path folder = std::filesystem::path(scratch) / "alone";
  std::filesystem::create_directories(folder);
  const std::filesystem::path copy = folder / "OxaNtvnDriver.cvd";
  std::filesystem::copy_file(PLUGIN_PATH, copy, std::filesystem::copy_options::overwrite_existing);

  // The copy finds the core only once it is in the process.
  void* core = dlopen(CORE_PATH, RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(core, nullptr) << dlerror();
  setenv("OXA_NTVNLIB", "/nonexistent/libNtvnLib.so", 1);
  void* plugin = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(plugin, nullptr) << dlerror();
  auto entry = reinterpret_cast<OxaGetOxaDaqDriverFunction>(dlsym(plugin, OxaDaqDriverEntryPoint));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry(), nullptr);
  setenv("OXA_NTVNLIB", copy.c_str(), 1);  // a library, but without the module library's functions
  EXPECT_EQ(entry(), nullptr);
  ntvn_test::UseBuiltLibrary();
  EXPECT_NE(entry(), nullptr);
  EXPECT_EQ(dlclose(plugin), 0);
  EXPECT_EQ(dlclose(core), 0);
}
