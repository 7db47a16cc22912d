// Test helper: writes the framework's PluginDir into a registry folder, before a test program
// whose core reads it as it loads.
#include <cstdio>

#include "registry/registry.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: set_plugin_dir REGISTRY-FOLDER PLUGIN-FOLDER\n");
    return 2;
  }
  corvane::registry::Key key;
  if (corvane::registry::Store(argv[1]).CreateKey(corvane::registry::Root::LocalMachine, "Software\\Oxa\\OOP", key) !=
          corvane::registry::Status::Ok ||
      key.SetString("PluginDir", argv[2]) != corvane::registry::Status::Ok) {
    std::fprintf(stderr, "set_plugin_dir: cannot write the registry in %s\n", argv[1]);
    return 1;
  }
  return 0;
}
