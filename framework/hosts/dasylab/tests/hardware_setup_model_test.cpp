// The Hardware Setup dialog's model over devices whose subsystems modules use.
#include <gtest/gtest.h>

#include "OxaDlabHardwareSetupModel.h"
#include "devices_in_use.h"

namespace {

using namespace oxadl;

class HardwareSetupModelTest : public DevicesInUseTest {
 protected:
  void SetUp() override {
    DevicesInUseTest::SetUp();
    di->useHardwareClock = 1;  // as a worksheet may hold it
  }
};

TEST_F(HardwareSetupModelTest, OneTabPerDeviceInUseAndTheControlsEachKindAllows) {
  HardwareSetupModel model(Devices());
  ASSERT_EQ(model.DeviceCount(), 2u);
  EXPECT_EQ(model.DeviceLabel(0), "simu://127.0.0.1/Dev0");
  EXPECT_EQ(model.DeviceLabel(1), "simu://127.0.0.1/Dev1");
  TimingSettings shown = model.Show();
  EXPECT_TRUE(shown.hardwareClock);
  EXPECT_EQ(shown.timeout, 2000);
  TimingEnabled on = model.Enabled(shown);
  EXPECT_TRUE(on.hardwareClock && on.softwareClock && on.timeout && on.frames && on.scanClock && on.sampleClock &&
              on.startTrigger && on.stopTrigger);
  EXPECT_FALSE(on.timeBaseList);
  shown.hardwareClock = false;
  on = model.Enabled(shown);
  EXPECT_TRUE(on.timeBaseList);
  EXPECT_FALSE(on.timeout || on.frames || on.scanClock || on.sampleClock || on.startTrigger || on.stopTrigger);

  // No state for AO on Dev0: nothing is enabled.
  shown = model.ChooseKind(1, model.Show());
  EXPECT_FALSE(model.HasState());
  on = model.Enabled(shown);
  EXPECT_FALSE(on.hardwareClock || on.softwareClock || on.timeBaseList);

  // Digital input has no hardware clock: the software clock is forced.
  shown = model.ChooseDevice(1, shown);
  EXPECT_EQ(model.Kind(), 0);
  shown = model.ChooseKind(2, shown);
  EXPECT_FALSE(shown.hardwareClock);
  on = model.Enabled(shown);
  EXPECT_FALSE(on.hardwareClock);
  EXPECT_TRUE(on.softwareClock && on.timeBaseList);
  shown.hardwareClock = true;
  EXPECT_FALSE(model.Enabled(shown).timeout);
}

TEST_F(HardwareSetupModelTest, OkWritesTheCopiesBackAndCancelLeavesTheLiveStates) {
  {
    HardwareSetupModel cancelled(Devices());
    TimingSettings shown = cancelled.Show();
    shown.timeout = 5;
    cancelled.Store(shown);
  }
  EXPECT_EQ(ai->timeout, 2000);

  HardwareSetupModel model(Devices());
  TimingSettings shown = model.Show();
  shown.timeout = 0;        // below the up-down's range
  shown.frames = 1000000;   // above it
  shown.startTriggerSource = 2;
  // Switching away and back keeps what was stored.
  shown = model.ChooseDevice(1, shown);
  shown = model.ChooseKind(2, shown);
  shown = model.ChooseDevice(0, shown);
  EXPECT_EQ(shown.timeout, 1);
  EXPECT_EQ(shown.frames, 100000);
  shown.stopTriggerSource = 2;
  model.Ok(shown);
  EXPECT_EQ(ai->timeout, 1);
  EXPECT_EQ(ai->numberOfFrames, 100000);
  EXPECT_EQ(ai->startTriggerSource, 2);
  EXPECT_EQ(ai->stopTriggerSource, 2);
  EXPECT_EQ(di->useHardwareClock, 0);  // shown once as a kind without a hardware clock
  EXPECT_EQ(ai->session, nullptr);
}

}  // namespace
