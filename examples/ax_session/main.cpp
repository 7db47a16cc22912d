// Plays a COM client of the framework's ActiveX server: creates a session by its program
// identifier, adds four simulated analog-input channels, reads a few scans through the
// interfaces' virtual functions and then through IDispatch by name, as a script would, and
// shows how a failure is reported.
//
//   ax_session [resource]      (default simu://Dev0/ai0:3)
//
// When the server is not registered yet, the program registers the copy in the build's library
// folder for its own run and removes that registration again at the end.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "com/com.h"
#include "oxadaqax/oxadaqax.h"

namespace {

constexpr int kScans = 3;

void PrintScan(const char* how, int scan, SAFEARRAY* values) {
  std::printf("%-10s %4d", how, scan);
  com::SafeArrayData<double> data(values);
  for (std::size_t i = 0; data.data() && i < com::ElementCount(values); ++i) std::printf(" %10.4f", data[i]);
  std::printf("\n");
}

HRESULT Fail(const char* what, HRESULT hr) {
  std::fprintf(stderr, "ax_session: %s failed (0x%08X) %s\n", what, static_cast<unsigned>(hr),
               com::TakeErrorDescription().c_str());
  return hr;
}

HRESULT Run(const std::string& resource) {
  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(u"oxadaqax.OxaSession", &clsid);
  com::ComPtr<IOxaSession> session;
  if (SUCCEEDED(hr)) hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IOxaSession::iid, session.PutVoid());
  if (FAILED(hr)) return Fail("creating oxadaqax.OxaSession", hr);

  hr = session->CreateAIChannel(com::Bstr(resource).Get(), -10.0, 10.0, OxaAIChannelInputModeSingleEnded);
  if (FAILED(hr)) return Fail("CreateAIChannel", hr);
  if (FAILED(hr = session->ConfigureTimingForSimpleIO())) return Fail("ConfigureTimingForSimpleIO", hr);
  if (FAILED(hr = session->Start())) return Fail("Start", hr);

  com::ComPtr<IOxaDevice> device;
  com::Bstr name;
  int channels = 0;
  if (SUCCEEDED(session->GetDevice(device.Put())) && SUCCEEDED(device->GetDeviceName(name.Put())) &&
      SUCCEEDED(session->GetNumberOfChannels(&channels)))
    std::printf("%s: %s, %d channels, simple I/O\n", resource.c_str(), name.Utf8().c_str(), channels);

  com::ComPtr<IOxaDataStream> stream;
  if (FAILED(hr = session->GetDataStream(stream.Put()))) return Fail("GetDataStream", hr);
  for (int scan = 0; scan < kScans; ++scan) {
    com::SafeArray values;
    if (FAILED(hr = stream->ReadOneScaledScan(values.Put()))) return Fail("ReadOneScaledScan", hr);
    PrintScan("virtual", scan, values.Get());
  }
  com::ComPtr<IDispatch> script;
  if (FAILED(hr = stream.As(script))) return Fail("QueryInterface(IDispatch)", hr);
  for (int scan = 0; scan < kScans; ++scan) {
    com::Variant values;
    if (FAILED(hr = com::InvokeByName(script.Get(), u"ReadOneScaledScan", {}, &values))) return Fail("Invoke", hr);
    PrintScan("IDispatch", scan, values.parray);
  }
  if (FAILED(hr = session->Stop())) return Fail("Stop", hr);

  // What a client sees of a framework failure: the mapped HRESULT and the framework's message.
  com::ComPtr<IOxaSession> other;
  if (SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IOxaSession::iid, other.PutVoid()))) {
    const HRESULT refused =
        other->CreateAIChannel(com::Bstr("nodriver://Dev0/ai0").Get(), -10.0, 10.0, OxaAIChannelInputModeSingleEnded);
    std::printf("\nCreateAIChannel(\"nodriver://Dev0/ai0\"): 0x%08X %s\n", static_cast<unsigned>(refused),
                com::TakeErrorDescription().c_str());
  }
  return S_OK;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    std::fprintf(stderr, "usage: %s [resource]   (default simu://Dev0/ai0:3)\n", argv[0]);
    return 2;
  }
  const std::string resource = argc == 2 ? argv[1] : "simu://Dev0/ai0:3";
  CLSID clsid{};
  void* module = nullptr;
  if (FAILED(CLSIDFromProgID(u"oxadaqax.OxaSession", &clsid))) {
    module = dlopen(OXADAQAX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    auto registerServer = module ? reinterpret_cast<DllRegisterServerFn>(dlsym(module, "DllRegisterServer")) : nullptr;
    if (!registerServer || FAILED(registerServer())) {
      std::fprintf(stderr, "ax_session: the server cannot be registered\n");
      return 1;
    }
  }
  const HRESULT hr = Run(resource);
  if (module) {
    if (auto unregisterServer = reinterpret_cast<DllUnregisterServerFn>(dlsym(module, "DllUnregisterServer")))
      (void)unregisterServer();
    dlclose(module);
  }
  CoFreeUnusedLibraries();
  return FAILED(hr) ? 1 : 0;
}
