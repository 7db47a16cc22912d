// The device list over the framework's simulated and Corvane devices (and a stand-in Netvane
// driver whose every address has two devices), with the extension bound by the host in-process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "OxaDlabDeviceList.h"
#include "bound_host.h"

namespace {

namespace fs = std::filesystem;
using oxadl::DeviceList;
using oxadl::Devices;

// Binary mode keeps line ends and null bytes as they are on disk, so tests can compare the whole
// file byte for byte. A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Walks the list by index, so comparing the result checks the order of the devices as well as
// which ones are listed.
std::vector<std::string> Resources() {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < Devices().Count(); ++i) out.push_back(Devices().At(i)->resource);
  return out;
}

class DeviceListTest : public BoundHostTest {
 protected:
  // Stands for closing and reopening the host program. The extension is finished while its old
  // host still exists, then bound to a new one. Unlike SetUp and TearDown it leaves the INI file
  // alone, so the new list is built from what the test left there. The new host also starts with
  // no recorded message boxes.
  void Restart() {
    ASSERT_EQ(FinishDlabDLL(), 1);
    host.reset();
    host = std::make_unique<dlab::Host>();
    ASSERT_EQ(SetupDlabDLL(host->MainWindow()), 1);
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before a
  // following Restart reads it.
  void WriteIni(const std::string& text) { std::ofstream(DeviceList::IniPath(), std::ios::binary) << text; }
};

// In the order the framework gives its drivers.
const std::vector<std::string> kLocalDevices = {"corvane://127.0.0.1/Dev0", "corvane://127.0.0.1/Dev1",
                                                "simu://127.0.0.1/Dev0", "simu://127.0.0.1/Dev1",
                                                "simu://127.0.0.1/Dev2"};

std::vector<std::string> Local() {
  // Without Corvane boards the list holds the simulated devices only.
  const char* boards = std::getenv("CORVANE_BOARDS");
  // Only a variable that is set but empty means no boards; an unset one keeps the full list.
  // Skipping the first two entries drops both Corvane devices and leaves the three simulated ones.
  if (boards != nullptr && boards[0] == '\0') return {kLocalDevices.begin() + 2, kLocalDevices.end()};
  return kLocalDevices;
}

TEST_F(DeviceListTest, HoldsTheDevicesOfEveryDriverButNetvane) {
  EXPECT_EQ(Resources(), Local());
  const oxadl::DeviceEntry* simu = Devices().FindByResource("simu://127.0.0.1/Dev0");
  ASSERT_NE(simu, nullptr);
  EXPECT_STREQ(simu->name, "Simu-Multi16-12");
  EXPECT_EQ(simu->numberOfAIChannels, 16);
  EXPECT_EQ(simu->numberOfAOChannels, 2);
  EXPECT_EQ(simu->numberOfDIChannels, 1);
  EXPECT_EQ(simu->numberOfDOChannels, 1);
  EXPECT_EQ(simu->numberOfCIChannels, 3);
  EXPECT_EQ(simu->numberOfCOChannels, 3);
  const std::size_t last = Devices().Count() - 1;
  // Dev2 of the simulator is the last entry with or without Corvane boards: index 4 of five
  // devices, or index 2 of three.
  EXPECT_EQ(Devices().FindByDevice("simu://127.0.0.1", 2), Devices().At(last));
  EXPECT_EQ(Devices().At(last)->listIndex, static_cast<std::int32_t>(last));
  // The count is one past the last valid index, and At answers it with null.
  EXPECT_EQ(Devices().At(Devices().Count()), nullptr);
  if (Local().size() == kLocalDevices.size()) {
    const oxadl::DeviceEntry* board = Devices().FindByResource("corvane://127.0.0.1/Dev0");
    ASSERT_NE(board, nullptr);
    EXPECT_GT(std::strlen(board->name), 0u);
    EXPECT_GT(std::strlen(board->serialNumber), 0u);
    EXPECT_GT(board->numberOfAIChannels, 0);
  }
  EXPECT_TRUE(host->MessageBoxes().empty());
  // No Netvane host to remember: no file is made.
  Devices().WriteIni();
  EXPECT_FALSE(fs::exists(DeviceList::IniPath()));
}

TEST_F(DeviceListTest, NetvaneAddressesSurviveARestartThroughTheIniFile) {
  ASSERT_EQ(Devices().AddDevices("ntvn://127.0.0.2"), 0);
  ASSERT_EQ(Devices().AddDevices("ntvn://127.0.0.3"), 0);
  Devices().WriteIni();
  // Two devices at each address, one key for each.
  const std::string written = ReadFile(DeviceList::IniPath());
  // Keys are numbered by address and not by entry: four listed devices give only iom0 and iom1.
  EXPECT_EQ(written, "[Netvane]\niom0=ntvn://127.0.0.2\niom1=ntvn://127.0.0.3\n");
  Restart();
  // Devices read from the file come after the local ones, in key order and then in device order.
  std::vector<std::string> expected = Local();
  for (const char* device : {"ntvn://127.0.0.2/Dev0", "ntvn://127.0.0.2/Dev1", "ntvn://127.0.0.3/Dev0",
                             "ntvn://127.0.0.3/Dev1"})
    expected.push_back(device);
  EXPECT_EQ(Resources(), expected);
  // The device's name is cut to its field, and terminated.
  EXPECT_STREQ(Devices().FindByDevice("ntvn://127.0.0.3", 1)->name,
               "Stand-in Netvane driver of the DASYLab extension tests, found a");
  EXPECT_TRUE(host->MessageBoxes().empty());
}

TEST_F(DeviceListTest, IniReadingStopsAtTheFirstMissingKeyAndKeepsOtherLines) {
  WriteIni("; written by hand\n[Other]\nkeep=1\n[Netvane]\niom0=ntvn://127.0.0.4\niom2=ntvn://127.0.0.5\n");
  Restart();
  ASSERT_EQ(Devices().Count(), Local().size() + 2);
  EXPECT_NE(Devices().FindByResource("ntvn://127.0.0.4/Dev1"), nullptr);
  EXPECT_EQ(Devices().FindByResource("ntvn://127.0.0.5/Dev0"), nullptr);
  // Writing sets the keys of the hosts listed and leaves every other line, and later keys, alone.
  Devices().WriteIni();
  EXPECT_EQ(ReadFile(DeviceList::IniPath()),
            "; written by hand\n[Other]\nkeep=1\n[Netvane]\niom0=ntvn://127.0.0.4\niom2=ntvn://127.0.0.5\n");
}

TEST_F(DeviceListTest, ADamagedIniFileIsRefusedWithAClearMessageAndNotOverwritten) {
  // In turn: null bytes after valid text, a section header that is not closed, a key before any
  // section, a line of 5000 characters, and a value of 70 KB.
  const std::vector<std::string> damaged = {
      "[Netvane]\niom0=ntvn://127.0.0.2\n" + std::string(3, '\0'),
      "[Netvane\niom0=ntvn://127.0.0.2\n",
      "iom0=ntvn://127.0.0.2\n",
      "[Netvane]\n" + std::string(5000, 'x') + "\n",
      "[Netvane]\niom0=" + std::string(70 * 1024, 'a') + "\n",
  };
  for (const std::string& text : damaged) {
    WriteIni(text);
    Restart();
    EXPECT_EQ(Resources(), Local());
    // Each Restart makes a new host, so the boxes do not add up over the loop: one start with a
    // damaged file shows exactly one.
    ASSERT_EQ(host->MessageBoxes().size(), 1u);
    const dlab::MessageBoxShown& shown = host->MessageBoxes()[0];
    EXPECT_NE(shown.text.find("oxadaqdl.ini is damaged"), std::string::npos) << shown.text;
    EXPECT_EQ(shown.caption, "OxaDaq");
    EXPECT_EQ(shown.type, DLAB_MB_OK | DLAB_MB_ICONERROR);
    EXPECT_EQ(shown.owner, nullptr);
    // A Netvane host must be listed here, because without one WriteIni has nothing to store and an
    // unchanged file would prove nothing.
    ASSERT_EQ(Devices().AddDevices("ntvn://127.0.0.9"), 0);
    Devices().WriteIni();
    EXPECT_EQ(ReadFile(DeviceList::IniPath()), text);
  }
}

TEST_F(DeviceListTest, AHundredEntriesAreTheMostAndTheNextIsRefusedWithAMessage) {
  while (Devices().Count() + 3 <= oxadl::kMaxDevices) ASSERT_EQ(Devices().AddDevices("simu://"), 0);
  // Each call adds the three simulated devices again, duplicates included. From five local devices
  // the count goes 5, 8 and so on to 98; from three it goes 3, 6 and so on to 99. Records are
  // cleared so that the single box expected below can only come from the next call.
  host->ClearRecords();
  EXPECT_EQ(Devices().AddDevices("simu://"), DeviceList::kErrorNoRoom);
  // The refused call still keeps the devices that fitted: two more from 98, or one more from 99.
  // However many are left over, one box is shown.
  EXPECT_EQ(Devices().Count(), oxadl::kMaxDevices);
  ASSERT_EQ(host->MessageBoxes().size(), 1u);
  EXPECT_EQ(host->MessageBoxes()[0].text, "Not enough memory to add device simu://");
  EXPECT_EQ(host->MessageBoxes()[0].caption, "OxaDaq");
  EXPECT_EQ(Devices().At(99)->listIndex, 99);
}

TEST_F(DeviceListTest, ResourcesThatNameNoDeviceAddNothing) {
  host->ClearRecords();
  // Text that cannot be parsed is reported in a box, yet the call returns 0. A well-formed
  // resource with an unknown driver returns an error code instead.
  EXPECT_EQ(Devices().AddDevices("no resource"), 0);
  ASSERT_EQ(host->MessageBoxes().size(), 1u);
  // Finding the text at position 0 makes this a prefix test, so the parser's own wording after it
  // is free to change.
  EXPECT_EQ(host->MessageBoxes()[0].text.rfind("Error while parsing resource: ", 0), 0u);
  EXPECT_EQ(Devices().AddDevices("nodriver://"), static_cast<std::int32_t>(0x8029000Au));
  EXPECT_EQ(Resources(), Local());
}

TEST_F(DeviceListTest, StatesAndWorkingCopies) {
  oxadl::DeviceEntry* entry = Devices().At(1);
  ASSERT_NE(entry, nullptr);
  EXPECT_FALSE(DeviceList::HasState(*entry));
  EXPECT_EQ(Devices().EntriesWithState(), 0u);
  // The list keeps plain pointers to these local objects, so both must be taken out again before
  // the test body ends.
  oxadl::SubsystemState ai, di;
  ai.owner = di.owner = entry;
  ai.blockSize = 512;
  // Any non-null pointer will do: it lets the null in the copy show that the buffer is not carried
  // over.
  ai.dataBuffer = &ai;
  DeviceList::SetState(*entry, 0, &ai);
  DeviceList::SetState(*entry, 2, &di);
  DeviceList::SetState(*entry, 6, &di);   // no such kind: nothing changes
  DeviceList::SetState(*entry, -1, &di);
  EXPECT_EQ(DeviceList::State(*entry, 0), &ai);
  EXPECT_EQ(DeviceList::State(*entry, 6), nullptr);
  // Counts entries and not states: kinds 0 and 2 are both set, but on one device.
  EXPECT_EQ(Devices().EntriesWithState(), 1u);

  // The copy holds states of its own, so edits stay there until CopyBack. The live blockSize
  // remains 512 until then and becomes 1024 after it.
  auto copy = DeviceList::Copy(*entry);
  ASSERT_NE(copy->entry.states[0], nullptr);
  EXPECT_NE(copy->entry.states[0], &ai);
  EXPECT_EQ(copy->entry.states[0]->dataBuffer, nullptr);
  EXPECT_EQ(copy->entry.states[1], nullptr);
  copy->entry.states[0]->blockSize = 1024;
  copy->entry.states[0]->timeout = 5000;
  copy->entry.states[0]->channelsAttached = 7;  // not a setting: not copied back
  copy->entry.lastShownSubsystem = 2;
  EXPECT_EQ(ai.blockSize, 512);
  ASSERT_TRUE(Devices().CopyBack(*copy));
  EXPECT_EQ(ai.blockSize, 1024);
  EXPECT_EQ(ai.timeout, 5000);
  EXPECT_EQ(ai.channelsAttached, 0);
  EXPECT_EQ(entry->lastShownSubsystem, 2);
  // The copy's resource decides which entry it goes back to, so one that no listed device bears is
  // refused.
  std::snprintf(copy->entry.resource, sizeof copy->entry.resource, "simu://127.0.0.1/Dev9");
  EXPECT_FALSE(Devices().CopyBack(*copy));
  DeviceList::SetState(*entry, 0, nullptr);
  DeviceList::SetState(*entry, 2, nullptr);
}

// With a module's device in use, Hardware Setup goes to the dialog and Measurement Setup to the
// host's time-base dialog.
TEST_F(DeviceListTest, MenuCommandsOpenTheirDialogsWhenADeviceIsInUse) {
  oxadl::SubsystemState state;
  DeviceList::SetState(*Devices().At(0), 1, &state);
  host->ClearRecords();
  ASSERT_TRUE(host->RunMenuCommand(4991));
  ASSERT_TRUE(host->RunMenuCommand(4990));
  EXPECT_TRUE(host->MessageBoxes().empty());
  EXPECT_EQ(host->ServiceCalls(), std::vector<std::string>{"TimeBaseDialog(1)"});
  // The state is a local object and the list outlives it, so the entry must let go of it here.
  DeviceList::SetState(*Devices().At(0), 1, nullptr);
}

}  // namespace
