// The Netvane plug-in's driver: one I/O module per IPv4 address, enumerated on its first use,
// each populated layer of it a device.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include <oxaplugin/OxaPluginDriver.h>

#include "OxaNtvnDevice.h"
#include "OxaNtvnIOModule.h"
#include "OxaNtvnLibrary.h"

class COxaNtvnDriver final : public COxaPluginDriverOf<COxaNtvnDevice> {
 public:
  COxaNtvnDriver();
  ~COxaNtvnDriver() override;

  // The module library the modules talk through; set before the first device is asked for.
  void SetLibrary(const COxaNtvnLibrary* library);

  OxaDaq::COxaDevice* GetDevice(std::uint32_t hostAddress, int index) override;
  int GetNumberOfDevices(std::uint32_t hostAddress) override;
  const char* GetName() override;

  // The module at that address once it has been enumerated; null before.
  [[nodiscard]] COxaNtvnIOModule* Module(std::uint32_t hostAddress);

 protected:
  bool IsOwnDevice(const OxaDaq::COxaDevice* device) override;

 private:
  // The module of that address, enumerated now when it is not in the map yet; null when it
  // does not answer (nothing is kept, so the next request tries again). One address is
  // enumerated once at a time, others meanwhile: a mute module holds up no other.
  COxaNtvnIOModule* EnsureModule(std::uint32_t hostAddress);

  std::mutex lock_;  // the map, the gates and the library
  const COxaNtvnLibrary* library_ = nullptr;
  std::map<std::uint32_t, std::unique_ptr<COxaNtvnIOModule>> modules_;
  std::map<std::uint32_t, std::shared_ptr<std::mutex>> gates_;  // held by an address's enumeration
};
