// setuplaunch: opens the installer document through the shell; its exit code says whether it
// opened.
#pragma once

#include <string>
#include <vector>

namespace setuplaunch {

inline constexpr const char* kInstallerDocument = "oxa_ntvn_installer.hta";
inline constexpr const char* kUsage =
    "usage: setuplaunch [DOCUMENT]  (opens DOCUMENT, by default oxa_ntvn_installer.hta; exit code 0 when it opened)\n";

// The document a command line names: its arguments as one text (as the command line after the
// program's name), else the installer document of the current folder.
[[nodiscard]] std::string DocumentOf(const std::vector<std::string>& arguments);

// Opens the document; when that fails, shows the user's home folder instead. 0 opened, 1 not.
int Launch(const std::string& document);

}  // namespace setuplaunch
