#include "Launch.h"

#include <cstdio>
#include <cstring>

#include "vcl/Shell.h"

namespace setuplaunch {

std::string DocumentOf(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& a : arguments) {
    if (!line.empty()) line += ' ';
    line += a;
  }
  return line.empty() ? kInstallerDocument : line;
}

int Launch(const std::string& document) {
  vcl::Shell& shell = vcl::CurrentShell();
  const vcl::LaunchResult opened = shell.Open(document);
  if (opened.ok) return 0;
  // An opener that ran says itself why it failed; one that is not there cannot.
  if (opened.error != 0)
    std::fprintf(stderr, "setuplaunch: no desktop opener: %s could not be started (%s)\n", shell.Opener().c_str(),
                 std::strerror(opened.error));
  (void)shell.Explore("");
  return 1;
}

}  // namespace setuplaunch
