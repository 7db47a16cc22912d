// What the Hardware Setup dialog computes, without widgets: working copies of every device in
// use, the timing controls a subsystem allows, and what storing and showing move between the
// controls and the copies. OK copies them back into the live list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "OxaDlabDeviceList.h"

namespace oxadl {

inline constexpr const char* kSubsystemTabs[kSubsystemKinds] = {"Analog In",  "Analog Out", "Digital In",
                                                                "Digital Out", "Counter In", "Freq. Out"};
inline constexpr std::int32_t kTimeoutRange[2] = {1, 100000};
inline constexpr std::int32_t kFramesRange[2] = {4, 100000};

// The timing controls' values as the dialog shows them.
struct TimingSettings {
  bool hardwareClock = false;
  std::uint32_t timeBaseId = 0;
  std::int32_t scanClockSource = 0;    // "Internal" 0, "External" 1, "Continuous" 2
  std::int32_t sampleClockSource = 0;
  std::int32_t startTriggerSource = 0;  // "Immediate" 0, "Digital" 2
  std::int32_t stopTriggerSource = 0;
  std::int32_t timeout = 0;  // milliseconds
  std::int32_t frames = 0;
};

// Which timing controls are enabled.
struct TimingEnabled {
  bool hardwareClock = false, softwareClock = false, timeBaseList = false, timeout = false, frames = false,
       scanClock = false, sampleClock = false, startTrigger = false, stopTrigger = false;
};

class HardwareSetupModel {
 public:
  explicit HardwareSetupModel(DeviceList& devices);

  std::size_t DeviceCount() const { return copies_.size(); }
  std::string DeviceLabel(std::size_t device) const { return copies_[device]->entry.resource; }
  std::size_t Device() const { return device_; }
  int Kind() const { return kind_; }
  // The shown subsystem has a state: only then are any timing controls enabled.
  bool HasState() const { return Shown() != nullptr; }

  // What the controls show for the current tabs (the software clock forced for kinds without a
  // hardware clock), and which of them are enabled with `settings` on screen.
  TimingSettings Show();
  TimingEnabled Enabled(const TimingSettings& settings) const;
  // The controls' values into the shown copy; timeout and frames are kept within their ranges.
  void Store(const TimingSettings& settings);

  // Tab changes store what is shown first; a device shows the subsystem last shown for it.
  TimingSettings ChooseKind(int kind, const TimingSettings& shown);
  TimingSettings ChooseDevice(std::size_t device, const TimingSettings& shown);
  // OK: stores, then every copy goes back into the live entry of its resource.
  void Ok(const TimingSettings& shown);

 private:
  SubsystemState* Shown() const;

  DeviceList& devices_;
  std::vector<std::unique_ptr<WorkingCopy>> copies_;
  std::size_t device_ = 0;
  int kind_ = 0;
};

}  // namespace oxadl
