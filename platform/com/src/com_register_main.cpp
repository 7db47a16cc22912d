// com-register: registers in-process servers in the registry stand-in (or, with -u, removes their
// registration), as regsvr32 does on Windows: each server is loaded and its own
// DllRegisterServer or DllUnregisterServer writes or removes the keys.
//
//   com-register [-u] server.so...
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "com/com.h"

int main(int argc, char** argv) {
  int first = 1;
  const bool unregister = argc > 1 && std::strcmp(argv[1], "-u") == 0;
  if (unregister) ++first;
  if (first >= argc || argv[first][0] == '-') {
    std::fprintf(stderr, "usage: %s [-u] server.so...   (registers each in-process server; -u removes)\n", argv[0]);
    return 2;
  }
  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  int failed = 0;
  for (int i = first; i < argc; ++i) {
    void* module = dlopen(argv[i], RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      std::fprintf(stderr, "com-register: %s\n", dlerror());
      ++failed;
      continue;
    }
    auto call = reinterpret_cast<DllRegisterServerFn>(dlsym(module, entry));
    const HRESULT hr = call != nullptr ? call() : E_FAIL;
    if (FAILED(hr)) {
      std::fprintf(stderr, "com-register: %s: %s failed (0x%08X)\n", argv[i], entry, static_cast<unsigned>(hr));
      ++failed;
    } else {
      std::printf("%s %s\n", unregister ? "unregistered" : "registered", argv[i]);
    }
    dlclose(module);
  }
  CoFreeUnusedLibraries();
  return failed == 0 ? 0 : 1;
}
