// Loads the adaptor over the emulated boards as an installer and the toolbox would: the boards
// are set before the library loads (it counts them then), the server registers itself, and the
// adaptor is created by class identity.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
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

// What another host thread does to a device while one of its callbacks is in progress.
enum class OtherAct { Stop, Release, Set };

// The host's other thread: started from inside a callback, which waits a while for the act, as a
// host's callback that waits for its other thread does. A set answers meanwhile; a stop or a last
// release from that thread waits for the callback under way, so that it returns with the run
// ended.
class OtherHostThread {
 public:
  ~OtherHostThread() { Join(); }
  // `last` is the host's last reference to the device, which Release drops. True when the act
  // returned within the while: a set's while is the bound, which a set meets whatever the load.
  bool ActAndWaitAWhile(OtherAct act, toolbox::DeviceEngine& engine, com::ComPtr<ImwDevice>& last) {
    thread_ = std::thread([this, act, &engine, &last] {
      switch (act) {
        case OtherAct::Stop: EXPECT_EQ(engine.Stop(), S_OK); break;
        case OtherAct::Release: last.Reset(); break;
        case OtherAct::Set: EXPECT_EQ(engine.Set("SampleRate", com::Variant::R8(2000)), S_OK); break;
      }
      acted_ = true;
    });
    const std::chrono::steady_clock::duration aWhile =
        act == OtherAct::Set ? std::chrono::steady_clock::duration(test_support::kWaitBound)
                             : std::chrono::milliseconds(300);
    return test_support::WaitUntil([&] { return acted_.load(); }, aWhile);
  }
  // Once the callback has returned: the act returns (within the bound), and the thread is joined.
  void ExpectReturned() {
    EXPECT_TRUE(test_support::WaitUntil([&] { return acted_.load(); })) << "the other thread's act never returned";
    Join();
  }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> acted_{false};
  std::thread thread_;
};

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

  // Closes the engine as the toolbox does. Where the host let go of the engine's device, the
  // engine's buffers go back through another device of the adaptor on board 0.
  void CloseEngine(toolbox::DeviceEngine& engine, REFIID subsystem, bool released) {
    if (!released) {
      engine.Close();
      return;
    }
    toolbox::DeviceEngine spare;
    const bool input = subsystem == ImwInput::iid;
    HRESULT hr = input ? OpenInput(spare, {com::Variant::I4(0)}) : spare.DefineStandardProperties(subsystem);
    if (SUCCEEDED(hr) && !input) hr = spare.Open(adaptor.Get(), subsystem, {com::Variant::I4(0)});
    ASSERT_EQ(hr, S_OK);
    engine.UseDevice(spare.OpenedDevice());
    engine.Close();
    spare.Close();
  }

  // Whether the library comes to hold nothing of the test's devices (no object, no worker still
  // ending), as the toolbox asks before it unloads it; the test's adaptor is let go of first.
  bool LibraryLetsGo() {
    adaptor.Reset();
    using Fn = HRESULT (*)();
    const auto canUnload = reinterpret_cast<Fn>(dlsym(module_, "DllCanUnloadNow"));
    return canUnload && test_support::WaitUntil([&] { return canUnload() == S_OK; });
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
