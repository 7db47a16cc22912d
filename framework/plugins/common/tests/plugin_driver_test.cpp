// The plug-in side of subsystem reservation, within one process; the cross-process cases run
// through the core's loader tests, with plug-ins that use this same base.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "oxaplugin/OxaPluginDriver.h"

namespace {

using namespace OxaDaq;

// Writing the index straight into the implementation lets a test pick the table slot a device maps
// to, without opening any hardware.
class CDevice : public COxaDevice {
 public:
  explicit CDevice(int32_t index) { GetImpl()->index = index; }
};

// Serves kinds 0 to 4 only, so that a kind without an object shows.
class CDriver : public COxaPluginDriver {
 public:
  explicit CDriver(const char* table) : COxaPluginDriver(table, kNetvaneSlots) {
    // Device() takes a position in this list, not a device index: Device(1) has index 3 and
    // Device(2) has index 16.
    for (int32_t index : {0, 3, 16}) devices_.push_back(std::make_unique<CDevice>(index));
  }
  COxaDevice* Device(int i) { return devices_[static_cast<size_t>(i)].get(); }

  COxaDevice* GetDevice(uint32_t, int) override { return nullptr; }
  int GetNumberOfDevices(uint32_t) override { return 0; }
  const char* GetName() override { return "Test"; }

 protected:
  bool IsOwnDevice(const COxaDevice* device) override { return IsAmong(devices_, device); }
  IOxaDaqDriverSession* GetSubsystem(COxaDevice* device, int kind) override {
    // A made-up address that is only compared, never followed. The factor 8 leaves room for kinds
    // 0 to 7, so each device and kind gives its own value: index 3 with kind 0 gives 0x1018.
    return kind == OxaSubsystemKindCO ? nullptr : reinterpret_cast<IOxaDaqDriverSession*>(0x1000 + device->GetIndex() * 8 + kind);
  }

 private:
  // Owns the devices, so the pointers from Device() hold only while the driver lives.
  std::vector<std::unique_ptr<CDevice>> devices_;
};

TEST(PluginDriver, MapsTheReservationResults) {
  CDriver driver("plugin-driver-test");
  CDevice foreign(0);
  // The steps share one driver and depend on their order: the first takes device 0, kind 0, the
  // second meets that reservation, and the two releases near the end free it for the last acquire.
  struct Step {
    bool acquire;
    COxaDevice* device;
    int kind;
    _oxaError expected;
  } steps[] = {
      {true, driver.Device(0), 0, OXADAQ_SUCCESS},
      {true, driver.Device(0), 0, OXADAQ_ERR_SUBSYSTEM_RESERVED},
      {true, driver.Device(1), 0, OXADAQ_SUCCESS},
      {true, driver.Device(0), 6, OXADAQ_ERR_INVALID_SESSION},
      {false, driver.Device(0), -1, OXADAQ_ERR_INVALID_SESSION},
      {true, &foreign, 0, OXADAQ_ERR_DEVICE_NOT_FOUND},  // same index, not the driver's
      {false, &foreign, 9, OXADAQ_ERR_DEVICE_NOT_FOUND},  // the device is checked first
      {true, nullptr, 0, OXADAQ_ERR_DEVICE_NOT_FOUND},
      {true, driver.Device(2), 0, OXADAQ_ERR_DEVICE_NOT_FOUND},  // its index lies past the table
      {true, driver.Device(0), OxaSubsystemKindCO, OXADAQ_ERR_PLUGIN},  // nothing serves it...
      {true, driver.Device(0), OxaSubsystemKindCO, OXADAQ_ERR_PLUGIN},  // ...and the byte stayed free
      {false, driver.Device(0), 0, OXADAQ_SUCCESS},
      {false, driver.Device(0), 0, OXADAQ_SUCCESS},
      {true, driver.Device(0), 0, OXADAQ_SUCCESS},
  };
  for (const Step& s : steps) {
    // A new session for each step, so that only the driver carries state from one step to the
    // next.
    COxaSessionImpl session;
    session.device = s.device;
    session.kind = s.kind;
    IOxaDaqDriverSession* subsystem = nullptr;
    // The release names no subsystem: the session's device and kind must be enough to find the
    // reservation.
    const _oxaError got = s.acquire ? driver.AcquireSubsystem(&session, &subsystem) : driver.ReleaseSubsystem(&session, nullptr);
    EXPECT_EQ(got, s.expected) << (s.acquire ? "acquire " : "release ") << s.kind;
    // Refused acquires and all releases must leave the pointer null.
    if (s.acquire && got == OXADAQ_SUCCESS)
      EXPECT_EQ(subsystem, reinterpret_cast<IOxaDaqDriverSession*>(0x1000 + s.device->GetIndex() * 8 + s.kind));
    else
      EXPECT_EQ(subsystem, nullptr);
  }
  EXPECT_FALSE(driver.Reservations().IsReserved(0, OxaSubsystemKindCO));
}

TEST(PluginDriver, RefusesMissingArguments) {
  CDriver driver("plugin-driver-args");
  COxaSessionImpl session;
  session.device = driver.Device(0);
  session.kind = 0;
  EXPECT_EQ(driver.AcquireSubsystem(&session, nullptr), OXADAQ_ERR_INVALID_PARAMETER);
  // A reservation left behind here would block the slot for a caller that never received a
  // subsystem.
  EXPECT_FALSE(driver.Reservations().IsReserved(0, 0));
  IOxaDaqDriverSession* subsystem = nullptr;
  EXPECT_EQ(driver.AcquireSubsystem(nullptr, &subsystem), OXADAQ_ERR_INVALID_SESSION);
  EXPECT_EQ(driver.ReleaseSubsystem(nullptr, nullptr), OXADAQ_ERR_INVALID_SESSION);
}

TEST(PluginDriver, ARefusedTableIsAnAccessErrorNotABusySubsystem) {
  // Something that is not a table file stands where the table belongs.
  const std::filesystem::path planted =
      std::filesystem::path(std::getenv("OXADAQ_RUNTIME_DIR")) / "oxadaq-resv-plugin-driver-refused";
  // The folder has to stand there before the driver is built and tries its table; one left by an
  // earlier run does no harm.
  std::filesystem::create_directories(planted);
  CDriver driver("plugin-driver-refused");
  COxaSessionImpl session;
  session.device = driver.Device(0);
  session.kind = 0;
  IOxaDaqDriverSession* subsystem = nullptr;
  EXPECT_EQ(driver.AcquireSubsystem(&session, &subsystem), OXADAQ_ERR_DEVICE_ACCESS);
  EXPECT_EQ(subsystem, nullptr);
  // Nothing could be reserved, so there is nothing to free and the release still succeeds.
  EXPECT_EQ(driver.ReleaseSubsystem(&session, nullptr), OXADAQ_SUCCESS);
  // A kind out of range is reported as such even when the table is refused.
  session.kind = 6;
  EXPECT_EQ(driver.AcquireSubsystem(&session, &subsystem), OXADAQ_ERR_INVALID_SESSION);
}

}  // namespace
