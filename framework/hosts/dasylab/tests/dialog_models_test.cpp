// The device dialogs' models over the listed devices: the address check, the channel-group tree
// and what its selection allows.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "OxaDlabDialogModels.h"
#include "OxaDlabSessions.h"
#include "OxaDlabUi.h"
#include "bound_host.h"

namespace {

using oxadl::AddressModel;
using oxadl::ChannelGroupTree;
using oxadl::Devices;
using Kind = ChannelGroupTree::NodeKind;

TEST(AddressModelTest, AcceptsDottedQuadsOnly) {
  for (const char* good : {"0.0.0.0", "192.168.100.2", "255.255.255.255", "10.0.0.1"})
    EXPECT_TRUE(AddressModel::Valid(good)) << good;
  // In turn: empty, too few and too many parts, a part above 255, a leading zero, an empty part, a
  // space after and before, letters, a part of four digits, a sign, and a network suffix.
  for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1.2.3.04", "1..2.3", "1.2.3.4 ", " 1.2.3.4",
                          "a.b.c.d", "1.2.3.1000", "-1.2.3.4", "1.2.3.4/24"})
    EXPECT_FALSE(AddressModel::Valid(bad)) << bad;
  // Parse gives an optional that must be checked before use; the parts come in the order written,
  // so index 0 is 192.
  const auto parts = AddressModel::Parse("192.168.100.2");
  ASSERT_TRUE(parts);
  EXPECT_EQ((*parts)[0], 192);
  EXPECT_EQ((*parts)[3], 2);
}

// Records the message boxes shown.
class RecordingUi final : public oxadl::OxaDlabUi {
 public:
  // Nothing appears on screen: caption and text are joined into one string, and the caller gets 1
  // as the answer.
  std::int32_t MessageBox(HWND, const std::string& text, const std::string& caption, std::uint32_t) override {
    shown.push_back(caption + ": " + text);
    return 1;
  }
  std::int32_t HardwareSetup(HWND) override { return 0; }
  std::optional<std::string> ChooseChannelGroup(HWND, std::int32_t) override { return std::nullopt; }
  std::int32_t ModuleSetup(DlabModule*, std::int32_t) override { return 0; }
  void ShowErrorReport(HWND, const oxadl::ErrorReport&) override {}
  std::vector<std::string> shown;
};

class ChannelGroupTreeTest : public BoundHostTest {
 protected:
  void SetUp() override {
    BoundHostTest::SetUp();
    // The extension is given the address of a member of this fixture. TearDown therefore takes it
    // out again before the extension is finished and before the member is destroyed.
    oxadl::SetUi(&ui);
  }
  void TearDown() override {
    oxadl::SetUi(nullptr);
    BoundHostTest::TearDown();
  }
  // Gives the text of the parent node. A top node has a negative parent, which must not be used as
  // an index, and yields an empty string.
  static std::string Parent(const ChannelGroupTree& tree, int node) {
    const int parent = tree.Nodes()[static_cast<std::size_t>(node)].parent;
    return parent < 0 ? "" : tree.Nodes()[static_cast<std::size_t>(parent)].text;
  }
  RecordingUi ui;
};

TEST_F(ChannelGroupTreeTest, DriversDevicesAndGroupsOfTheKind) {
  // A tree is built for a single subsystem kind. Here kind 0 offers analog input groups; the tree
  // for kind 2 below offers digital ports and has no node for the analog group.
  ChannelGroupTree ai(Devices(), 0);
  // Find answers a negative number when no node matches, so the result is checked before it serves
  // as an index.
  const int simu = ai.Find(Kind::kDriver, "simu://");
  ASSERT_GE(simu, 0);
  EXPECT_EQ(ai.Nodes()[static_cast<std::size_t>(simu)].text, "Simulator");
  EXPECT_EQ(ai.Nodes()[static_cast<std::size_t>(ai.Find(Kind::kDriver, "corvane://"))].text, "Corvane");
  // Offered with no Netvane module listed yet, and local devices sit under their driver.
  EXPECT_EQ(ai.Nodes()[static_cast<std::size_t>(ai.Find(Kind::kDriver, "ntvn://"))].text, "Netvane");
  const int device = ai.Find(Kind::kDevice, "simu://127.0.0.1/Dev0");
  ASSERT_GE(device, 0);
  EXPECT_EQ(ai.Nodes()[static_cast<std::size_t>(device)].parent, simu);
  const oxadl::DeviceEntry* entry = Devices().FindByResource("simu://127.0.0.1/Dev0");
  EXPECT_EQ(ai.Nodes()[static_cast<std::size_t>(device)].text,
            std::string(entry->name) + " (sn #" + entry->serialNumber + ")");
  const int group = ai.Find(Kind::kGroup, "simu://127.0.0.1/Dev0/AI0:15");
  ASSERT_GE(group, 0);
  EXPECT_EQ(ai.Nodes()[static_cast<std::size_t>(group)].text, "AI 0:15");
  EXPECT_EQ(ai.Nodes()[static_cast<std::size_t>(group)].parent, device);

  ChannelGroupTree di(Devices(), 2);
  const int port = di.Find(Kind::kGroup, "simu://127.0.0.1/Dev0/DI0");
  ASSERT_GE(port, 0);
  EXPECT_EQ(di.Nodes()[static_cast<std::size_t>(port)].text, "Port 0");
  EXPECT_LT(di.Find(Kind::kGroup, "simu://127.0.0.1/Dev0/AI0:15"), 0);
}

TEST_F(ChannelGroupTreeTest, AGroupInUseCannotBeChosen) {
  // The group is already attached when the tree is built, which is what marks its node as in use.
  oxadl::SubsystemState* state = oxadl::Attach("simu://127.0.0.1/Dev0/AI0:15", 0);
  ASSERT_NE(state, nullptr);
  ChannelGroupTree tree(Devices(), 0);
  const int used = tree.Find(Kind::kGroup, "simu://127.0.0.1/Dev0/AI0:15");
  ASSERT_GE(used, 0);
  EXPECT_TRUE(tree.Nodes()[static_cast<std::size_t>(used)].inUse);
  tree.Select(used);
  EXPECT_FALSE(tree.OkEnabled());
  EXPECT_FALSE(tree.AcceptsDoubleClick(used));

  // Use is counted per device: the group of the same name on Dev1 stays free.
  const int free = tree.Find(Kind::kGroup, "simu://127.0.0.1/Dev1/AI0:15");
  ASSERT_GE(free, 0);
  tree.Select(free);
  EXPECT_TRUE(tree.OkEnabled());
  EXPECT_EQ(tree.Chosen(), "simu://127.0.0.1/Dev1/AI0:15");
  EXPECT_TRUE(tree.AcceptsDoubleClick(free));
  EXPECT_FALSE(tree.AddEnabled());

  // Anything but a free group takes the choice back.
  for (int other : {tree.Find(Kind::kDevice, "simu://127.0.0.1/Dev1"), tree.Find(Kind::kDriver, "simu://"), -1}) {
    // The free group is chosen again in each round, so there is always a choice for the next
    // selection to take back. The value -1 stands for no node selected.
    tree.Select(free);
    tree.Select(other);
    EXPECT_FALSE(tree.OkEnabled()) << other;
    EXPECT_FALSE(tree.AcceptsDoubleClick(other)) << other;
  }
  EXPECT_EQ(oxadl::Detach(state, "simu://127.0.0.1/Dev0/AI0:15"), 0);
}

TEST_F(ChannelGroupTreeTest, NetvaneModulesJoinByAddress) {
  ChannelGroupTree tree(Devices(), 0);
  // Only the Netvane driver node adds devices.
  tree.Select(tree.Find(Kind::kDriver, "simu://"));
  EXPECT_FALSE(tree.AddEnabled());
  // The address is valid, but the wrong node is selected, so the call is refused with a non-zero
  // result.
  EXPECT_NE(tree.AddDevicesAt("127.0.0.7"), 0);
  tree.Select(tree.Find(Kind::kDriver, "ntvn://"));
  ASSERT_TRUE(tree.AddEnabled());
  // Now the node is right and the address is wrong, since 700 is above 255. The next check shows
  // that neither refused call listed a device.
  EXPECT_NE(tree.AddDevicesAt("127.0.0.700"), 0);
  EXPECT_EQ(Devices().FindByResource("ntvn://127.0.0.7/Dev0"), nullptr);

  // One call does it all: it lists the devices, remembers the address, adds a host node under the
  // driver with both devices beneath it, and gives those devices their channel groups.
  ASSERT_EQ(tree.AddDevicesAt("127.0.0.7"), 0);
  EXPECT_TRUE(ui.shown.empty());
  EXPECT_EQ(AddressModel::LastAddress(), "127.0.0.7");
  const int hostNode = tree.Find(Kind::kHost, "127.0.0.7");
  ASSERT_GE(hostNode, 0);
  EXPECT_EQ(Parent(tree, hostNode), "Netvane");
  for (const char* device : {"ntvn://127.0.0.7/Dev0", "ntvn://127.0.0.7/Dev1"}) {
    const int node = tree.Find(Kind::kDevice, device);
    ASSERT_GE(node, 0) << device;
    EXPECT_EQ(tree.Nodes()[static_cast<std::size_t>(node)].parent, hostNode);
  }
  EXPECT_GE(tree.Find(Kind::kGroup, "ntvn://127.0.0.7/Dev1/AI0:7"), 0);
  std::stringstream ini;
  ini << std::ifstream(oxadl::DeviceList::IniPath()).rdbuf();
  // The test never calls WriteIni, so the file was written by adding the address. Two devices at
  // one address again make one key.
  EXPECT_EQ(ini.str(), "[Netvane]\niom0=ntvn://127.0.0.7\n");
  // A tree made afterwards shows the listed host too.
  ChannelGroupTree again(Devices(), 0);
  // This node comes from the device list, as the second tree shares nothing else with the first.
  EXPECT_GE(again.Find(Kind::kHost, "127.0.0.7"), 0);
}

}  // namespace
