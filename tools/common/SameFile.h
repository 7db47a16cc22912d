// Whether two paths name one file (through links too): a converter that replaced its output
// would otherwise destroy the recording it is reading.
#pragma once

#include <sys/stat.h>

#include <string>

namespace tools {

inline bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace tools
