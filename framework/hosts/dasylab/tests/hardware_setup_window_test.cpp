// The Hardware Setup window offscreen, driven through its widgets: what the host's time-base
// list shows, which controls each subsystem allows, and what OK and Cancel leave in the devices'
// shared states.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>

#include "OxaDlabMenu.h"
#include "OxaDlabUi.h"
#include "devices_in_use.h"
#include "window_driving.h"

namespace {

using namespace oxadl;

class HardwareSetupWindowTest : public DevicesInUseTest {
 protected:
  void SetUp() override {
    DevicesInUseTest::SetUp();
    ASSERT_TRUE(host->RegisterTimeBase("OxaDaq: simu://Dev0/AI", 300, "simu://127.0.0.1/Dev0", nullptr));
    ai->timeBaseId = 300;
    ai->sampleClockSource = 2;
    di->timeBaseId = 1;
  }
  template <typename W>
  static W& Find(QWidget& dialog, const char* name) {
    W* widget = dialog.findChild<W*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return *widget;
  }
};

TEST_F(HardwareSetupWindowTest, OkCopiesWhatEveryTabEditedIntoTheSharedStates) {
  WhenOpen([&](QWidget& dialog) {
    auto& devices = Find<QTabBar>(dialog, "devices");
    auto& subsystems = Find<QTabBar>(dialog, "subsystems");
    auto& hardware = Find<QRadioButton>(dialog, "hardwareClock");
    auto& software = Find<QRadioButton>(dialog, "softwareClock");
    auto& timeBases = Find<QComboBox>(dialog, "timeBases");
    auto& timeout = Find<QSpinBox>(dialog, "timeout");
    auto& frames = Find<QSpinBox>(dialog, "frames");
    auto& scanClock = Find<QComboBox>(dialog, "scanClock");
    auto& sampleClock = Find<QComboBox>(dialog, "sampleClock");
    auto& startTrigger = Find<QComboBox>(dialog, "startTrigger");
    EXPECT_EQ(dialog.windowTitle(), "Hardware Setup");
    ASSERT_EQ(devices.count(), 2);
    EXPECT_EQ(devices.tabText(1), "simu://127.0.0.1/Dev1");
    ASSERT_EQ(subsystems.count(), 6);
    EXPECT_EQ(subsystems.tabText(5), "Freq. Out");

    // Dev0's analog input on its hardware clock: its own time base selected in the host's list.
    EXPECT_TRUE(hardware.isChecked() && hardware.isEnabled());
    ASSERT_EQ(timeBases.count(), 3);
    EXPECT_EQ(timeBases.currentText(), "OxaDaq: simu://Dev0/AI");
    EXPECT_FALSE(timeBases.isEnabled());
    EXPECT_TRUE(timeout.isEnabled() && sampleClock.isEnabled());
    EXPECT_EQ(timeout.value(), 2000);
    EXPECT_EQ(frames.minimum(), 4);
    EXPECT_EQ(timeout.maximum(), 100000);
    EXPECT_EQ(sampleClock.currentText(), "Continuous");
    Picture(dialog, "hardware_setup");

    timeout.setValue(1234);
    frames.setValue(16);
    scanClock.setCurrentIndex(scanClock.findText("External"));
    startTrigger.setCurrentIndex(startTrigger.findText("Digital"));
    software.click();  // stored, then shown again for the software clock
    EXPECT_TRUE(timeBases.isEnabled());
    EXPECT_FALSE(timeout.isEnabled() || frames.isEnabled() || scanClock.isEnabled());
    EXPECT_EQ(timeout.value(), 1234);
    timeBases.setCurrentIndex(timeBases.findText("Software"));

    // Analog output of Dev0 has no state: nothing can be changed.
    subsystems.setCurrentIndex(1);
    EXPECT_FALSE(hardware.isEnabled() || software.isEnabled() || timeBases.isEnabled());

    // Dev1 opens on the subsystem last shown for it; its digital input runs on the software clock.
    devices.setCurrentIndex(1);
    EXPECT_EQ(subsystems.currentIndex(), 0);
    subsystems.setCurrentIndex(2);
    EXPECT_FALSE(hardware.isEnabled());
    EXPECT_TRUE(software.isChecked() && timeBases.isEnabled());
    EXPECT_EQ(timeBases.currentText(), "Software");
    timeBases.setCurrentIndex(timeBases.findText("Driver"));
    devices.setCurrentIndex(0);
    EXPECT_EQ(subsystems.currentIndex(), 1);
    Press(dialog, QDialogButtonBox::Ok);
  });
  EXPECT_EQ(Ui().HardwareSetup(host->MainWindow()), 1);
  EXPECT_EQ(ai->useHardwareClock, 0);
  EXPECT_EQ(ai->timeBaseId, 1u);
  EXPECT_EQ(ai->timeout, 1234);
  EXPECT_EQ(ai->numberOfFrames, 16);
  EXPECT_EQ(ai->scanClockSource, 1);
  EXPECT_EQ(ai->sampleClockSource, 2);
  EXPECT_EQ(ai->startTriggerSource, 2);
  EXPECT_EQ(di->timeBaseId, 0u);
  EXPECT_TRUE(host->Faults().empty());
}

TEST_F(HardwareSetupWindowTest, TheMenuCommandOpensItAndCancelChangesNothing) {
  bool shown = false;
  WhenOpen([&](QWidget& dialog) {
    shown = true;
    Find<QSpinBox>(dialog, "timeout").setValue(7);
    Find<QRadioButton>(dialog, "softwareClock").click();
    Find<QTabBar>(dialog, "devices").setCurrentIndex(1);
    Press(dialog, QDialogButtonBox::Cancel);
  });
  ASSERT_TRUE(host->RunMenuCommand(kHardwareSetupCommand));
  EXPECT_TRUE(shown);
  EXPECT_EQ(ai->timeout, 2000);
  EXPECT_EQ(ai->useHardwareClock, 1);
}

// A time base that is gone when the dialog opens selects nothing; OK keeps the state's id.
TEST_F(HardwareSetupWindowTest, ATimeBaseMissingFromTheListIsKept) {
  ai->useHardwareClock = 0;
  ai->timeBaseId = 777;
  WhenOpen([&](QWidget& dialog) {
    EXPECT_EQ(Find<QComboBox>(dialog, "timeBases").currentIndex(), -1);
    Press(dialog, QDialogButtonBox::Ok);
  });
  EXPECT_EQ(Ui().HardwareSetup(host->MainWindow()), 1);
  EXPECT_EQ(ai->timeBaseId, 777u);
}

}  // namespace
