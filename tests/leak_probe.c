/* A program of the sanitizer build that leaks, started as a user starts one: through a system
 * library whose allocations the suite passes over, or in its own code, which the leak checker must
 * still report. Usage: leak_probe dbus|fontconfig|own */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The pointer goes nowhere the leak checker could find it. */
static void* volatile kept;

static int leak_through(const char* library, const char* function, void* (*call)(void*)) {
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  void* entry = handle ? dlsym(handle, function) : NULL;
  if (!entry) {
    fprintf(stderr, "leak_probe: %s\n", dlerror());
    return 2;
  }
  kept = call(entry);
  if (!kept) {
    fprintf(stderr, "leak_probe: %s gave nothing\n", function);
    return 2;
  }
  kept = NULL;
  printf("leaked through %s\n", library);
  fflush(stdout);
  return 0;
}

static void* new_signal(void* entry) {
  return ((void* (*)(const char*, const char*, const char*))entry)("/probe", "probe.Leak", "Leaked");
}

static void* new_configuration(void* entry) { return ((void* (*)(void))entry)(); }

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  if (strcmp(mode, "dbus") == 0) return leak_through("libdbus-1.so.3", "dbus_message_new_signal", new_signal);
  if (strcmp(mode, "fontconfig") == 0) return leak_through("libfontconfig.so.1", "FcInitLoadConfig", new_configuration);
  if (strcmp(mode, "own") == 0) {
    kept = malloc(64);
    kept = NULL;
    printf("leaked in its own code\n");
    fflush(stdout);
    return 0;
  }
  fprintf(stderr, "usage: leak_probe dbus|fontconfig|own\n");
  return 2;
}
