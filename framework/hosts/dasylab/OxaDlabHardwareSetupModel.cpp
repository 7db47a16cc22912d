/*
 * Lets the timing settings of the devices in use be edited on copies, so that nothing reaches the
 * live list until Ok. One device and one kind are shown at a time, and Shown picks the state that
 * Show reads and Store writes. Whoever changes either index must therefore store the controls
 * first, as ChooseKind and ChooseDevice do.
 */
#include "OxaDlabHardwareSetupModel.h"

#include <algorithm>

namespace oxadl {
namespace {

bool HasHardwareClock(int kind) { return kind == 0 || kind == 1; }

}  // namespace

// Devices without any state are skipped, so positions in copies_ are not list positions: if only
// list entry 2 has a state, it is device 0 here.
HardwareSetupModel::HardwareSetupModel(DeviceList& devices) : devices_(devices) {
  for (std::size_t i = 0; i < devices_.Count(); ++i)
    if (DeviceList::HasState(*devices_.At(i))) copies_.push_back(DeviceList::Copy(*devices_.At(i)));
}

// Null both when no device is in use and when the shown kind has no state on this device.
SubsystemState* HardwareSetupModel::Shown() const {
  if (device_ >= copies_.size()) return nullptr;
  return copies_[device_]->states[static_cast<std::size_t>(kind_)].get();
}

// Not a pure read: for a kind without a hardware clock it also clears the flag in the copy.
TimingSettings HardwareSetupModel::Show() {
  TimingSettings s;
  SubsystemState* state = Shown();
  if (state == nullptr) return s;
  if (!HasHardwareClock(kind_)) state->useHardwareClock = 0;
  s.hardwareClock = state->useHardwareClock != 0;
  s.timeBaseId = state->timeBaseId;
  s.scanClockSource = state->scanClockSource;
  s.sampleClockSource = state->sampleClockSource;
  s.startTriggerSource = state->startTriggerSource;
  s.stopTriggerSource = state->stopTriggerSource;
  s.timeout = state->timeout;
  s.frames = state->numberOfFrames;
  return s;
}

// The time base list and the hardware controls exclude each other. Analog output on the hardware
// clock gets all of them but the sample clock; a digital kind gets only the software clock and the
// time base list.
TimingEnabled HardwareSetupModel::Enabled(const TimingSettings& settings) const {
  TimingEnabled e;
  if (Shown() == nullptr) return e;
  e.hardwareClock = HasHardwareClock(kind_);
  e.softwareClock = true;
  const bool hardware = e.hardwareClock && settings.hardwareClock;
  e.timeBaseList = !hardware;
  e.timeout = e.frames = e.scanClock = e.startTrigger = e.stopTrigger = hardware;
  e.sampleClock = hardware && kind_ == 0;
  return e;
}

// Without a shown state the values are dropped. A timeout of 0 is stored as 1, and 2 frames as 4.
void HardwareSetupModel::Store(const TimingSettings& s) {
  SubsystemState* state = Shown();
  if (state == nullptr) return;
  state->useHardwareClock = s.hardwareClock && HasHardwareClock(kind_) ? 1 : 0;
  state->timeBaseId = s.timeBaseId;
  state->scanClockSource = s.scanClockSource;
  state->sampleClockSource = s.sampleClockSource;
  state->startTriggerSource = s.startTriggerSource;
  state->stopTriggerSource = s.stopTriggerSource;
  state->timeout = std::clamp(s.timeout, kTimeoutRange[0], kTimeoutRange[1]);
  state->numberOfFrames = std::clamp(s.frames, kFramesRange[0], kFramesRange[1]);
}

TimingSettings HardwareSetupModel::ChooseKind(int kind, const TimingSettings& shown) {
  if (kind < 0 || kind >= kSubsystemKinds) return shown;
  // Must run before kind_ changes, or the old tab's values would land in the new subsystem. An
  // index out of range has already returned with nothing stored.
  Store(shown);
  kind_ = kind;
  if (device_ < copies_.size()) copies_[device_]->entry.lastShownSubsystem = kind;
  return Show();
}

TimingSettings HardwareSetupModel::ChooseDevice(std::size_t device, const TimingSettings& shown) {
  if (device >= copies_.size()) return shown;
  Store(shown);
  device_ = device;
  // Clamped because kind_ indexes the states array: a 7 would become 5.
  kind_ = std::clamp(copies_[device_]->entry.lastShownSubsystem, 0, kSubsystemKinds - 1);
  return Show();
}

// Only the shown subsystem still needs storing, as each tab change stored the one it left.
void HardwareSetupModel::Ok(const TimingSettings& shown) {
  Store(shown);
  for (const auto& copy : copies_) devices_.CopyBack(*copy);
}

}  // namespace oxadl
