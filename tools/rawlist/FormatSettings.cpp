/*
 * Loads and stores a format file and derives from its settings what a conversion needs: the list
 * of used channels and the gains as integers. Gain texts pass through CheckedGain when read, when
 * written and when turned into numbers, so an unlisted gain acts as 1 wherever it came from. The
 * three group indexes are checked on reading only, while the number mask and the sample count pass
 * through as typed.
 */
#include "FormatSettings.h"

#include <algorithm>

#include "vcl/Format.h"
#include "vcl/IniFile.h"

namespace rawlist {
namespace {

constexpr const char* kBoard = "BoardSettings";
constexpr const char* kChannelSection = "Channels settings";

// The format file is a path the user chose: a bare name lies in the current folder, not in the
// settings folder where the INI class puts bare names.
std::string AsPath(const std::string& path) { return path.find('/') == std::string::npos ? "./" + path : path; }

// With four items, 3 stays 3 while 4 and -1 become 0, so the result can index the item arrays
// without a further check.
int Index(int value, std::size_t items) { return value >= 0 && static_cast<std::size_t>(value) < items ? value : 0; }

}  // namespace

// The parsed number is compared in decimal, so the result is always an item's own spelling: "100"
// is kept, "3" gives "1".
std::string CheckedGain(std::string_view text) {
  const auto value = vcl::TryStrToInt(text);
  if (value) {
    for (const char* item : kGainItems)
      if (std::to_string(*value) == item) return item;
  }
  return "1";
}

std::array<int, kChannels> FormatSettings::Gains() const {
  std::array<int, kChannels> g{};
  // The dereference relies on CheckedGain returning nothing but item texts, each a plain integer;
  // an item that does not parse would break it.
  for (int c = 0; c < kChannels; ++c) g[static_cast<std::size_t>(c)] = *vcl::TryStrToInt(CheckedGain(gains[static_cast<std::size_t>(c)]));
  return g;
}

// Channels come in ascending order, which the converter takes as the order of samples within a
// scan. With none used the list is empty, and Converter::Run then stops with a message.
std::vector<int> FormatSettings::ChannelList() const {
  std::vector<int> list;
  for (int c = 0; c < kChannels; ++c)
    if (used[static_cast<std::size_t>(c)]) list.push_back(c);
  return list;
}

FormatSettings ReadFormatFile(const std::string& path) {
  const vcl::IniFile ini(AsPath(path));
  FormatSettings s;
  // An index beyond a group's items selects its first item.
  s.generation = Index(ini.ReadInteger(kBoard, "Generation", 0), kGenerationItems.size());
  s.resolution = Index(ini.ReadInteger(kBoard, "Resolution", 0), kResolutionItems.size());
  s.range = Index(ini.ReadInteger(kBoard, "Range", 0), kRangeItems.size());
  s.format = ini.ReadString(kBoard, "Format", "");
  s.samples = ini.ReadString(kBoard, "Samples", "0");
  for (int c = 0; c < kChannels; ++c) {
    const auto i = static_cast<std::size_t>(c);
    s.used[i] = ini.ReadBool(kChannelSection, "ChannelUse" + std::to_string(c), false);
    // Use keys count from 0 but gain keys from 1: channel 5 has ChannelUse5 and ChannelGain6.
    // WriteFormatFile keeps the same offset; changing one side alone would shift the gains by a
    // channel.
    s.gains[i] = CheckedGain(ini.ReadString(kChannelSection, "ChannelGain" + std::to_string(c + 1), "1"));
  }
  return s;
}

void WriteFormatFile(const std::string& path, const FormatSettings& s) {
  vcl::IniFile ini(AsPath(path));
  ini.WriteInteger(kBoard, "Generation", s.generation);
  ini.WriteInteger(kBoard, "Resolution", s.resolution);
  ini.WriteInteger(kBoard, "Range", s.range);
  ini.WriteString(kBoard, "Format", s.format);
  ini.WriteString(kBoard, "Samples", s.samples);
  for (int c = 0; c < kChannels; ++c) {
    const auto i = static_cast<std::size_t>(c);
    ini.WriteBool(kChannelSection, "ChannelUse" + std::to_string(c), s.used[i]);
    ini.WriteString(kChannelSection, "ChannelGain" + std::to_string(c + 1), CheckedGain(s.gains[i]));
  }
}

}  // namespace rawlist
