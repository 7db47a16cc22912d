// Registers the sample server as an installer would (loading it by path and calling its
// entry point), and removes it again after each test.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "com/com.h"
#include "registry/registry.h"
#include "sample_interfaces.h"

namespace sample {

// Every key and value under the classes root, one line each, for before/after comparisons.
inline std::string DumpClassesRoot() { return corvane::registry::DumpTree(corvane::registry::Root::ClassesRoot); }

inline std::string ReadClassesRoot(const std::string& path, const std::string& name = "") {
  std::string text;
  if (corvane::registry::ReadString(corvane::registry::Root::ClassesRoot, path, name, text) !=
      corvane::registry::Status::Ok)
    return "<missing>";
  return text;
}

class ServerTest : public ::testing::Test {
 protected:
  // Registered once per suite (each registry write reaches the disk, so this is the slow part).
  static void SetUpTestSuite() {
    host_ = dlopen(SAMPLE_SERVER_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(host_) << dlerror();
    auto registerServer = reinterpret_cast<DllRegisterServerFn>(dlsym(host_, "DllRegisterServer"));
    ASSERT_TRUE(registerServer);
    ASSERT_EQ(registerServer(), S_OK);
  }
  static void TearDownTestSuite() {
    if (!host_) return;
    auto unregisterServer = reinterpret_cast<DllUnregisterServerFn>(dlsym(host_, "DllUnregisterServer"));
    EXPECT_EQ(unregisterServer(), S_OK);
    dlclose(host_);
    host_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(host_); }
  void TearDown() override { CoFreeUnusedLibraries(); }

  static com::ComPtr<ISample> Create() {
    com::ComPtr<ISample> s;
    EXPECT_EQ(CoCreateInstance(CLSID_Sample, nullptr, CLSCTX_INPROC_SERVER, ISample::iid, s.PutVoid()), S_OK);
    return s;
  }

  static inline void* host_ = nullptr;
};

}  // namespace sample
