/*
 * Builds the simulated boards from a constant table and exports the driver that owns them. Loading
 * the library constructs g_driver, whose constructor makes one device for each table row. A device
 * copies its row into its record, turns the loopback pairs into lookup arrays and attaches its
 * subsystems, which later ask it which output an input echoes.
 */
#include "OxaSimuDevice.h"

#include <cmath>

using namespace OxaDaq;

namespace {

// The lists of six hold one entry per subsystem kind. In the loopback lists {1, 1} makes input 1
// echo output 1, while a pair of -1 fills an unused place.
constexpr COxaSimuDeviceRow kDevices[] = {
    {"Simu-Multi16-12", "simu://Dev0", "10290",
     {16, 2, 1, 1, 3, 3}, {500000, 500000, 0, 0, 0, 0}, {12, 12, 16, 16, 16, 16},
     2, false, {{0, 0}, {-1, -1}}, {{1, 1}}},
    {"Simu-MultiSim64-18", "simu://Dev1", "10291",
     {64, 2, 1, 1, 3, 3}, {500000, 500000, 0, 0, 0, 0}, {18, 16, 16, 16, 16, 16},
     10, true, {{0, 0}, {-1, -1}}, {{1, 1}}},
    {"Simu-Digital64", "simu://Dev2", "2222211",
     {0, 0, 8, 8, 3, 3}, {0, 0, 500000, 500000, 0, 0}, {0, 0, 16, 16, 24, 24},
     0, false, {{0, 0}, {1, 1}}, {{-1, -1}}},
};
constexpr int kDeviceCount = static_cast<int>(std::size(kDevices));

}  // namespace

COxaSimuDevice::COxaSimuDevice(const COxaSimuDeviceRow& row, std::int32_t index) {
  COxaDeviceImpl& record = *GetImpl();
  record.deviceName = row.deviceName;
  record.resourceName = row.resourceName;
  record.serialNumber = row.serialNumber;
  record.index = index;
  for (int kind = 0; kind < OxaSubsystemKindCount; ++kind) {
    record.numberOfChannels[kind] = row.channels[kind];
    record.maxRate[kind] = row.maxRate[kind];
    record.resolution[kind] = row.resolution[kind];
  }
  // Base 2 gives gains 1, 2, 4 and 8, so the limits are 10, 5, 2.5 and 1.25 either way; base 10
  // ends at gain 1000 and 0.01. Base 0 has to be skipped, since its higher powers are zero and
  // would become divisors.
  if (row.rangeBase != 0) {
    for (int i = 0; i < 4; ++i) {
      const double gain = std::pow(static_cast<double>(row.rangeBase), i);
      record.aiRanges.emplace_back(-10.0 / gain, 10.0 / gain);
      record.aiGains.push_back(gain);
    }
  }
  record.aiSimultaneous = row.aiSimultaneous;
  record.aoSimultaneous = false;
  digitalLoop_.fill(-1);
  analogLoop_.fill(-1);
  for (const auto& pair : row.digitalLoop)
    if (pair[0] >= 0) digitalLoop_[static_cast<std::size_t>(pair[0])] = pair[1];
  for (const auto& pair : row.analogLoop)
    if (pair[0] >= 0) analogLoop_[static_cast<std::size_t>(pair[0])] = pair[1];
  ai_.Attach(this, row.resolution[OxaSubsystemKindAI]);
  ao_.Attach(this, row.resolution[OxaSubsystemKindAO]);
  di_.Attach(this, row.resolution[OxaSubsystemKindDI]);
  do_.Attach(this, row.resolution[OxaSubsystemKindDO]);
  ci_.Attach(this, row.resolution[OxaSubsystemKindCI]);
  co_.Attach(this, row.resolution[OxaSubsystemKindCO]);
  SetSubsystems({&ai_, &ao_, &di_, &do_, &ci_, &co_});
}

COxaSimuDevice::~COxaSimuDevice() = default;

std::int32_t COxaSimuDevice::DigitalLoopback(std::int32_t port) const {
  return port >= 0 && port < kSimuLoopbackEntries ? digitalLoop_[static_cast<std::size_t>(port)] : -1;
}

std::int32_t COxaSimuDevice::AnalogLoopback(std::int32_t channel) const {
  return channel >= 0 && channel < kSimuLoopbackEntries ? analogLoop_[static_cast<std::size_t>(channel)] : -1;
}

COxaSimuDriver::COxaSimuDriver() : COxaPluginDeviceListDriver("simu", kBoardDevices) {
  // Subsystems keep their device's address, so each device is allocated on its own: growth of the
  // vector moves only the pointers.
  for (int i = 0; i < kDeviceCount; ++i) devices_.push_back(std::make_unique<COxaSimuDevice>(kDevices[i], i));
}

COxaSimuDriver::~COxaSimuDriver() = default;

const char* COxaSimuDriver::GetName() { return "Simu"; }

namespace {
COxaPluginDriverHolder<COxaSimuDriver> g_driver;  // built when the library loads
}  // namespace

// C linkage keeps the name unmangled and default visibility exports it, so a loader can look it up
// by name.
extern "C" __attribute__((visibility("default"))) IOxaDaqDriver* GetOxaDaqDriver() { return g_driver.get(); }
