// A loaded library's own export, as GetProcAddress gives it on Windows: dlsym on a library's
// handle also finds what the library's dependencies define (the C library's free, abort, exit),
// which a host that calls names from a script or a file must never reach.
#pragma once

#include <dlfcn.h>
#include <link.h>

namespace win {

// The address of `name` when the library behind `module` (a dlopen handle) defines it itself;
// null otherwise, also when a dependency of it defines the name.
inline void* ModuleExport(void* module, const char* name) {
  if (module == nullptr || name == nullptr) return nullptr;
  void* symbol = dlsym(module, name);
  if (symbol == nullptr) return nullptr;
  Dl_info info;
  void* definer = nullptr;
  struct link_map* own = nullptr;
  if (dladdr1(symbol, &info, &definer, RTLD_DL_LINKMAP) == 0) return nullptr;
  if (dlinfo(module, RTLD_DI_LINKMAP, &own) != 0) return nullptr;
  return definer == own ? symbol : nullptr;
}

}  // namespace win
