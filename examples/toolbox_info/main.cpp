// Plays the toolbox's part: creates the framework's adaptor by its program identifier, prints
// the hardware information of every framework device and the error text of a failed open, then
// acquires one second of simulated analog input into the engine's buffers and prints its first
// samples and the events the device reported.
//
//   toolbox_info
//
// When the adaptor is not registered yet, the program registers the copy in its own library folder
// (../lib, through its run path) for its own run and removes that registration again at the end.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "toolbox/engine.h"
#include "../example_command_line.h"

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

com::Variant Pair(double a, double b) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_R8, 0, 2);
  com::SafeArrayData<double> d(psa);
  if (d.data()) {
    d[0] = a;
    d[1] = b;
  }
  return com::Variant::Array(psa, VT_R8);
}

// analoginput('OxaDaq',0) with channels 0 and 2, 1000 scans a second in buffers of 250 scans.
HRESULT AcquireOneSecond(ImwAdaptor* adaptor) {
  toolbox::DeviceEngine engine;
  HRESULT hr = engine.DefineStandardProperties(ImwInput::iid);
  if (SUCCEEDED(hr)) hr = engine.Open(adaptor, ImwInput::iid, {com::Variant::R8(0)});
  for (LONG channel : {0, 2})
    if (SUCCEEDED(hr)) hr = engine.AddChannel(NPAICHANNEL, channel);
  if (SUCCEEDED(hr)) hr = engine.Set("SampleRate", com::Variant::R8(1000));
  if (SUCCEEDED(hr)) hr = engine.Set("BufferingConfig", Pair(250, 4));
  if (SUCCEEDED(hr)) hr = engine.Set("SamplesPerTrigger", com::Variant::R8(1000));
  if (SUCCEEDED(hr)) hr = engine.Start();
  if (SUCCEEDED(hr)) hr = engine.Trigger();
  if (FAILED(hr) || !engine.WaitForEvent(EVENT_STOP, std::chrono::seconds(30))) {
    std::fprintf(stderr, "toolbox_info: the acquisition did not run (0x%08X)\n", static_cast<unsigned>(hr));
    return FAILED(hr) ? hr : E_FAIL;
  }
  engine.Close();
  const auto returned = engine.Returned();
  LONGLONG points = 0;
  for (const auto& b : returned) points += b.validPoints;
  std::printf("\nanaloginput('OxaDaq',0), channels 0 and 2 at 1000 scans/s: %zu buffers, %lld samples\n",
              returned.size(), static_cast<long long>(points));
  if (!returned.empty()) {
    std::vector<std::int16_t> first(returned[0].data.size() / 2);
    std::memcpy(first.data(), returned[0].data.data(), first.size() * 2);
    std::printf("  first scans (ch0 ch2):");
    for (std::size_t i = 0; i + 1 < first.size() && i < 16; i += 2) std::printf(" (%d %d)", first[i], first[i + 1]);
    std::printf("\n");
  }
  for (const toolbox::Event& e : engine.Events())
    std::printf("  event %d at sample %lld%s%s\n", static_cast<int>(e.code), static_cast<long long>(e.sample),
                e.text.empty() ? "" : ": ", e.text.c_str());
  return S_OK;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int end = example_command_line(argc, argv, "toolbox_info", 0,
      "usage: toolbox_info\n"
      "Plays the MATLAB toolbox with the framework's adaptor: its hardware information, then one\n"
      "second of simulated analog input.\n"); end >= 0)
    return end;
  void* module = nullptr;
  com::ComPtr<ImwAdaptor> adaptor;
  HRESULT hr = toolbox::CreateAdaptor("Oxadaqm.Adaptor", adaptor);
  if (FAILED(hr)) {
    module = dlopen("libOxaDaqm.so", RTLD_NOW | RTLD_LOCAL);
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
  if (SUCCEEDED(hr)) hr = AcquireOneSecond(adaptor.Get());

  adaptor.Reset();
  if (module) {
    if (auto unregisterServer = reinterpret_cast<DllUnregisterServerFn>(dlsym(module, "DllUnregisterServer")))
      (void)unregisterServer();
    dlclose(module);
  }
  CoFreeUnusedLibraries();
  return FAILED(hr) ? 1 : 0;
}
