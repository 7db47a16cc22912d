// One of the simulated plug-in's three built-in devices: its record, its loopbacks and one
// subsystem object of each kind.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <oxadaq/OxaDevice.h>
#include <oxaplugin/OxaPluginDevice.h>

#include "OxaSimuSubsystems.h"

// How one of the three devices is described; the table is in OxaSimuDriver.cpp.
struct COxaSimuDeviceRow {
  const char* deviceName;
  const char* resourceName;
  const char* serialNumber;
  std::int32_t channels[OxaDaq::OxaSubsystemKindCount];
  std::int32_t maxRate[OxaDaq::OxaSubsystemKindCount];
  std::int32_t resolution[OxaDaq::OxaSubsystemKindCount];
  std::int32_t rangeBase;  // ranges (-10 / b^i, 10 / b^i) with gain b^i, i = 0 to 3; 0 = none
  bool aiSimultaneous;
  // Loopbacks as (input number, output number) pairs; -1 ends the list.
  std::int32_t digitalLoop[2][2];
  std::int32_t analogLoop[1][2];
};

class COxaSimuDevice final : public COxaPluginDevice {
 public:
  COxaSimuDevice(const COxaSimuDeviceRow& row, std::int32_t index);
  ~COxaSimuDevice() override;

  // For each input number, the output number whose data it echoes, or -1.
  [[nodiscard]] std::int32_t DigitalLoopback(std::int32_t port) const;
  [[nodiscard]] std::int32_t AnalogLoopback(std::int32_t channel) const;
  [[nodiscard]] const COxaSimuAOSubsystem& AnalogOutput() const { return ao_; }
  [[nodiscard]] const COxaSimuDOSubsystem& DigitalOutput() const { return do_; }

 private:
  // Member order is destruction order in reverse: the inputs, which read the outputs, go first.
  COxaSimuAOSubsystem ao_;
  COxaSimuDOSubsystem do_;
  COxaSimuAISubsystem ai_;
  COxaSimuDISubsystem di_;
  COxaSimuSubsystem ci_;
  COxaSimuSubsystem co_;
  std::array<std::int32_t, kSimuLoopbackEntries> digitalLoop_;
  std::array<std::int32_t, kSimuLoopbackEntries> analogLoop_;
};
