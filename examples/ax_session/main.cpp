// Plays a COM client of the framework's ActiveX server: creates a session by its program
// identifier, adds four simulated analog-input channels, reads a few scans through the
// interfaces' virtual functions and then through IDispatch by name, as a script would, reads
// asynchronously through a scaled reader whose events it prints, and shows how a failure is
// reported.
//
//   ax_session [resource]      (default simu://Dev0/ai0:3)
//
// When the server is not registered yet, the program registers the copy in its own library folder
// (../lib, through its run path) for its own run and removes that registration again at the end.
#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "com/com.h"
#include "oxadaqax/oxadaqax.h"
#include "../example_command_line.h"

// The client's own objects (its event sink) are counted apart from the server's.
COM_DEFINE_MODULE()

namespace {

constexpr int kScans = 3;

void PrintScan(const char* how, int scan, SAFEARRAY* values) {
  std::printf("%-10s %4d", how, scan);
  com::SafeArrayData<double> data(values);
  for (std::size_t i = 0; data.data() && i < com::ElementCount(values); ++i) std::printf(" %10.4f", data[i]);
  std::printf("\n");
}

// The client's event sink: prints each OnDataReady it gets (the array is the sink's own copy,
// valid only during the call) and lets the client wait for the next one.
class PrintingSink : public _IOxaAnalogScaledReaderEvents {
 public:
  using Interfaces = com::Interfaces<_IOxaAnalogScaledReaderEvents>;
  explicit PrintingSink(std::size_t channels) : channels_(channels) {}
  HRESULT GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
    if (id != 1 || !params || params->cArgs != 1 || params->rgvarg[0].vt != (VT_ARRAY | VT_R8)) return DISP_E_MEMBERNOTFOUND;
    SAFEARRAY* values = params->rgvarg[0].parray;
    std::lock_guard lock(mutex_);
    ++events_;
    // The samples lie scan after scan in memory whatever bounds the array declares.
    const std::size_t count = com::ElementCount(values);
    std::printf("OnDataReady %d: %zu scan(s), first scan", events_, channels_ ? count / channels_ : 0);
    com::SafeArrayData<double> data(values);
    for (std::size_t c = 0; data.data() && c < channels_ && c < count; ++c) std::printf(" %10.4f", data[c]);
    std::printf("\n");
    changed_.notify_all();
    return S_OK;
  }
  bool WaitForEvent(int n) {
    std::unique_lock lock(mutex_);
    // Generous: the event needs only a frame at the run's rate, but a loaded machine may keep
    // the reader's worker from it a long while.
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return events_ >= n; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  const std::size_t channels_;
  int events_ = 0;
};

HRESULT Fail(const char* what, HRESULT hr) {
  std::fprintf(stderr, "ax_session: %s failed (0x%08X) %s\n", what, static_cast<unsigned>(hr),
               com::TakeErrorDescription().c_str());
  return hr;
}

// The session cleaned up, set up again for buffered input and read asynchronously: the reader's
// workers read and fire the events into the connected sink while the client only waits.
HRESULT ReadAsynchronously(IOxaSession* session, const std::string& resource) {
  HRESULT hr;
  if (FAILED(hr = session->CleanUp())) return Fail("CleanUp", hr);
  if (FAILED(hr = session->CreateAIChannel(com::Bstr(resource).Get(), -10.0, 10.0, OxaAIChannelInputModeSingleEnded)))
    return Fail("CreateAIChannel", hr);
  com::ComPtr<IOxaDataStream> stream;
  if (FAILED(hr = session->GetDataStream(stream.Put()))) return Fail("GetDataStream", hr);
  // A failed asynchronous read fires no event, and data that waits too long is lost: a ring of
  // 6.4 s (the simple I/O run left one frame) keeps a loaded machine from losing the scans the
  // reads below take.
  if (FAILED(hr = stream->SetNumberOfFrames(64))) return Fail("SetNumberOfFrames", hr);
  if (FAILED(hr = session->ConfigureTimingForBufferedIO(100, OxaTimingClockSourceInternal, 1000.0, OxaDigitalEdgeRising,
                                                        OxaTimingDurationContinuous)))
    return Fail("ConfigureTimingForBufferedIO", hr);
  com::ComPtr<IOxaAnalogScaledReader> reader;
  if (FAILED(hr = CoCreateInstance(CLSID_OxaAnalogScaledReader, nullptr, CLSCTX_INPROC_SERVER,
                                   IOxaAnalogScaledReader::iid, reader.PutVoid())))
    return Fail("creating oxadaqax.OxaAnalogScaledReader", hr);
  IOxaDataStream* bound = stream.Get();
  if (FAILED(hr = reader->SetDataStream(&bound))) return Fail("SetDataStream", hr);

  com::ComPtr<IUnknown> sinkObject;
  int channels = 0;
  if (FAILED(hr = session->GetNumberOfChannels(&channels))) return Fail("GetNumberOfChannels", hr);
  if (FAILED(hr = com::ComObject<PrintingSink>::Create(nullptr, IID_IUnknown, sinkObject.PutVoid(),
                                                        static_cast<std::size_t>(channels))))
    return Fail("creating the sink", hr);
  com::ComPtr<_IOxaAnalogScaledReaderEvents> events;
  (void)sinkObject.As(events);
  auto* sink = static_cast<PrintingSink*>(events.Get());
  com::ComPtr<IConnectionPointContainer> container;
  com::ComPtr<IConnectionPoint> point;
  DWORD cookie = 0;
  if (FAILED(hr = reader.As(container)) ||
      FAILED(hr = container->FindConnectionPoint(_IOxaAnalogScaledReaderEvents::iid, point.Put())) ||
      FAILED(hr = point->Advise(sinkObject.Get(), &cookie)))
    return Fail("connecting the sink", hr);

  if (FAILED(hr = session->Start())) return Fail("Start", hr);
  std::printf("\nasynchronous reads, 1000 scans/s:\n");
  bool arrived = SUCCEEDED(hr = reader->ReadSingleScanAsync()) && sink->WaitForEvent(1);
  arrived = arrived && SUCCEEDED(hr = reader->ReadMultipleScansAsync(50, nullptr)) && sink->WaitForEvent(2);
  (void)point->Unadvise(cookie);
  (void)session->Stop();
  if (FAILED(hr)) return Fail("an asynchronous read", hr);
  if (!arrived) {
    std::fprintf(stderr, "ax_session: no OnDataReady event arrived\n");
    return E_FAIL;
  }
  return S_OK;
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
  if (FAILED(hr = ReadAsynchronously(session.Get(), resource))) return hr;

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
  if (const int end = example_command_line(argc, argv, "ax_session", 1, "usage: ax_session [resource]   (default simu://Dev0/ai0:3)\n");
      end >= 0)
    return end;
  const std::string resource = argc == 2 ? argv[1] : "simu://Dev0/ai0:3";
  CLSID clsid{};
  void* module = nullptr;
  if (FAILED(CLSIDFromProgID(u"oxadaqax.OxaSession", &clsid))) {
    module = dlopen("liboxadaqax.so", RTLD_NOW | RTLD_LOCAL);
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
