#include "LvHost.h"

#include <dlfcn.h>
#include <link.h>

namespace cvlv {

namespace {

// Only the program's own definition counts: a lookup in the program's handle also searches every
// library it has loaded, and one of those may define the name for its own purposes.
void* ProgramSymbol(void* program, const char* name) {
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

}  // namespace

LvOccurFunction FindHostOccurrence() noexcept {
  void* program = dlopen(nullptr, RTLD_LAZY);
  if (program == nullptr) return nullptr;
  void* occur = ProgramSymbol(program, LV_NAME_OCCUR);
  const bool hostsRuntime = occur == nullptr && ProgramSymbol(program, LV_NAME_RUNTIME_TABLE) != nullptr;
  dlclose(program);
  if (hostsRuntime) {
    // Never loads the run time: only one that the host has loaded already. The handle stays
    // open, so that the function stays valid for the library's life.
    if (void* runtime = dlopen(LV_RUNTIME_LIBRARY, RTLD_LAZY | RTLD_NOLOAD); runtime != nullptr) {
      occur = dlsym(runtime, LV_NAME_OCCUR);
      if (occur == nullptr) dlclose(runtime);
    }
  }
  return reinterpret_cast<LvOccurFunction>(occur);
}

}  // namespace cvlv
