// Plays the toolbox's part: creates the framework's adaptor by its program identifier, prints
// the hardware information of every framework device, and the error text of a failed open.
//
//   toolbox_info
//
// When the adaptor is not registered yet, the program registers the copy in the build's library
// folder for its own run and removes that registration again at the end.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "toolbox/engine.h"

namespace {

void Print(const toolbox::Member& m) {
  if (m.value.vt == VT_BSTR) {
    std::printf("%s: %s\n", m.name.c_str(), com::ToUtf8(m.value.bstrVal).c_str());
    return;
  }
  if (m.value.vt != (VT_ARRAY | VT_BSTR)) return;
  std::printf("%s:\n", m.name.c_str());
  const std::size_t n = com::ElementCount(m.value.parray);
  LONG rows = static_cast<LONG>(n) - 1;
  if (SafeArrayGetDim(m.value.parray) == 2) (void)SafeArrayGetUBound(m.value.parray, 1, &rows);
  const std::size_t height = static_cast<std::size_t>(rows + 1);
  com::SafeArrayData<BSTR> cells(m.value.parray);
  if (!cells.data() || height == 0) return;
  for (std::size_t r = 0; r < height; ++r) {
    std::printf(" ");
    for (std::size_t c = r; c < n; c += height) std::printf(" %-40s", com::ToUtf8(cells[c]).c_str());
    std::printf("\n");
  }
}

}  // namespace

int main() {
  void* module = nullptr;
  com::ComPtr<ImwAdaptor> adaptor;
  HRESULT hr = toolbox::CreateAdaptor("Oxadaqm.Adaptor", adaptor);
  if (FAILED(hr)) {
    module = dlopen(OXADAQM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    auto registerServer = module ? reinterpret_cast<DllRegisterServerFn>(dlsym(module, "DllRegisterServer")) : nullptr;
    if (!registerServer || FAILED(registerServer()) || FAILED(hr = toolbox::CreateAdaptor("Oxadaqm.Adaptor", adaptor))) {
      std::fprintf(stderr, "toolbox_info: the adaptor cannot be created (0x%08X)\n", static_cast<unsigned>(hr));
      return 1;
    }
  }

  std::vector<toolbox::Member> info;
  hr = toolbox::ReadAdaptorInfo(adaptor.Get(), info);
  if (FAILED(hr)) {
    std::fprintf(stderr, "toolbox_info: AdaptorInfo failed (0x%08X)\n", static_cast<unsigned>(hr));
  } else {
    for (const toolbox::Member& m : info) Print(m);
  }

  toolbox::DeviceEngine engine;
  (void)engine.DefineProperty("SampleRate", com::Variant::R8(1000));
  const HRESULT open = engine.Open(adaptor.Get(), ImwInput::iid, {com::Variant::Str("#1")});
  com::Bstr text;
  (void)adaptor->TranslateError(open, text.Put());
  std::printf("\nanaloginput('OxaDaq','#1'): 0x%08X %s\n", static_cast<unsigned>(open), text.Utf8().c_str());

  adaptor.Reset();
  if (module) {
    if (auto unregisterServer = reinterpret_cast<DllUnregisterServerFn>(dlsym(module, "DllUnregisterServer")))
      (void)unregisterServer();
    dlclose(module);
  }
  CoFreeUnusedLibraries();
  return FAILED(hr) ? 1 : 0;
}
