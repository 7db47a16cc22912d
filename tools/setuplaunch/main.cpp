// setuplaunch [DOCUMENT]: opens the document (by default the installer document of the current
// folder) with the desktop's opener; exit code 0 when it opened, else 1.
#include <cstdio>
#include <string>
#include <vector>

#include "Launch.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  // Asking for help opens nothing, so it does not end as an opened document would.
  if (setuplaunch::AsksForHelp(arguments)) {
    std::puts(setuplaunch::kUsage);
    return 1;
  }
  return setuplaunch::Launch(setuplaunch::DocumentOf(arguments));
}
