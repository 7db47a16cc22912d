#include "LvHost.h"

#include <dlfcn.h>

#include "labview/lvprogram.h"

namespace cvlv {

using labview::ProgramSymbol;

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
