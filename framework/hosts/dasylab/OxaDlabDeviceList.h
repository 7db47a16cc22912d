// The framework devices the extension's modules may use: every device of every loaded driver but
// the Netvane one, and the Netvane modules named by address in oxadaqdl.ini beside the host
// program. Each entry holds, per subsystem kind, the state its modules share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "SubsystemState.h"

namespace oxadl {

inline constexpr std::size_t kDeviceTextRoom = 64;
inline constexpr std::size_t kMaxDevices = 100;
inline constexpr int kSubsystemKinds = 6;  // AI, AO, DI, DO, CI, CO

struct DeviceEntry {
  char resource[kDeviceTextRoom] = {};  // "driver://host/DevN"
  char name[kDeviceTextRoom] = {};
  char serialNumber[kDeviceTextRoom] = {};
  std::int32_t numberOfAIChannels = 0;
  std::int32_t numberOfAOChannels = 0;
  std::int32_t numberOfDIChannels = 0;
  std::int32_t numberOfDOChannels = 0;
  std::int32_t numberOfCIChannels = 0;
  std::int32_t numberOfCOChannels = 0;
  std::int32_t listIndex = 0;
  std::int32_t lastShownSubsystem = 0;  // in the Hardware Setup dialog
  SubsystemState* states[kSubsystemKinds] = {};  // null while no module uses the kind
};

// An entry and copies of its states, for a dialog that edits them before OK.
struct WorkingCopy {
  DeviceEntry entry;
  std::array<std::unique_ptr<SubsystemState>, kSubsystemKinds> states;
};

class DeviceList {
 public:
  static constexpr const char* kIniFileName = "oxadaqdl.ini";
  static constexpr std::int32_t kErrorNoRoom = static_cast<std::int32_t>(0x80290015u);

  // Empties the list, adds the devices of every loaded driver but "ntvn://", then those of the
  // addresses in the INI file. Answers 0.
  std::int32_t Build();
  // Adds every device of a driver ("simu://") or a host ("ntvn://192.168.100.2"): 0, or the
  // framework's code of a failed enumeration, or kErrorNoRoom when the list is full.
  std::int32_t AddDevices(const std::string& resource);
  void ReadIni();
  // Writes one key per Netvane host of the list (after an address was added).
  void WriteIni();
  // The INI file beside the host program.
  static std::string IniPath();

  std::size_t Count() const { return entries_.size(); }
  DeviceEntry* At(std::size_t index) const;
  DeviceEntry* FindByResource(const std::string& resource) const;
  // The entry of "prefix/DevN", e.g. ("ntvn://192.168.100.2", 1).
  DeviceEntry* FindByDevice(const std::string& prefix, int device) const;
  // Frees every entry; their states belong to the modules and are not freed here.
  void FreeAll();

  static SubsystemState* State(const DeviceEntry& entry, int kind);
  static void SetState(DeviceEntry& entry, int kind, SubsystemState* state);
  static bool HasState(const DeviceEntry& entry);
  std::size_t EntriesWithState() const;

  static std::unique_ptr<WorkingCopy> Copy(const DeviceEntry& entry);
  // Copies the dialog's settings back into the live entry with the copy's resource; false when
  // there is none.
  bool CopyBack(const WorkingCopy& copy);

 private:
  [[nodiscard]] bool ParseDriverAndHost(const std::string& resource, std::string& driver, std::string& host);
  std::vector<std::unique_ptr<DeviceEntry>> entries_;
};

DeviceList& Devices();

}  // namespace oxadl
