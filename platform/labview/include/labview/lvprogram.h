// Finding the host's run-time entry points: the program's own definitions only.
#pragma once

#include <dlfcn.h>
#include <link.h>

namespace labview {

// A symbol the program itself defines, not one of a library it happens to have loaded: a lookup
// in the program's handle searches every loaded library too, and one of those may define the name
// for its own purposes.
inline void* ProgramSymbol(void* program, const char* name) {
  void* address = dlsym(program, name);
  if (address == nullptr) return nullptr;
  struct link_map* programMap = nullptr;
  struct link_map* owner = nullptr;
  Dl_info info{};
  if (dlinfo(program, RTLD_DI_LINKMAP, &programMap) != 0 ||
      dladdr1(address, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) == 0 || owner != programMap)
    return nullptr;
  return address;
}

}  // namespace labview
