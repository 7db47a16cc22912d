// setuplaunch [DOCUMENT]: opens the document (by default the installer document of the current
// folder) with the desktop's opener; exit code 0 when it opened, else 1.
#include <string>
#include <vector>

#include "Launch.h"

int main(int argc, char** argv) {
  return setuplaunch::Launch(setuplaunch::DocumentOf(std::vector<std::string>(argv + 1, argv + argc)));
}
