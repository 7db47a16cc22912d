// What every plug-in's device shares: its one subsystem object per kind.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include <oxadaq/OxaDaqDriver.h>
#include <oxadaq/OxaDevice.h>

// A plug-in's device: the core's device record and the object that serves each kind. The
// subsystems are the plug-in's own members, in the order it wants them destroyed; the device
// names them once, in kind order.
class COxaPluginDevice : public OxaDaq::COxaDevice {
 public:
  using Subsystems = std::array<OxaDaq::IOxaDaqDriverSession*, OxaDaq::OxaSubsystemKindCount>;

  // The object that serves `kind` (0 to 5); null for any other kind.
  [[nodiscard]] OxaDaq::IOxaDaqDriverSession* Subsystem(int kind) const {
    return kind >= 0 && kind < OxaDaq::OxaSubsystemKindCount ? subsystems_[static_cast<std::size_t>(kind)] : nullptr;
  }

 protected:
  // AI, AO, DI, DO, CI, CO.
  void SetSubsystems(const Subsystems& subsystems) { subsystems_ = subsystems; }

 private:
  Subsystems subsystems_{};
};
