// exbrowse: starts the example browser with the Java run time, passing it the HP VEE folders
// from the registry and the suite's root folder from CVROOT. Only when that fails does the
// window "Corvane Example Browser" stay, whose "Download" opens the Java download page.
#pragma once

#include <string>
#include <vector>

namespace exbrowse {

inline constexpr const char* kCaption = "Corvane Example Browser";
inline constexpr const char* kHint = "To run this application you need to download the latest JRE from the JavaSoft's website.";
inline constexpr const char* kDownloadButton = "Download";
inline constexpr const char* kDownloadPage = "https://www.java.com/download/";
// The Java run time's launcher (the run time for Linux has no separate windowless one).
inline constexpr const char* kJavaLauncher = "java";

inline constexpr const char* kVee6Key = "Software\\Agilent\\VEE Pro\\6.0";
inline constexpr const char* kVee5Key = "Software\\Hewlett-Packard\\VEE\\5.0";
inline constexpr const char* kNoVeeFolder = "C:\\";

struct VeeFolders {
  std::string userDir;
  std::string baseDir;
};

// From the first of the two installation keys under HKEY_LOCAL_MACHINE that opens; a value
// that cannot be read is empty; without either key "C:\" twice.
[[nodiscard]] VeeFolders ReadVeeFolders();

// CVROOT, or "" when it is not set.
[[nodiscard]] std::string RootFolder();

// The launcher's arguments, one by one (so that blanks in a folder stay in it): the root as a
// system property, the browser's class, and its arguments.
[[nodiscard]] std::vector<std::string> BrowserArguments(const std::string& root, const VeeFolders& folders);

// Form load: starts the browser; true when it runs (the form then goes away).
bool StartBrowser();

// "Download".
void OpenDownloadPage();

}  // namespace exbrowse
