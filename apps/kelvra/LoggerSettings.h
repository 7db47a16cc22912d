// The logger's settings file "tcouple.ini": the global keys of section "Settings", each
// channel's thermocouple settings in "Channel" + n, and the choices derived from them (gain
// codes, display resolution). Values that are missing, broken or out of their range read as
// their defaults.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "vcl/IniFile.h"

namespace kelvra {

inline constexpr const char* kSettingsFile = "tcouple.ini";
inline constexpr const char* kSettingsSection = "Settings";
inline constexpr int kMaxChannels = 64;
inline constexpr int kBankSize = 16;
inline constexpr int kMaxBoard = 4;

struct ChannelSettings {
  int mode = 0;   // CoupleModeCode
  int type = 0;   // CoupleTypeCode
  int range = 0;  // CoupleRangeCode
  bool logged = false;
  friend bool operator==(const ChannelSettings&, const ChannelSettings&) = default;
};

// "Channel" + n, n in decimal without leading zeros.
[[nodiscard]] std::string ChannelSection(int channel);
[[nodiscard]] ChannelSettings ReadChannelSettings(const vcl::IniFile& ini, int channel);
void WriteChannelSettings(vcl::IniFile& ini, int channel, const ChannelSettings& settings);

// The gain code of a channel's range: with gains 1, 10, 100, 1000 (gain set 1) always 0 (gain
// 1), otherwise range 0..3 gives 3, 2, 1, 0 (gains 8, 4, 2, 1).
[[nodiscard]] std::int32_t GainCodeOf(int range, std::int32_t gainSet);

struct GlobalSettings {
  int board = 1;
  std::string logName = DefaultLogName();
  bool includeHeader = true;
  bool appendExist = true;
  int resolution = 0;  // index of the resolution combo
  std::array<int, 4> displayChannels{0, 1, 2, 3};
  int rate = 1;  // index of the rate combo

  // The log's default place: "tcouple.log" in the user's home folder.
  static std::string DefaultLogName();
};
[[nodiscard]] GlobalSettings ReadGlobalSettings(const vcl::IniFile& ini);

// The resolution combo's items and their display steps per degree.
inline constexpr std::array<const char*, 4> kResolutionItems{"1 deg C", "0.5 deg C", "0.2 deg C", "0.1 deg C"};
[[nodiscard]] int ResolutionSteps(int index);

}  // namespace kelvra
