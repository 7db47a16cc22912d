// The extension's private settings file: sections of "key=value" lines, read with bounds and
// written whole through a temporary file and a rename, so that a reader never sees half a file.
// A file that cannot be such a text is refused as damaged and never overwritten. Read as
// vcl::IniDocument reads the programs' files, by the rules this file has always kept: "#" opens
// a comment as ";" does, values keep their quotes, every line keeps its own line end (new lines
// end in LF), a new section follows the last line directly, and a section that stands twice is
// one section.
#pragma once

#include <cstddef>
#include <string>

#include "vcl/IniFile.h"

namespace oxadl {

class ProfileFile {
 public:
  enum class Status { Read, Missing, Damaged };
  ProfileFile();
  static constexpr std::size_t kMaxFileSize = 64 * 1024;
  static constexpr std::size_t kMaxLine = 1024;

  // Reads the file; `why` says what is wrong with a damaged one (or why it could not be read).
  Status Load(const std::string& path, std::string& why);
  // The value of a key (sections and keys compare without case), or `fallback`; cut to
  // `room` - 1 characters as a caller's buffer of that room would hold it.
  std::string Get(const std::string& section, const std::string& key, const std::string& fallback,
                  std::size_t room) const;
  // Sets a key, keeping every other line as it was.
  void Set(const std::string& section, const std::string& key, const std::string& value);
  // Writes the file atomically; false with `why` on failure (the old file is then untouched).
  bool Save(const std::string& path, std::string& why) const;

 private:
  vcl::IniDocument document_;
};

// The folder of the running program, with its final "/".
std::string ProgramFolder();

}  // namespace oxadl
