// The plug-in as a host loads it: dlopen, GetOxaDaqDriver by name, devices of emulated modules
// found on first use, unload.
#include <dlfcn.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <netvane/emulator.h>
#include <oxadaq/OxaDaqDriver.h>
#include <oxadaq/OxaDevice.h>

#include "ntvn_test_support.h"
#include "scripted_module.h"
#include "wait_until.h"

using namespace OxaDaq;
namespace emu = ntvn::emu;
using ntvn_test::Address;
using ntvn_test::HostAddress;

namespace {

// Loads the plug-in for each test and takes its driver through the exported entry point, as a host
// would. Emulated modules are locals of the test bodies, so they are gone before TearDown closes
// the plug-in.
class NtvnPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    ntvn_test::UseBuiltLibrary();
    // RTLD_NOW resolves every symbol here, so a missing one fails the load with dlerror's text and
    // not some later call. RTLD_LOCAL keeps the plug-in's symbols out of global lookup, which
    // leaves dlsym on this handle as the way in.
    plugin_ = dlopen(PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(plugin_, nullptr) << dlerror();
    auto entry = reinterpret_cast<OxaGetOxaDaqDriverFunction>(dlsym(plugin_, OxaDaqDriverEntryPoint));
    ASSERT_NE(entry, nullptr);
    driver_ = entry();
    ASSERT_NE(driver_, nullptr);
  }
  void TearDown() override {
    // A fatal failure in SetUp skips the test body but still runs TearDown, so the handle can be
    // null here.
    if (plugin_ != nullptr) {
      EXPECT_EQ(dlclose(plugin_), 0);
    }
  }

  // The module answers at its address only while the returned pointer lives. A layer text that
  // does not parse gives null. Each test takes numbers of its own, because the plug-in remembers
  // the modules it has found.
  static std::unique_ptr<emu::Module> Serve(int n, const char* layers) {
    auto setup = emu::parse_layers(layers);
    if (!setup) return nullptr;
    return std::make_unique<emu::Module>(emu::ModuleSetup{Address(n), 6334, *setup});
  }

  void* plugin_ = nullptr;
  // Its code lives in the plug-in, so it is usable only until dlclose.
  IOxaDaqDriver* driver_ = nullptr;
};

TEST_F(NtvnPlugin, AnUnreachableModuleHasNoDevicesUntilItAnswers) {
  EXPECT_STREQ(driver_->GetName(), "Ntvn");
  EXPECT_EQ(driver_->GetNumberOfDevices(HostAddress(1)), 0);
  EXPECT_EQ(driver_->GetDevice(HostAddress(1), 0), nullptr);

  // Served only after the lookups above came back empty: the two devices found next show that a
  // failed lookup is not remembered.
  auto module = Serve(1, "0x201,0x301");
  ASSERT_NE(module, nullptr);
  ASSERT_EQ(driver_->GetNumberOfDevices(HostAddress(1)), 2);
  const std::string prefix = "ntvn://" + Address(1) + "/Dev";
  EXPECT_EQ(driver_->GetDevice(HostAddress(1), 0)->GetResourceName(), prefix + "0");
  EXPECT_EQ(driver_->GetDevice(HostAddress(1), 1)->GetResourceName(), prefix + "1");
  EXPECT_EQ(driver_->GetDevice(HostAddress(1), 2), nullptr);
  EXPECT_EQ(driver_->GetDevice(HostAddress(1), -1), nullptr);
  // Enumeration holds the connection only for its own duration.
  EXPECT_EQ(module->connections(), 0);
  // Once known, the module is not asked again.
  const auto echoes = module->requests(emu::Function::CmdEcho);
  EXPECT_EQ(driver_->GetNumberOfDevices(HostAddress(1)), 2);
  EXPECT_EQ(module->requests(emu::Function::CmdEcho), echoes);
}

TEST_F(NtvnPlugin, TwoModulesWithSlotGapsGiveDevicesByPosition) {
  // A dash leaves a slot empty: this module fills slots 0 and 2, the next one only slot 1.
  auto a = Serve(2, "0x201,-,0x403");
  auto b = Serve(3, "-,0x302");
  ASSERT_EQ(driver_->GetNumberOfDevices(HostAddress(2)), 2);
  ASSERT_EQ(driver_->GetNumberOfDevices(HostAddress(3)), 1);

  COxaDevice* ai = driver_->GetDevice(HostAddress(2), 0);
  EXPECT_EQ(ai->GetIndex(), 0);
  EXPECT_EQ(ai->GetNumberOfAIChannels(), 25);  // the cold junction is one more
  EXPECT_EQ(ai->GetAIResolution(), 16);
  EXPECT_EQ(ai->GetMaxAIRate(), 1000);
  // Compared exactly and in this order, widest range first, each a tenth of the one before.
  const std::vector<std::pair<double, double>> ranges = {{-15, 15}, {-1.5, 1.5}, {-0.15, 0.15}, {-0.015, 0.015}};
  EXPECT_EQ(ai->GetAIRanges(), ranges);
  EXPECT_EQ(ai->GetSerialNumber(), "200");  // the address's last byte x 100 + the slot

  COxaDevice* dio = driver_->GetDevice(HostAddress(2), 1);
  EXPECT_EQ(dio->GetIndex(), 2);  // the slot, while GetDevice answers by position
  EXPECT_EQ(dio->GetResourceName(), "ntvn://" + Address(2) + "/Dev2");
  EXPECT_EQ(dio->GetNumberOfDIChannels(), 6);
  EXPECT_EQ(dio->GetNumberOfDOChannels(), 6);
  EXPECT_EQ(dio->GetMaxDIRate(), 0);
  EXPECT_EQ(dio->GetMaxDORate(), 0);

  COxaDevice* ao = driver_->GetDevice(HostAddress(3), 0);
  EXPECT_EQ(ao->GetIndex(), 1);
  EXPECT_EQ(ao->GetNumberOfAOChannels(), 8);
  EXPECT_EQ(ao->GetMaxAORate(), 20000);
  EXPECT_EQ(ao->GetAOResolution(), 16);
  EXPECT_EQ(ao->GetNumberOfAIChannels(), 0);
}

TEST_F(NtvnPlugin, ALongCapabilityTextIsCollectedFromAllItsPieces) {
  auto module = Serve(4, "0x202");
  std::string text = "DevName=Long\r\nNumberSS=1\r\nSS0.Type=AI\r\nSS0.Chnls=3\r\n";
  while (text.size() < 1500) text += "Filler=" + std::string(40, 'x') + "\n";
  // The text starts with 52 characters and grows by 48 a line, so filling stops at 52 + 31 x 48 =
  // 1540, where this entry begins. It has no line end, while the lines before it end in \r\n or
  // \n, so the lookup has to cope with all three.
  text += "Serial=tail";  // in the third piece
  // Has to come before the first lookup, since a module already found is not asked again.
  ASSERT_TRUE(module->set_capabilities(0, text));
  ASSERT_EQ(driver_->GetNumberOfDevices(HostAddress(4)), 1);
  COxaDevice* device = driver_->GetDevice(HostAddress(4), 0);
  EXPECT_EQ(device->GetDeviceName(), "Long");
  EXPECT_EQ(device->GetSerialNumber(), "tail");
  // The text says 3 channels; the cold junction makes it 4.
  EXPECT_EQ(device->GetNumberOfAIChannels(), 4);
}

TEST_F(NtvnPlugin, AMuteModuleOrAFailedEchoIsTriedAgainLater) {
  auto module = Serve(5, "0x301");
  // Only one echo fails, so the first lookup finds nothing and the second succeeds.
  module->inject_fault(emu::Function::CmdEcho, -6, 1);
  EXPECT_EQ(driver_->GetNumberOfDevices(HostAddress(5)), 0);
  EXPECT_EQ(module->connections(), 0);  // the failed enumeration closed what it opened
  EXPECT_EQ(driver_->GetNumberOfDevices(HostAddress(5)), 1);
}

TEST_F(NtvnPlugin, AFailingCapabilityReadEndsThatLayersTextButKeepsTheDevice) {
  auto module = Serve(6, "0x201");
  module->inject_fault(emu::Function::CmdGetCapabilities, -6, 1);
  ASSERT_EQ(driver_->GetNumberOfDevices(HostAddress(6)), 1);
  COxaDevice* device = driver_->GetDevice(HostAddress(6), 0);
  EXPECT_EQ(device->GetDeviceName(), "");
  EXPECT_EQ(device->GetResourceName(), "ntvn://" + Address(6) + "/Dev0");
  // One request in all: the failed read is neither repeated nor followed by a request for a
  // further piece. The resource name needs only the address and slot, so it survives the empty
  // text.
  EXPECT_EQ(module->requests(emu::Function::CmdGetCapabilities), 1u);
}

// A module slow to answer holds up no other: modules of two addresses are looked up side by side.
// The slow one answers its open only once the other has been asked (or gives up after 5 s, well
// past the plug-in's time-out), so asked one after the other, it would time out.
TEST_F(NtvnPlugin, ASlowModuleHoldsUpNoOtherAddress) {
  using ntvn::test::ScriptedModule;
  using Op = ntvn::wire::Op;
  auto quick = Serve(7, "0x202");
  ASSERT_NE(quick, nullptr);
  // The handler refers to the quick module, which is therefore declared first and destroyed last.
  ScriptedModule slow(
      [&](const ntvn::wire::Header& h, std::span<const std::uint8_t>) {
        ntvn::wire::Payload p;
        switch (static_cast<Op>(h.op)) {
          case Op::Open:
            (void)test_support::WaitUntil([&] { return quick->requests(emu::Function::OpenIOM) != 0; },
                                          std::chrono::seconds(5));
            return ScriptedModule::answer({ScriptedModule::reply(h, ScriptedModule::kSession)});
          case Op::Echo: {
            std::uint8_t echo[ntvn::wire::kEchoSize] = {};
            // The only layer id in an otherwise zero echo, hence the single device expected below.
            ntvn::wire::put16(&echo[20], 0x404);
            return ScriptedModule::answer({ScriptedModule::reply(h, 0, p.bytes(echo, sizeof echo))});
          }
          case Op::Capabilities: {
            const std::string text = "DevName=Slow\nNumberSS=0";
            return ScriptedModule::answer({ScriptedModule::reply(h, 0, p.i32(0).u32(std::uint32_t(text.size())).bytes(text.data(), text.size()))});
          }
          // Whatever else the plug-in sends gets a plain reply, so the lookup can run to its end.
          default: return ScriptedModule::answer({ScriptedModule::reply(h, 0)});
        }
      },
      Address(8), 6334);
  // Needs a thread of its own: this lookup is held at its open until the quick module is asked,
  // which the test's thread does below.
  auto slowLookup = std::async(std::launch::async, [&] { return driver_->GetNumberOfDevices(HostAddress(8)); });
  // Without this wait the quick lookup could finish before the slow one had begun, and the test
  // would prove nothing.
  ASSERT_TRUE(test_support::WaitUntil([&] { return slow.requests() > 0; }));
  EXPECT_EQ(driver_->GetNumberOfDevices(HostAddress(7)), 1) << "asked while the slow module is still being asked";
  EXPECT_EQ(slowLookup.get(), 1) << "and the slow module answered in time";
  EXPECT_EQ(driver_->GetDevice(HostAddress(8), 0)->GetDeviceName(), "Slow");
}

}  // namespace
