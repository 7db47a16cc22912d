// Loads the adaptor over the emulated boards as an installer and the toolbox would: the boards
// are set before the library loads (it counts them then), the server registers itself, and the
// adaptor is created by class identity.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <corvane/corvane32.h>
#include <corvane/cv_protocol.h>
#include <corvane/emulator_control.h>

#include "CorvaneLibrary.h"
#include "toolbox/engine.h"
#include "toolbox/host_messages.h"
#include "wait_until.h"

namespace corvane_test {

// A request code as the emulator's log and fault injection take it.
constexpr int Req(cv::Request r) { return static_cast<int>(r); }

// The description of adapter n, as the test reads it through the board API.
inline CvAdapterInfo Board(DWORD n) {
  CvAdapterInfo info{};
  DWORD error = 0;
  EXPECT_TRUE(_CvGetAdapterInfo(n, &error, &info));
  return info;
}

class CorvaneTest : public ::testing::Test {
 protected:
  static void LoadWith(const char* boards) {
    cv::emu::configure_boards(boards);
    cv::emu::use_manual_clock(true);
    module_ = dlopen(CORVANE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(module_) << dlerror();
    using Fn = HRESULT (*)();
    auto reg = reinterpret_cast<Fn>(dlsym(module_, "DllRegisterServer"));
    ASSERT_TRUE(reg);
    ASSERT_EQ(reg(), S_OK);
  }
  static void Unload() {
    if (!module_) return;
    using Fn = HRESULT (*)();
    if (auto unreg = reinterpret_cast<Fn>(dlsym(module_, "DllUnregisterServer"))) {
      EXPECT_EQ(unreg(), S_OK);
    }
    dlclose(module_);
    module_ = nullptr;
    CoFreeUnusedLibraries();
  }
  static void SetUpTestSuite() { LoadWith("0x111,0x24B"); }
  static void TearDownTestSuite() { Unload(); }

  void SetUp() override {
    ASSERT_TRUE(module_);
    ASSERT_EQ(toolbox::CreateAdaptor(corvane::CLSID_CoImwAdaptor, adaptor), S_OK);
    toolbox::ClearHostMessages();
    cv::emu::clear_faults();
  }
  void TearDown() override {
    adaptor.Reset();
    cv::emu::clear_faults();
  }

  // An analog-input engine as the toolbox makes one, opened on the board.
  HRESULT OpenInput(toolbox::DeviceEngine& engine, std::vector<com::Variant> params) {
    if (HRESULT hr = engine.DefineStandardProperties(ImwInput::iid); FAILED(hr)) return hr;
    if (HRESULT hr = engine.DefineProperty("SamplesAcquiredActionCount", com::Variant::R8(1024)); FAILED(hr)) return hr;
    return engine.Open(adaptor.Get(), ImwInput::iid, std::move(params));
  }

  // Waits for a condition the worker makes true as the toolbox's thread waits: processing its
  // messages (a thread that processes none waits with test_support::WaitUntil).
  template <class F>
  static bool Eventually(F done) {
    return toolbox::ProcessMessagesUntil(done, kLongEnough);
  }
  static constexpr auto kLongEnough = test_support::kWaitBound;

  com::ComPtr<ImwAdaptor> adaptor;
  static inline void* module_ = nullptr;
};

}  // namespace corvane_test
