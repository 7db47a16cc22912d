// A process without the host's services: loads the driver and calls two exports.
//   hpcorvane_without_host DRIVER
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>

// Looks up both exports before calling either, prints their results unjudged, and exits 0 after
// the calls, 1 on a load or lookup failure, 2 on bad usage.
int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '\0') {
    std::fputs("usage: hpcorvane_without_host DRIVER\n", stderr);
    return 2;
  }
  // RTLD_NOW makes an unresolved function symbol fail here, with a dlerror text, instead of during
  // a later call.
  void* driver = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!driver) {
    std::fprintf(stderr, "hpcorvane_without_host: %s\n", dlerror());
    return 1;
  }
  auto open = reinterpret_cast<std::int32_t (*)(std::int32_t)>(dlsym(driver, "OpenAdapter"));
  auto count = reinterpret_cast<std::int32_t (*)()>(dlsym(driver, "GetNumAdapters"));
  if (open == nullptr || count == nullptr) {
    std::fprintf(stderr, "hpcorvane_without_host: %s exports no OpenAdapter or GetNumAdapters\n", argv[1]);
    dlclose(driver);
    return 1;
  }
  // Open runs before count, so the printed count is taken after the open attempt, whatever it
  // returned.
  const std::int32_t handle = open(0);
  const std::int32_t adapters = count();
  std::printf("OpenAdapter %d GetNumAdapters %d\n", handle, adapters);
  dlclose(driver);
  return 0;
}
