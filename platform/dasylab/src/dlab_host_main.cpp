// dlab-host: loads a DASYLab extension as DASYLab does, runs a worksheet file against it and
// prints what the host holds afterwards (classes, menu commands, time bases, blocks, messages).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "dasylab/DlabHost.h"
#include "dasylab/DlabScript.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: dlab-host EXTENSION.so [WORKSHEET]\n");
    return 2;
  }
  dlab::Host host;
  std::string error;
  const auto bound = host.LoadExtension(argv[1], &error);
  if (!bound) {
    std::fprintf(stderr, "dlab-host: %s\n", error.c_str());
    return 1;
  }
  std::cout << "SetupDlabDLL answered " << *bound << "\n";
  int status = *bound == 1 ? 0 : 1;
  if (argc == 3 && *bound == 1) {
    std::ifstream file(argv[2]);
    if (!file) {
      std::fprintf(stderr, "dlab-host: cannot read %s\n", argv[2]);
      return 1;
    }
    if (!dlab::RunScript(host, file, std::cout, error)) {
      std::fprintf(stderr, "dlab-host: %s: %s\n", argv[2], error.c_str());
      status = 1;
    }
  }
  dlab::PrintReport(host, std::cout);
  std::cout << "FinishDlabDLL answered " << host.UnloadExtension() << "\n";
  return status;
}
