// What every plug-in's device and subsystem base share: the device's one subsystem object per
// kind, and the driver session's operations each subsystem base overrides.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include <oxadaq/OxaDaqDriver.h>
#include <oxadaq/OxaDevice.h>

// The driver session's operations in the interface's own order, as a subsystem base overrides
// them all; the plug-in defines each one.
#define OXA_PLUGIN_SESSION_OVERRIDES                                                                                        \
  int Configure(OxaDaq::COxaSessionImpl* session) override;                                                                 \
  int GetCustomProperty(std::string name, int size, void* value) override;                                                  \
  int SetCustomProperty(std::string name, int size, void* value) override;                                                  \
  int Start() override;                                                                                                     \
  int Stop() override;                                                                                                      \
  int ReadSingleScan(std::uint32_t* scan) override;                                                                         \
  int ReadSingleScan(std::uint16_t* scan) override;                                                                         \
  int WriteSingleScan(std::uint32_t* scan) override;                                                                        \
  int WriteSingleScan(std::uint16_t* scan) override;                                                                        \
  int ReadMultipleScans(std::int32_t numberOfScans, std::uint32_t* buffer, OxaDaq::IOxaEventListener* listener) override;  \
  int ReadMultipleScans(std::int32_t numberOfScans, std::uint16_t* buffer, OxaDaq::IOxaEventListener* listener) override;  \
  int WriteMultipleScans(std::int32_t numberOfScans, std::uint32_t* buffer, OxaDaq::IOxaEventListener* listener) override; \
  int WriteMultipleScans(std::int32_t numberOfScans, std::uint16_t* buffer, OxaDaq::IOxaEventListener* listener) override; \
  int ConvertRawToScaled(const std::uint32_t* raw, double* scaled, std::int32_t numberOfScans, std::int32_t scanSize)      \
      override;                                                                                                             \
  int ConvertRawToScaled(const std::uint16_t* raw, double* scaled, std::int32_t numberOfScans, std::int32_t scanSize)      \
      override;                                                                                                             \
  int ConvertScaledToRaw(const double* scaled, std::uint32_t* raw, std::int32_t numberOfScans, std::int32_t scanSize)      \
      override;                                                                                                             \
  int ConvertScaledToRaw(const double* scaled, std::uint16_t* raw, std::int32_t numberOfScans, std::int32_t scanSize)      \
      override;                                                                                                             \
  int GetAvailableScans() override;                                                                                         \
  int GetTotalScans() override;                                                                                             \
  int GetState() override;                                                                                                  \
  int CleanUp() override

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
