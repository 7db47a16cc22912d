// What a format file says about a stream file: the board generation, resolution and input
// range, the number format, the samples per run, and per channel whether it is in the list and
// its gain. The settings form edits one of these; the converter reads one.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rawlist {

inline constexpr int kChannels = 64;

// The radio groups' items, in index order.
inline constexpr std::array<const char*, 4> kGenerationItems = {"Corvane", "Corvane II", "KVN-30", "LabVIEW Stream"};
inline constexpr std::array<const char*, 3> kResolutionItems = {"12 bit", "14 bit", "16 bit"};
inline constexpr std::array<const char*, 4> kRangeItems = {"0-5 V", "0-10 V", "+/-5 V", "+/-10 V"};
// The gain combo boxes' items.
inline constexpr std::array<const char*, 7> kGainItems = {"1", "2", "4", "8", "10", "100", "1000"};

// A gain text as it is kept: one of the gain items as an integer, in decimal; anything else "1".
[[nodiscard]] std::string CheckedGain(std::string_view text);

struct FormatSettings {
  int generation = 0;
  int resolution = 0;
  int range = 0;
  std::string format;           // a number mask; empty: "0.000000"
  std::string samples = "0";    // samples per run as typed; "0": the whole file
  std::array<bool, kChannels> used{};
  std::array<std::string, kChannels> gains;  // gain text of channel c (combo box c + 1)

  FormatSettings() { gains.fill("1"); }

  // Derived on every change, as the form does.
  [[nodiscard]] std::array<int, kChannels> Gains() const;
  [[nodiscard]] std::vector<int> ChannelList() const;  // the used channels, 0 to 63
};

// Sections and keys of the format file.
FormatSettings ReadFormatFile(const std::string& path);
// Gains are checked on the way out. Throws vcl::EIniFileException.
void WriteFormatFile(const std::string& path, const FormatSettings& settings);

}  // namespace rawlist
