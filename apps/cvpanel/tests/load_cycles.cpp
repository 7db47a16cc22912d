// load_cycles LIBRARY TURNS: loads and unloads a library TURNS times, as a control panel does
// with its applets, and nothing else; the leak checker then tells what the library left behind.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: load_cycles LIBRARY TURNS\n");
    return 2;
  }
  const int turns = std::atoi(argv[2]);
  for (int turn = 0; turn < turns; ++turn) {
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      std::fprintf(stderr, "load_cycles: %s\n", dlerror());
      return 1;
    }
    dlclose(library);
  }
  std::printf("%d turns of %s\n", turns, argv[1]);
  return 0;
}
