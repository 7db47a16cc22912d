// Runs a shell command line of a test (xl-host with a script), giving its standard output and
// error and whether it ended with status 0.
#pragma once

#include <cstdio>
#include <string>

namespace excel::testing {

inline bool RunCommand(const std::string& command, std::string& output) {
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return false;
  char chunk[256];
  while (std::fgets(chunk, sizeof chunk, pipe)) output += chunk;
  return ::pclose(pipe) == 0;
}

}  // namespace excel::testing
