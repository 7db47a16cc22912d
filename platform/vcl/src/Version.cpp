/*
 * Picks a version text by its exact, case-sensitive key; both version keys give the suite's
 * version, and an unknown key gives an empty text.
 */
#include "vcl/Version.h"

namespace vcl {

std::string VersionString(const VersionResource& resource, std::string_view key) {
  if (key == "FileDescription") return std::string(resource.fileDescription);
  if (key == "FileVersion" || key == "ProductVersion") return std::string(SuiteVersion());
  if (key == "ProductName") return "Corvane";
  if (key == "InternalName") return std::string(resource.internalName);
  if (key == "OriginalFilename") return std::string(resource.originalFilename);
  return "";
}

}  // namespace vcl
