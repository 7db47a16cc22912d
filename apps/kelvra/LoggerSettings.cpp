/*
 * Reads and writes the settings file's channel and global sections and maps stored indexes to gain
 * codes and resolution steps. Numbers are range-checked on reading, which lets Logger use them as
 * table indexes without further tests.
 */
#include "LoggerSettings.h"

#include <cstdlib>

#include "ChartModel.h"
#include "vcl/Format.h"

namespace kelvra {

namespace {

// A value out of range is replaced by the fallback, not clamped: a CoupleRange of 7 reads as 0,
// not 3. The fallback itself is not checked.
int ReadIndex(const vcl::IniFile& ini, const std::string& section, const char* key, int fallback, int first,
              int last) {
  const int value = ini.ReadInteger(section, key, fallback);
  return value >= first && value <= last ? value : fallback;
}

}  // namespace

std::string ChannelSection(int channel) { return "Channel" + std::to_string(channel); }

ChannelSettings ReadChannelSettings(const vcl::IniFile& ini, int channel) {
  const std::string section = ChannelSection(channel);
  ChannelSettings s;
  s.mode = ReadIndex(ini, section, "CoupleMode", 0, 0, 2);
  s.type = ReadIndex(ini, section, "CoupleType", 0, 0, 1);
  s.range = ReadIndex(ini, section, "CoupleRange", 0, 0, 3);
  s.logged = ini.ReadBool(section, "Logged", false);
  return s;
}

void WriteChannelSettings(vcl::IniFile& ini, int channel, const ChannelSettings& s) {
  const std::string section = ChannelSection(channel);
  ini.Modify([&](vcl::IniDocument& doc) {
    doc.Set(section, "CoupleMode", vcl::IntToStr(s.mode));
    doc.Set(section, "CoupleType", vcl::IntToStr(s.type));
    doc.Set(section, "CoupleRange", vcl::IntToStr(s.range));
    doc.Set(section, "Logged", s.logged ? "1" : "0");
  });
}

// The codes run against the range index: 0 (100) gives 3 and 3 (all) gives 0. A gainSet of 1 gives
// code 0 for all ranges, as does an index out of range.
std::int32_t GainCodeOf(int range, std::int32_t gainSet) {
  if (gainSet == 1) return 0;
  return range >= 0 && range <= 3 ? 3 - range : 0;
}

// Without an absolute HOME the name is relative, so the log lands in the working directory.
std::string GlobalSettings::DefaultLogName() {
  const char* home = std::getenv("HOME");
  return home != nullptr && *home == '/' ? std::string(home) + "/tcouple.log" : std::string("tcouple.log");
}

GlobalSettings ReadGlobalSettings(const vcl::IniFile& ini) {
  GlobalSettings s;
  const std::string section = kSettingsSection;
  s.board = ReadIndex(ini, section, "Board", s.board, 1, kMaxBoard);
  const std::string logName = ini.ReadString(section, "LogName", s.logName);
  // An empty LogName keeps the default, so the log has a name to open.
  if (!logName.empty()) s.logName = logName;
  s.includeHeader = ini.ReadBool(section, "IncludeHeader", s.includeHeader);
  s.appendExist = ini.ReadBool(section, "AppendExist", s.appendExist);
  s.resolution = ReadIndex(ini, section, "Resolution", s.resolution, 0, static_cast<int>(kResolutionItems.size()) - 1);
  for (std::size_t i = 0; i < s.displayChannels.size(); ++i) {
    // Keys count from 1 and the array from 0, matching the keys that Logger::SetDisplayChannel
    // writes.
    const std::string key = "DisplayChannel" + std::to_string(i + 1);
    s.displayChannels[i] = ReadIndex(ini, section, key.c_str(), s.displayChannels[i], 0, kMaxChannels - 1);
  }
  s.rate = ReadIndex(ini, section, "Rate", s.rate, 0, static_cast<int>(kRates.size()) - 1);
  return s;
}

// Index 3 gives 10; an index outside the table gives 1.
int ResolutionSteps(int index) {
  static constexpr int kSteps[] = {1, 2, 5, 10};
  return index >= 0 && index < 4 ? kSteps[index] : 1;
}

}  // namespace kelvra
