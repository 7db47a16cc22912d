// What the Netvane tests share: the module library loaded as a host loads it (dlopen, every
// function by name) and emulated modules on loopback at ports the system picks, so that tests
// running side by side never meet.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "netvane/NtvnLib.h"
#include "netvane/emulator.h"
#include "wait_until.h"

namespace ntvn::test {

using test_support::WaitUntil;

struct NtvnApi {
#define NTVN_FUNCTIONS(X)                                                                                    \
  X(NvOpenIOM) X(NvCloseIOM) X(NvCmdEcho) X(NvCmdGetCapabilities) X(NvStartNvEngine) X(NvStopNvEngine)       \
  X(NvAcbCreate) X(NvAcbInitOps) X(NveSetEvent) X(NveEnable) X(NveWaitForEvent) X(NveGetEvent)               \
  X(NvAcbGetScansCopy) X(NvAcbPutScansCopy) X(NvAcbDestroy) X(NvReadAIChannel) X(NvWriteAOChannel)           \
  X(NvAdv205LoadCoeff) X(NvAdv403Read) X(NvAdv403Write) X(NvAdv403SetIo) X(NvAdv40xRead) X(NvAdv40xWrite)
#define NTVN_POINTER(name) decltype(&::name) name = nullptr;
  NTVN_FUNCTIONS(NTVN_POINTER)
#undef NTVN_POINTER
  void* library = nullptr;
  int missing = 0;

  static const NtvnApi& get() {
    static const NtvnApi api = [] {
      NtvnApi a;
      a.library = dlopen(NTVNLIB_PATH, RTLD_NOW | RTLD_LOCAL);
      if (a.library == nullptr) return a;
#define NTVN_BIND(name)                                                  \
  a.name = reinterpret_cast<decltype(&::name)>(dlsym(a.library, #name)); \
  a.missing += a.name == nullptr ? 1 : 0;
      NTVN_FUNCTIONS(NTVN_BIND)
#undef NTVN_BIND
      return a;
    }();
    return api;
  }
};

// A stand-alone module on 127.0.0.2 at a free port, with the given layers ("0x201,0x301").
inline std::unique_ptr<emu::Module> make_module(const std::string& layers, const std::string& address = "127.0.0.2") {
  return std::make_unique<emu::Module>(emu::ModuleSetup{address, 0, *emu::parse_layers(layers)});
}

class NetvaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(api().library, nullptr) << dlerror();
    ASSERT_EQ(api().missing, 0);
  }
  void TearDown() override { emu::use_manual_clock(false); }
  static const NtvnApi& api() { return NtvnApi::get(); }
  int open(const emu::Module& m, int timeout_ms = 2000) {
    return api().NvOpenIOM(m.address().c_str(), m.port(), timeout_ms, 0);
  }
};

}  // namespace ntvn::test
