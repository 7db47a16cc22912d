#include "OxaLabVIEW.h"

#include <dlfcn.h>

#include "labview/lvprogram.h"

namespace OxaDaq {

namespace {

CLabVIEWHooks& Hooks() {
  static CLabVIEWHooks hooks;
  return hooks;
}

using labview::ProgramSymbol;

using Lookup = void* (*)(void* module, const char* name);

[[nodiscard]] bool BindFrom(void* module, Lookup lookup) {
  CLabVIEWHooks found;
  found.setCleanupProc = reinterpret_cast<LvRTSetCleanupProcFunction>(lookup(module, LV_NAME_RT_SET_CLEANUP_PROC));
  found.getAppWindHandle = reinterpret_cast<LvGetLVAppWindHandleFunction>(lookup(module, LV_NAME_GET_APP_WIND_HANDLE));
  found.occur = reinterpret_cast<LvOccurFunction>(lookup(module, LV_NAME_OCCUR));
  found.numericArrayResize = reinterpret_cast<LvNumericArrayResizeFunction>(lookup(module, LV_NAME_NUMERIC_ARRAY_RESIZE));
  if (found.setCleanupProc == nullptr || found.getAppWindHandle == nullptr || found.occur == nullptr ||
      found.numericArrayResize == nullptr)
    return false;
  Hooks() = found;
  return true;
}

}  // namespace

const CLabVIEWHooks& LabVIEWHooks() { return Hooks(); }

void BindLabVIEWHooks() noexcept {
  Hooks() = CLabVIEWHooks{};
  void* program = dlopen(nullptr, RTLD_LAZY);
  if (program == nullptr) return;
  const bool bound = BindFrom(program, ProgramSymbol);
  const bool hostsRuntime = !bound && ProgramSymbol(program, LV_NAME_RUNTIME_TABLE) != nullptr;
  dlclose(program);
  if (!hostsRuntime) return;
  // Only a run time that is already there: loading one for this would run its code in any host.
  // The handle stays open, so the bound entry points stay valid.
  void* runtime = dlopen(LV_RUNTIME_LIBRARY, RTLD_LAZY | RTLD_NOLOAD);
  if (runtime != nullptr && !BindFrom(runtime, [](void* module, const char* name) { return dlsym(module, name); }))
    dlclose(runtime);
}

}  // namespace OxaDaq
