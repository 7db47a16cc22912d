// Version resources of the deliverables, from the build: every deliverable names itself and
// takes the suite's version and build date, configured once (never the compiler's __DATE__, so
// that two builds of one tree carry the same texts).
#pragma once

#include <string>
#include <string_view>

namespace vcl {

// The suite's version as a version resource writes it ("0.1.0.0").
[[nodiscard]] std::string_view SuiteVersion();
// The build's date as "mmm dd yyyy" ("Dec 05 2026"), from SOURCE_DATE_EPOCH when it is set.
[[nodiscard]] std::string_view BuildDate();

struct VersionResource {
  std::string_view fileDescription;  // "Corvane DASYLab driver"
  std::string_view internalName;     // "dlcorvane"
  std::string_view originalFilename; // "libdlcorvane.so"
};

// GetFileVersionString: the value of one key ("FileDescription", "FileVersion",
// "ProductVersion", "ProductName", "InternalName", "OriginalFilename"), or "" for any other
// key, as a resource without the key answers.
[[nodiscard]] std::string VersionString(const VersionResource& resource, std::string_view key);

}  // namespace vcl
