/*
 * Sets up one simulated device from its table row and answers which output an input echoes. The
 * constructor fills the record and the loopback arrays, then attaches the subsystems; these call
 * back through the device pointer for the loopback lookups while they run.
 */
#include "OxaSimuDevice.h"

#include <cmath>

using namespace OxaDaq;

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
  // Range i is 10 / base^i either way: base 2 at i = 3 has gain 8 and limits of 1.25. A base of 0
  // leaves both lists empty.
  if (row.rangeBase != 0) {
    for (int i = 0; i < 4; ++i) {
      const double gain = std::pow(static_cast<double>(row.rangeBase), i);
      record.aiRanges.emplace_back(-10.0 / gain, 10.0 / gain);
      record.aiGains.push_back(gain);
    }
  }
  record.aiSimultaneous = row.aiSimultaneous;
  record.aoSimultaneous = false;
  // -1 marks an input without loopback. It must be set first, since the loops below write only the
  // linked inputs, whose numbers must be below kSimuLoopbackEntries.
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
  // A port outside the array gives the same -1 as an unlinked one, so callers need only test for a
  // negative result.
  return port >= 0 && port < kSimuLoopbackEntries ? digitalLoop_[static_cast<std::size_t>(port)] : -1;
}

std::int32_t COxaSimuDevice::AnalogLoopback(std::int32_t channel) const {
  return channel >= 0 && channel < kSimuLoopbackEntries ? analogLoop_[static_cast<std::size_t>(channel)] : -1;
}
