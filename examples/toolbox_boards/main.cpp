// Plays the toolbox's part with both adaptors: creates the framework's adaptor by its program
// identifier and the board-API adaptor by its class identity, prints what each reports, then
// acquires ten buffers from the first board through the board-API adaptor and prints their
// first samples.
//
//   toolbox_boards
//
// Adaptors not registered yet are registered from the suite's library folder for this run and
// unregistered again at the end.
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "adaptor_registration.h"
#include "toolbox/engine.h"
#include "../example_command_line.h"

namespace {

void Print(const toolbox::Member& m) {
  if (m.value.vt == VT_BSTR) {
    std::printf("  %s: %s\n", m.name.c_str(), com::ToUtf8(m.value.bstrVal).c_str());
  } else if (m.value.vt == (VT_ARRAY | VT_BSTR)) {
    std::printf("  %s:", m.name.c_str());
    com::SafeArrayData<BSTR> cells(m.value.parray);
    for (std::size_t i = 0; cells.data() && i < com::ElementCount(m.value.parray); ++i)
      std::printf(" %s", com::ToUtf8(cells[i]).c_str());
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

// analoginput('corvane',0) with channels 0 and 1 at 5000 scans a second in buffers of 500 scans.
HRESULT AcquireTenBuffers(ImwAdaptor* adaptor) {
  toolbox::DeviceEngine engine;
  HRESULT hr = engine.DefineStandardProperties(ImwInput::iid);
  if (SUCCEEDED(hr)) hr = engine.DefineProperty("SamplesAcquiredActionCount", com::Variant::R8(500));
  if (SUCCEEDED(hr)) hr = engine.Open(adaptor, ImwInput::iid, {com::Variant::I4(0)});
  for (LONG channel : {0, 1})
    if (SUCCEEDED(hr)) hr = engine.AddChannel(NPAICHANNEL, channel);
  if (SUCCEEDED(hr)) hr = engine.Set("SampleRate", com::Variant::R8(5000));
  if (SUCCEEDED(hr)) hr = engine.Set("BufferingConfig", Pair(500, 4));
  if (SUCCEEDED(hr)) hr = engine.Start();
  if (SUCCEEDED(hr)) hr = engine.Trigger();
  // The adaptor moves each frame on this thread, the one that started it: the wait processes
  // this thread's messages, as the toolbox's thread does.
  if (SUCCEEDED(hr)) (void)engine.WaitForBuffers(10, std::chrono::seconds(30));
  engine.Close();
  const auto returned = engine.Returned();
  if (FAILED(hr) || returned.size() < 10) {
    std::fprintf(stderr, "toolbox_boards: the acquisition did not run (0x%08X)\n", static_cast<unsigned>(hr));
    return FAILED(hr) ? hr : E_FAIL;
  }
  LONGLONG points = 0;
  for (const auto& b : returned) points += b.validPoints;
  std::printf("\nanaloginput('corvane',0), channels 0 and 1 at 5000 scans/s: %zu buffers, %lld samples\n",
              returned.size(), static_cast<long long>(points));
  std::vector<std::uint16_t> first(returned[0].data.size() / 2);
  std::memcpy(first.data(), returned[0].data.data(), first.size() * 2);
  std::printf("  first scans (ch0 ch1):");
  for (std::size_t i = 0; i + 1 < first.size() && i < 16; i += 2) std::printf(" (%u %u)", first[i], first[i + 1]);
  std::printf("\n");
  for (const std::string& w : engine.Warnings()) std::printf("  warning: %s\n", w.c_str());
  return S_OK;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int end = example_command_line(argc, argv, "toolbox_boards", 0,
      "usage: toolbox_boards\n"
      "Plays the MATLAB toolbox with both adaptors, then ten buffers from the first board through\n"
      "the board-API adaptor.\n"); end >= 0)
    return end;
  int failures = 0;
  {
    Registered framework, boards;
    com::ComPtr<ImwAdaptor> oxadaq, corvane;
    if (FAILED(Create("Oxadaqm.Adaptor", "libOxaDaqm.so", framework, oxadaq)) ||
        FAILED(Create(kBoardAdaptor, "libCorvane.so", boards, corvane))) {
      std::fprintf(stderr, "toolbox_boards: an adaptor cannot be created\n");
      return 1;
    }
    for (ImwAdaptor* adaptor : {oxadaq.Get(), corvane.Get()}) {
      std::vector<toolbox::Member> info;
      if (FAILED(toolbox::ReadAdaptorInfo(adaptor, info))) {
        ++failures;
        continue;
      }
      std::printf("%s\n", adaptor == oxadaq.Get() ? "framework adaptor" : "board-API adaptor");
      for (const toolbox::Member& m : info) Print(m);
    }
    if (FAILED(AcquireTenBuffers(corvane.Get()))) ++failures;
  }
  CoFreeUnusedLibraries();
  return failures ? 1 : 0;
}
