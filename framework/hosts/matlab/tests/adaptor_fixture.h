// Registers the adaptor as an installer would (loading it by path and calling its entry point),
// and removes the registration again after the suite.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "toolbox/engine.h"

namespace oxadaqm_test {

class AdaptorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    module_ = dlopen(OXADAQM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(module_) << dlerror();
    ASSERT_EQ(Entry<DllRegisterServerFn>("DllRegisterServer")(), S_OK);
  }
  static void TearDownTestSuite() {
    if (!module_) return;
    EXPECT_EQ(Entry<DllUnregisterServerFn>("DllUnregisterServer")(), S_OK);
    dlclose(module_);
    module_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(module_);
    ASSERT_EQ(toolbox::CreateAdaptor("Oxadaqm.Adaptor", adaptor), S_OK);
  }
  void TearDown() override {
    adaptor.Reset();
    CoFreeUnusedLibraries();
  }

  template <class Fn>
  static Fn Entry(const char* name) {
    auto fn = reinterpret_cast<Fn>(dlsym(module_, name));
    EXPECT_TRUE(fn) << name;
    return fn;
  }

  com::ComPtr<ImwAdaptor> adaptor;
  static inline void* module_ = nullptr;
};

}  // namespace oxadaqm_test
