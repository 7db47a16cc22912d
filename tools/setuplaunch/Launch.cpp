#include "Launch.h"

#include "vcl/Shell.h"

namespace setuplaunch {

bool AsksForHelp(const std::vector<std::string>& arguments) {
  return arguments.size() == 1 && arguments[0] == "--help";
}

std::string DocumentOf(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& a : arguments) {
    if (!line.empty()) line += ' ';
    line += a;
  }
  return line.empty() ? kInstallerDocument : line;
}

int Launch(const std::string& document) {
  if (vcl::CurrentShell().Open(document).ok) return 0;
  (void)vcl::CurrentShell().Explore("");
  return 1;
}

}  // namespace setuplaunch
