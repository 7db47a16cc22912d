// A loaded library's own function, as GetProcAddress gives a host that calls it: dlsym on a
// library's handle also finds what the library's dependencies define (the C library's free,
// abort, exit), and a library's data objects as well, which a host that calls names from a script
// or a file must never reach.
#pragma once

#include <dlfcn.h>
#include <link.h>

namespace win {

// The address of `name` when the library behind `module` (a dlopen handle) defines it itself as a
// function; null otherwise: when a dependency of it defines the name, or the name is data.
inline void* ModuleExport(void* module, const char* name) {
  if (module == nullptr || name == nullptr) return nullptr;
  void* symbol = dlsym(module, name);
  if (symbol == nullptr) return nullptr;
  Dl_info info;
  void* definer = nullptr;
  struct link_map* own = nullptr;
  if (dladdr1(symbol, &info, &definer, RTLD_DL_LINKMAP) == 0) return nullptr;
  if (dlinfo(module, RTLD_DI_LINKMAP, &own) != 0 || definer != own) return nullptr;
  // The symbol table's entry at that address says what it is.
  void* found = nullptr;
  if (dladdr1(symbol, &info, &found, RTLD_DL_SYMENT) == 0 || found == nullptr || info.dli_saddr != symbol)
    return nullptr;
  const unsigned char type = ELF64_ST_TYPE(static_cast<const ElfW(Sym)*>(found)->st_info);
  return type == STT_FUNC || type == STT_GNU_IFUNC ? symbol : nullptr;
}

}  // namespace win
