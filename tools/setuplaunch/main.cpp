// setuplaunch [DOCUMENT]: opens the document (by default the installer document of the current
// folder) with the desktop's opener; exit code 0 when it opened, else 1.
#include <optional>
#include <string>
#include <vector>

#include "Launch.h"
#include "vcl/CommandLine.h"

int main(int argc, char** argv) {
  vcl::CommandLine line(argc, argv, "setuplaunch", setuplaunch::kUsage);
  // The command line is the document, whatever its words look like ("-x", "--").
  std::vector<std::string> arguments;
  while (line.Next()) arguments.emplace_back(line.Arg());
  // Asking for help opens nothing.
  if (const std::optional<int> end = line.End()) return *end;
  return setuplaunch::Launch(setuplaunch::DocumentOf(arguments));
}
