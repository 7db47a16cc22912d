// The small string functions the wizard and the logger share.
#pragma once

#include <string>
#include <string_view>

namespace apps {

// S followed by copies of Ch up to Len characters; a longer S stays as it is (never cut).
[[nodiscard]] inline std::string PadToLength(std::string_view S, char Ch, std::size_t Len) {
  std::string padded(S);
  if (padded.size() < Len) padded.append(Len - padded.size(), Ch);
  return padded;
}

[[nodiscard]] inline std::string PadWithBlanks(std::string_view S, std::size_t Len) { return PadToLength(S, ' ', Len); }

// True when S holds nothing but blanks and control characters (an empty S too).
[[nodiscard]] inline bool IsBlank(std::string_view S) {
  for (const char c : S)
    if (static_cast<unsigned char>(c) > ' ') return false;
  return true;
}

}  // namespace apps
