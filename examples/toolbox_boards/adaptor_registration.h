// What the toolbox examples share: the board-API adaptor's class identity, and creating an
// adaptor that is not registered yet from its library, loaded by name from the program's run path,
// for the run.
#pragma once

#include <dlfcn.h>

#include "toolbox/engine.h"

namespace {

constexpr CLSID kBoardAdaptor{0x0541F0E1, 0xCD12, 0x11D4, {0xB8, 0x0E, 0x00, 0xC0, 0x26, 0x28, 0xDD, 0xD8}};

// A server this run registered, unregistered and unloaded again at the end.
struct Registered {
  void* module = nullptr;
  ~Registered() {
    if (!module) return;
    if (auto unregisterServer = reinterpret_cast<DllUnregisterServerFn>(dlsym(module, "DllUnregisterServer")))
      (void)unregisterServer();
    dlclose(module);
  }
};

template <class Id>
HRESULT Create(const Id& id, const char* library, Registered& registered, com::ComPtr<ImwAdaptor>& adaptor) {
  if (SUCCEEDED(toolbox::CreateAdaptor(id, adaptor))) return S_OK;
  registered.module = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  auto registerServer =
      registered.module ? reinterpret_cast<DllRegisterServerFn>(dlsym(registered.module, "DllRegisterServer")) : nullptr;
  if (!registerServer || FAILED(registerServer())) return E_FAIL;
  return toolbox::CreateAdaptor(id, adaptor);
}

}  // namespace
