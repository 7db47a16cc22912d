// What every plug-in driver shares: the reservation of one device subsystem for one session,
// across every process that has the plug-in loaded. A plug-in's driver derives from
// COxaPluginDriver and says which devices are its own and which object serves each kind.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include <oxadaq/OxaDaqDriver.h>
#include <oxadaq/OxaDevice.h>
#include <oxadaq/OxaSessionImpl.h>

#include "oxaplugin/OxaPluginDevice.h"
#include "oxaplugin/OxaReservationTable.h"

// True once the plug-in's library ends while sessions still hold its subsystems: from then on no
// subsystem starts again (a thread still inside a session's call may ask for it, as a read of a
// stopped input does), so that nothing runs on into what the process's end takes down.
[[nodiscard]] bool OxaPluginEnding();

class COxaPluginDriver : public OxaDaq::IOxaDaqDriver {
 public:
  // The Corvane and simulated plug-ins keep bytes for 256 device indices, the Netvane plug-in
  // for 16 slot numbers.
  static constexpr std::int32_t kBoardDevices = 256;
  static constexpr std::int32_t kNetvaneSlots = 16;

  ~COxaPluginDriver() override;

  // The session's device must be one of this driver's own (0x80290005), its kind 0 to 5
  // (0x8029000B); then the byte of (device index, kind) is set in one atomic step (0x8029000C
  // when some session of some process holds it; 0x80290013 when the shared table was refused)
  // and the device's subsystem of that kind is handed out.
  OxaDaq::_oxaError AcquireSubsystem(OxaDaq::COxaSessionImpl* session, OxaDaq::IOxaDaqDriverSession** driverSession) override;
  // The same checks, then clears the byte whichever session of this process set it (a living
  // process elsewhere keeps its own); releasing a free byte succeeds.
  OxaDaq::_oxaError ReleaseSubsystem(OxaDaq::COxaSessionImpl* session, OxaDaq::IOxaDaqDriverSession* driverSession) override;

  [[nodiscard]] const COxaReservationTable& Reservations() const { return reservations_; }

  // Whether a session of this process holds one of the driver's subsystems.
  [[nodiscard]] bool HoldsSubsystems();
  // Stops every subsystem a session holds (worker, board transfer, engine) for good
  // (OxaPluginEnding) and leaves every object in place: a thread of that session may still be
  // inside a call.
  void StopHeldSubsystems();

 protected:
  // `tableName` names the plug-in's table (see COxaReservationTable); `devices` is the number
  // of device indices it keeps bytes for. A device whose index lies outside counts as unknown.
  COxaPluginDriver(std::string_view tableName, std::int32_t devices);

  // True for the driver's own devices only; any other pointer (another plug-in's device, one
  // made by a client) is refused before anything is touched.
  virtual bool IsOwnDevice(const OxaDaq::COxaDevice* device) = 0;
  // The object that serves `kind` (0 to 5) of one of the driver's own devices.
  virtual OxaDaq::IOxaDaqDriverSession* GetSubsystem(OxaDaq::COxaDevice* device, int kind) = 0;

  // Membership by address, for IsOwnDevice: no cast is tried on a pointer that is not ours.
  template <class Device>
  static bool IsAmong(const std::vector<std::unique_ptr<Device>>& devices, const OxaDaq::COxaDevice* device) {
    return std::any_of(devices.begin(), devices.end(), [device](const auto& own) { return own.get() == device; });
  }

 private:
  [[nodiscard]] OxaDaq::_oxaError Check(const OxaDaq::COxaSessionImpl* session);

  COxaReservationTable reservations_;
  std::mutex heldLock_;
  std::map<std::int64_t, OxaDaq::IOxaDaqDriverSession*> held_;  // by (device index, kind)
};

// A driver whose devices are COxaPluginDevice objects of one type: each device names the object
// that serves a kind.
template <class Device>
class COxaPluginDriverOf : public COxaPluginDriver {
 protected:
  using COxaPluginDriver::COxaPluginDriver;

  OxaDaq::IOxaDaqDriverSession* GetSubsystem(OxaDaq::COxaDevice* device, int kind) override {
    return static_cast<Device*>(device)->Subsystem(kind);
  }
};

// A driver whose devices are one list, made when the driver starts and kept until it goes
// (every host address sees the same list).
template <class Device>
class COxaPluginDeviceListDriver : public COxaPluginDriverOf<Device> {
 public:
  OxaDaq::COxaDevice* GetDevice(std::uint32_t /*hostAddress*/, int index) override {
    if (index < 0 || index >= static_cast<int>(devices_.size())) return nullptr;
    return devices_[static_cast<std::size_t>(index)].get();
  }
  int GetNumberOfDevices(std::uint32_t /*hostAddress*/) override { return static_cast<int>(devices_.size()); }

 protected:
  using COxaPluginDriverOf<Device>::COxaPluginDriverOf;

  bool IsOwnDevice(const OxaDaq::COxaDevice* device) override { return COxaPluginDriver::IsAmong(devices_, device); }

  std::vector<std::unique_ptr<Device>> devices_;
};

// A plug-in's one driver object, made as the library loads. It goes with the library unless a
// session of the process still holds one of its subsystems: a process may end (exit) while
// another of its threads is inside a session's call, a read waiting for its scans, and the
// objects must not go from under it. Then the held subsystems are only stopped, and the
// process's end takes the rest.
template <class Driver>
class COxaPluginDriverHolder {
 public:
  COxaPluginDriverHolder() : driver_(new Driver) {}
  ~COxaPluginDriverHolder() {
    if (driver_->HoldsSubsystems()) driver_->StopHeldSubsystems();
    else delete driver_;
  }
  COxaPluginDriverHolder(const COxaPluginDriverHolder&) = delete;
  COxaPluginDriverHolder& operator=(const COxaPluginDriverHolder&) = delete;
  [[nodiscard]] Driver* get() const { return driver_; }
  Driver* operator->() const { return driver_; }

 private:
  Driver* const driver_;
};
