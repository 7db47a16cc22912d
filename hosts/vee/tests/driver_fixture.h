// The built driver as the host holds it: loaded once per process, exports called by name.
#pragma once
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <type_traits>
#include <vector>

#include "corvane/emulator_control.h"
#include "vee/VeeRecord.h"

// An integer array (or, with doubles, a real array) as the host passes it.
template <typename T>
struct HostValues {
  std::vector<T> values;
  std::int32_t size;
  VeeContainer c{};
  explicit HostValues(std::vector<T> v, std::uint16_t type = std::is_same_v<T, double> ? kVeeReal : kVeeInteger)
      : values(std::move(v)), size(std::int32_t(values.size())) {
    c.type = type;
    c.dimensions = 1;
    c.sizes = &size;
    c.data = values.data();
  }
  HostValues(const HostValues&) = delete;
};
using HostArray = HostValues<std::int32_t>;
using HostReals = HostValues<double>;

// The boards of the test program: by default a multifunction board, the fastest board and a
// digital board.
#ifndef HPCORVANE_TEST_BOARDS
#define HPCORVANE_TEST_BOARDS "0x111,0x16D,0x14B"
#endif

// An export as the host calls it: from a call site of its own, which an unwinding veeRaiseError
// (the services' Unwind mode, VEE_RAISE=unwind) comes back to.
template <typename F>
struct HostCall;
template <typename R, typename... Params>
struct HostCall<R (*)(Params...)> {
  R (*exported)(Params...) = nullptr;
  R operator()(Params... args) const { return vee::CallExport(exported, args...); }
};

// The driver as the host holds it: one load per process, exports by name.
struct Driver {
  void* library = nullptr;
  template <typename F>
  HostCall<F> Get(const char* name) {
    void* symbol = dlsym(library, name);
    EXPECT_NE(symbol, nullptr) << name;
    return {reinterpret_cast<F>(symbol)};
  }
};

inline Driver& TheDriver() {
  static Driver driver = [] {
    setenv("CORVANE_BOARDS", HPCORVANE_TEST_BOARDS, 1);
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
  HostCall<F> Get(const char* name) { return TheDriver().Get<F>(name); }

 protected:
  void SetUp() override {
    ASSERT_NE(TheDriver().library, nullptr) << dlerror();
    vee::ClearRecord();
  }
  void TearDown() override {
    for (int n = 0; n < kOpened; ++n)
      if (handles_[n] != -1) Get<FnV>("CloseAdapter")(handles_[n]);
  }
  std::int32_t Open(int n) { return handles_[n] = Get<FnI>("OpenAdapter")(n); }
  // The request log's entries of `code`, oldest first.
  static std::vector<cv::emu::LoggedRequest> Logged(int code) {
    std::vector<cv::emu::LoggedRequest> found;
    for (const auto& entry : cv::emu::request_log())
      if (entry.code == code) found.push_back(entry);
    return found;
  }
  static std::vector<std::int32_t> Errors() {
    std::vector<std::int32_t> numbers;
    for (const auto& e : vee::RaisedErrors()) numbers.push_back(e.number);
    return numbers;
  }
  static constexpr int kOpened = 3;
  std::int32_t handles_[kOpened] = {-1, -1, -1};
};

// The boards on the emulator's manual clock: time moves only when a test advances it.
class ManualClockTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    cv::emu::use_manual_clock(true);
  }
  void TearDown() override {
    DriverTest::TearDown();
    cv::emu::use_manual_clock(false);
  }
};
