// xl-host: loads add-ins, opens or creates workbooks and runs a script of host commands (from
// a file, or standard input when none is named). Usage: xl-host [script]
#include <fstream>
#include <iostream>

#include "excel/Script.h"

int main(int argc, char** argv) {
  if (argc > 2) {
    std::cerr << "usage: xl-host [script]\n";
    return 2;
  }
  excel::Host host;
  std::string error;
  bool ok;
  if (argc == 2) {
    std::ifstream script(argv[1]);
    if (!script) {
      std::cerr << "xl-host: cannot open " << argv[1] << "\n";
      return 2;
    }
    ok = excel::RunScript(host, script, std::cout, error);
  } else {
    ok = excel::RunScript(host, std::cin, std::cout, error);
  }
  // Queued macro calls from the add-ins' timers end with the host.
  host.Pump();
  if (!ok) std::cerr << "xl-host: " << error << "\n";
  return ok ? 0 : 1;
}
