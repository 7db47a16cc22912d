#include "HostServices.h"

#include <dlfcn.h>

namespace hpcorvane {
namespace {

template <typename F>
void Bind(void* module, const char* name, F& entry) {
  entry = reinterpret_cast<F>(dlsym(module, name));
}

HostServices BindServices() {
  HostServices s;
  // RTLD_NOLOAD: only a services library the host has loaded already.
  void* module = dlopen("libveesrvcs.so", RTLD_NOW | RTLD_NOLOAD);
  if (!module) return s;
  Bind(module, "veeRaiseError", s.raiseError);
  Bind(module, "veeMallocMem", s.mallocMem);
  Bind(module, "veeFreeMem", s.freeMem);
  Bind(module, "veeReallocMem", s.reallocMem);
  dlclose(module);  // drops only the reference NOLOAD took
  return s;
}

}  // namespace

const HostServices& Services() {
  static const HostServices services = BindServices();
  return services;
}

}  // namespace hpcorvane
