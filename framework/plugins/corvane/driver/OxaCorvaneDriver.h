// The Corvane plug-in's driver: one device per board the board driver reports.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <oxacorvane/CCorvaneAPI.h>
#include <oxadaq/OxaDevice.h>
#include <oxaplugin/OxaPluginDriver.h>

#include "OxaCorvaneDevice.h"

namespace OxaCorvane {

class COxaCorvaneDriver final : public COxaPluginDeviceListDriver<COxaCorvaneDevice> {
 public:
  COxaCorvaneDriver();
  ~COxaCorvaneDriver() override;

  // Opens the board driver and builds the devices, once: later calls answer the first result.
  // 0, or OXADAQ_ERR_DEVICE_NOT_FOUND (no devices are kept then).
  [[nodiscard]] int Begin(std::unique_ptr<CCorvaneAPI> api);

  const char* GetName() override;

 private:
  std::mutex beginLock_;
  bool begun_ = false;
  int beginResult_ = 0;
  std::unique_ptr<CCorvaneAPI> api_;
  HANDLE driverHandle_ = nullptr;
  DWORD adapterCount_ = 0;
};

}  // namespace OxaCorvane
