// A COM server's tests as its clients meet it: the library loaded by path and registered as an
// installer would (its DllRegisterServer) for the whole suite, and the registration removed
// again after it. `kLibrary` is the server's path; each server has its own fixture, loaded once.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "com/com.h"

namespace test_support {

template <const char* kLibrary>
class RegisteredServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    module_ = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(module_) << dlerror();
    ASSERT_EQ(Entry<DllRegisterServerFn>("DllRegisterServer")(), S_OK);
  }
  static void TearDownTestSuite() {
    if (!module_) return;
    EXPECT_EQ(Entry<DllUnregisterServerFn>("DllUnregisterServer")(), S_OK);
    dlclose(module_);
    module_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(module_); }
  void TearDown() override { CoFreeUnusedLibraries(); }

  template <class Fn>
  static Fn Entry(const char* name) {
    auto fn = reinterpret_cast<Fn>(dlsym(module_, name));
    EXPECT_TRUE(fn) << name;
    return fn;
  }

  static inline void* module_ = nullptr;
};

}  // namespace test_support
