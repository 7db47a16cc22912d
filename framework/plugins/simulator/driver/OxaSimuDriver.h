// The simulated plug-in's driver: the three built-in devices, made when the library loads.
#pragma once

#include <oxaplugin/OxaPluginDriver.h>

#include "OxaSimuDevice.h"

class COxaSimuDriver final : public COxaPluginDeviceListDriver<COxaSimuDevice> {
 public:
  COxaSimuDriver();
  ~COxaSimuDriver() override;

  const char* GetName() override;
};
