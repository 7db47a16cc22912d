// A process without the host's services: loads the driver and calls two exports.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  void* driver = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!driver) return 1;
  auto open = reinterpret_cast<std::int32_t (*)(std::int32_t)>(dlsym(driver, "OpenAdapter"));
  auto count = reinterpret_cast<std::int32_t (*)()>(dlsym(driver, "GetNumAdapters"));
  std::printf("OpenAdapter %d GetNumAdapters %d\n", open(0), count());
  dlclose(driver);
  return 0;
}
