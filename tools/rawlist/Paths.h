// The three paths the converter remembers between runs, in "rawlist.ini" (section "Settings").
#pragma once

#include <string>

namespace rawlist {

inline constexpr const char* kSettingsFile = "rawlist.ini";

struct Paths {
  std::string binFile;
  std::string formatFile;
  std::string saveFile;
};

// Where a path has never been chosen: stream.bin, stream.fmt and stream.txt in the home folder.
[[nodiscard]] Paths DefaultPaths();
// The name the open dialog proposes: stream.dat in the home folder.
[[nodiscard]] std::string ProposedStreamFile();
[[nodiscard]] Paths ReadPaths(const std::string& settingsFile = kSettingsFile);
// Throws vcl::EIniFileException.
void WritePaths(const Paths& paths, const std::string& settingsFile = kSettingsFile);

}  // namespace rawlist
