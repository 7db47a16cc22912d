/*
 * Finds the stream, format and output file paths in the settings file, with names in the user's
 * home folder for entries it lacks, and writes them back under the same keys.
 */
#include "Paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "vcl/IniFile.h"

namespace rawlist {
namespace {

std::string InHome(const char* name) {
  const char* home = std::getenv("HOME");
  // HOME counts only as an absolute path; unset, empty or relative, it gives way to the user
  // database, and without an entry there to "/".
  if (home == nullptr || *home != '/') {
    const passwd* user = getpwuid(getuid());
    home = user != nullptr ? user->pw_dir : "/";
  }
  std::string path = home;
  // Avoids a doubled slash: "/" gives "/stream.bin", "/home/u" gives "/home/u/stream.bin".
  if (path.empty() || path.back() != '/') path += '/';
  return path + name;
}

}  // namespace

Paths DefaultPaths() { return {InHome("stream.bin"), InHome("stream.fmt"), InHome("stream.txt")}; }

std::string ProposedStreamFile() { return InHome("stream.dat"); }

Paths ReadPaths(const std::string& settingsFile) {
  const vcl::IniFile ini(settingsFile);
  const Paths defaults = DefaultPaths();
  return {ini.ReadString("Settings", "BinFileName", defaults.binFile),
          ini.ReadString("Settings", "FmtFileName", defaults.formatFile),
          ini.ReadString("Settings", "SaveFileName", defaults.saveFile)};
}

void WritePaths(const Paths& paths, const std::string& settingsFile) {
  vcl::IniFile ini(settingsFile);
  ini.WriteString("Settings", "BinFileName", paths.binFile);
  ini.WriteString("Settings", "FmtFileName", paths.formatFile);
  ini.WriteString("Settings", "SaveFileName", paths.saveFile);
}

}  // namespace rawlist
