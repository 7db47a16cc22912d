/* A host as small as one can be: a C program, with no C++ run time of its own, that loads one
 * library by path with RTLD_LOCAL and then either returns from main ("exit") or unloads it, loads
 * it again, unloads it and returns ("reload"). Exits 0 only when every step succeeded; what the
 * library or the sanitizers print at load, unload and exit is left on the streams. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

static void* Load(const char* path) {
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) fprintf(stderr, "load_host: %s\n", dlerror());
  return library;
}

static int Unload(void* library) {
  if (dlclose(library) == 0) return 1;
  fprintf(stderr, "load_host: %s\n", dlerror());
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 3 || (strcmp(argv[2], "exit") != 0 && strcmp(argv[2], "reload") != 0)) {
    fprintf(stderr, "usage: load_host LIBRARY exit|reload\n");
    return 2;
  }
  void* library = Load(argv[1]);
  if (library == NULL) return 1;
  if (strcmp(argv[2], "reload") == 0) {
    if (!Unload(library) || (library = Load(argv[1])) == NULL || !Unload(library)) return 1;
  }
  return 0;
}
