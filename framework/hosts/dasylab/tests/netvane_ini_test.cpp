// The extension with the framework's own plug-ins, the Netvane one among them, and modules of the
// test's own at the addresses oxadaqdl.ini names: a module slow to answer holds up no other.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <netvane/emulator.h>

#include "OxaDlabDeviceList.h"
#include "bound_host.h"
#include "scripted_module.h"
#include "wait_until.h"

namespace {

namespace emu = ntvn::emu;
using oxadl::DeviceList;
using oxadl::Devices;
using ntvn::test::ScriptedModule;
namespace wire = ntvn::wire;

// 127.64.<process>.<n>, at the plug-in's port.
std::string Address(int n) { return "127.64." + std::to_string(getpid() % 250 + 1) + "." + std::to_string(n); }

// A module with one 40x layer that answers its open only once `asked` holds (or after 5 s, well
// past the plug-in's time-out of 2 s).
ScriptedModule::Script SlowToOpen(std::function<bool()> asked) {
  return [asked](const wire::Header& h, std::span<const std::uint8_t>) {
    wire::Payload p;
    switch (static_cast<wire::Op>(h.op)) {
      case wire::Op::Open:
        (void)test_support::WaitUntil(asked, std::chrono::seconds(5));
        return ScriptedModule::answer({ScriptedModule::reply(h, ScriptedModule::kSession)});
      case wire::Op::Echo: {
        std::uint8_t echo[wire::kEchoSize] = {};
        wire::put16(&echo[20], 0x404);
        return ScriptedModule::answer({ScriptedModule::reply(h, 0, p.bytes(echo, sizeof echo))});
      }
      case wire::Op::Capabilities: {
        const std::string text = "DevName=Slow\nNumberSS=0";
        return ScriptedModule::answer(
            {ScriptedModule::reply(h, 0, p.i32(0).u32(std::uint32_t(text.size())).bytes(text.data(), text.size()))});
      }
      default: return ScriptedModule::answer({ScriptedModule::reply(h, 0)});
    }
  };
}

class NetvaneIniTest : public BoundHostTest {};

// One after the other, the slow module would time out waiting for the quick one to be asked.
TEST_F(NetvaneIniTest, TheModulesOfTheIniFileAreLookedUpSideBySide) {
  emu::Module quick(emu::ModuleSetup{Address(2), 6334, *emu::parse_layers("0x202")});
  ScriptedModule slow(SlowToOpen([&] { return quick.requests(emu::Function::OpenIOM) > 0; }), Address(1), 6334);
  std::ofstream(DeviceList::IniPath(), std::ios::binary)
      << "[Netvane]\niom0=ntvn://" << Address(1) << "\niom1=ntvn://" << Address(2) << "\n";
  ASSERT_EQ(FinishDlabDLL(), 1);
  host.reset();
  host = std::make_unique<dlab::Host>();
  ASSERT_EQ(SetupDlabDLL(host->MainWindow()), 1);

  const oxadl::DeviceEntry* first = Devices().FindByResource("ntvn://" + Address(1) + "/Dev0");
  const oxadl::DeviceEntry* second = Devices().FindByResource("ntvn://" + Address(2) + "/Dev0");
  ASSERT_NE(first, nullptr) << "the slow module answered in time";
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(first->name, "Slow");
  EXPECT_LT(first->listIndex, second->listIndex) << "in the order of the file";
  EXPECT_TRUE(host->MessageBoxes().empty());
}

}  // namespace
