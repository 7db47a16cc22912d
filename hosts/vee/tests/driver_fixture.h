// The built driver as the host holds it: loaded once per process, exports called by name.
#pragma once
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "vee/VeeRecord.h"

// The driver as the host holds it: one load per process, exports by name.
struct Driver {
  void* library = nullptr;
  template <typename F>
  F Get(const char* name) {
    void* symbol = dlsym(library, name);
    EXPECT_NE(symbol, nullptr) << name;
    return reinterpret_cast<F>(symbol);
  }
};

inline Driver& TheDriver() {
  static Driver driver = [] {
    // A multifunction board, the fastest board and a digital board.
    setenv("CORVANE_BOARDS", "0x111,0x16D,0x14B", 1);
    Driver d;
    d.library = dlopen(HPCORVANE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    return d;
  }();
  return driver;
}

using Fn0 = std::int32_t (*)();
using FnI = std::int32_t (*)(std::int32_t);
using FnV = void (*)(std::int32_t);
using FnII = void (*)(std::int32_t, std::int32_t);

class DriverTest : public ::testing::Test {
 public:
  template <typename F>
  F Get(const char* name) { return TheDriver().Get<F>(name); }

 protected:
  void SetUp() override {
    ASSERT_NE(TheDriver().library, nullptr) << dlerror();
    vee::ClearRecord();
  }
  void TearDown() override {
    for (int n = 0; n < 3; ++n)
      if (handles_[n] != -1) Get<FnV>("CloseAdapter")(handles_[n]);
  }
  std::int32_t Open(int n) { return handles_[n] = Get<FnI>("OpenAdapter")(n); }
  static std::vector<std::int32_t> Errors() {
    std::vector<std::int32_t> numbers;
    for (const auto& e : vee::RaisedErrors()) numbers.push_back(e.number);
    return numbers;
  }
  std::int32_t handles_[3] = {-1, -1, -1};
};

