// The ActiveX server as a client meets it, for the benchmarks: loaded by path, registered into a
// registry of the benchmark's own (in its scratch folder, kept from run to run), and reached only
// through activation. The including program defines COM_DEFINE_MODULE() (the interfaces'
// descriptions count their objects there).
#pragma once

#include <dlfcn.h>
#include <stdlib.h>

#include "com/com.h"
#include "oxadaqax/oxadaqax.h"

namespace ax_bench {

// True once the server is loaded and registered; done once, and the server stays loaded until
// the process ends.
inline bool ServerReady() {
  static const bool ready = [] {
    setenv("CORVANE_REGISTRY_DIR", BENCH_SCRATCH_DIR "/registry", 1);
    void* module = dlopen(OXADAQAX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return false;
    auto reg = reinterpret_cast<DllRegisterServerFn>(dlsym(module, "DllRegisterServer"));
    return reg != nullptr && SUCCEEDED(reg());
  }();
  return ready;
}

// A new object of the server's class `progId` through activation; null when anything fails.
template <class I>
com::ComPtr<I> Create(const char16_t* progId) {
  com::ComPtr<I> object;
  CLSID clsid{};
  if (!ServerReady() || FAILED(CLSIDFromProgID(progId, &clsid))) return object;
  (void)CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, I::iid, object.PutVoid());
  return object;
}

// A session with the analog-input channels of `resource` (-10 to 10 V, single-ended); null when
// anything fails.
inline com::ComPtr<IOxaSession> AiSession(const char* resource) {
  com::ComPtr<IOxaSession> session = Create<IOxaSession>(u"oxadaqax.OxaSession");
  if (session && FAILED(session->CreateAIChannel(com::Bstr(resource).Get(), -10.0, 10.0, OxaAIChannelInputModeSingleEnded)))
    session = nullptr;
  return session;
}

}  // namespace ax_bench
