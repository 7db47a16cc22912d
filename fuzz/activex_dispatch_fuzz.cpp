// Any bytes as a COM client's calls into the ActiveX server: the first byte picks a session on
// the simulated device (analog or digital, input or output, started for simple I/O), the rest
// is a series of IDispatch::Invoke calls on its data stream, device, timing, start trigger, or a
// writer and a reader bound to the stream, by name or by any dispatch identifier, with argument
// variants of every kind: numbers, texts, missing arguments, references, and arrays of any
// element type and shape. Every call returns an HRESULT; none crashes, reads past an array or
// leaks what it was given.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <type_traits>
#include <vector>

#include "com/com.h"
#include "fuzz_support.h"
#include "oxadaqax/oxadaqax.h"

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out);

using fuzz::Check;

namespace {

// The input, read from the front; reads past its end give zeros.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Empty() const { return size_ == 0; }
  std::uint8_t Byte() { return fuzz::TakeByte(data_, size_); }
  template <class T>
  T Value() {
    T value{};
    const std::size_t n = std::min(sizeof value, size_);
    std::memcpy(&value, data_, n);
    data_ += n;
    size_ -= n;
    return value;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

struct Session {
  const char* resource;
  int kind;  // 0 AI, 1 AO, 2 DI, 3 DO
};
constexpr Session kSessions[] = {
    {"simu://Dev0/ai0:3", 0}, {"simu://Dev0/ao0:1", 1}, {"simu://Dev0/di0", 2}, {"simu://Dev0/do0", 3}};

// Method names of the stream, the device, the timing, the trigger, the readers and writers, and
// names nothing answers to.
constexpr const char16_t* kNames[] = {
    u"GetNumberOfScans", u"SetNumberOfScans", u"GetScanSize", u"SetScanSize", u"GetSampleSize",
    u"GetNumberOfFrames", u"SetNumberOfFrames", u"GetRegenerate", u"SetRegenerate", u"GetOverUnderRun",
    u"SetOverUnderRun", u"GetCurrentScan", u"GetAvailableScans", u"GetTotalScans", u"SetOffset",
    u"GetRelativeTo", u"SetRelativeTo", u"ReadOneRawScan16", u"ReadOneRawScan32", u"ReadOneScaledScan",
    u"ReadMultipleRawScans16", u"ReadMultipleRawScans32", u"ReadMultipleScaledScans", u"WriteOneRawScan16",
    u"WriteOneRawScan32", u"WriteOneScaledScan", u"WriteMultipleRawScans16", u"WriteMultipleRawScans32",
    u"WriteMultipleScaledScans", u"GetDeviceName", u"GetSerialNumber", u"GetIndex", u"SetDataStream",
    u"ReadSingleScan16", u"ReadSingleScan32", u"ReadMultipleScans16", u"ReadMultipleScans32",
    u"WriteSingleScan16", u"WriteSingleScan32", u"WriteMultipleScans16", u"WriteMultipleScans32",
    u"ReadSingleScan", u"ReadMultipleScans", u"WriteSingleScan", u"WriteMultipleScans",
    u"writeonerawscan16", u"", u"NoSuchMethod"};

// Numbers above 4096 are taken modulo 4097: any argument may become a count of scans, and a
// count in the millions only keeps the simulated device reading for long (negative counts and
// those that overflow an array's size are still reached through the scan size).
template <class T>
T Bounded(T value) {
  if constexpr (std::is_floating_point_v<T>) {
    return value > 4096 && std::isfinite(value) ? std::fmod(value, T{4097}) : value;
  } else {
    return value > 4096 ? static_cast<T>(value % 4097) : value;
  }
}

constexpr VARTYPE kElementTypes[] = {VT_I2, VT_UI2, VT_I4, VT_UI4, VT_R4, VT_R8, VT_BSTR, VT_VARIANT,
                                     VT_BOOL, VT_UI1, VT_I1, VT_I8, VT_ERROR, VT_DISPATCH, VT_UNKNOWN, VT_EMPTY};

// An array made as a client makes one: any element type, one to three dimensions of up to 64
// elements with any lower bound, its bytes from the input.
SAFEARRAY* MakeArray(Input& in, VARTYPE& vt) {
  vt = kElementTypes[in.Byte() % std::size(kElementTypes)];
  const UINT dims = 1 + in.Byte() % 3;
  std::array<SAFEARRAYBOUND, 3> bounds{};
  for (UINT d = 0; d < dims; ++d) {
    bounds[d].cElements = in.Byte() % 65;
    bounds[d].lLbound = static_cast<std::int8_t>(in.Byte());
  }
  SAFEARRAY* array = SafeArrayCreate(vt, dims, bounds.data());
  if (array == nullptr) return nullptr;
  // Numbers only: elements that own something (texts, variants, interfaces) stay empty.
  if (vt != VT_BSTR && vt != VT_VARIANT && vt != VT_DISPATCH && vt != VT_UNKNOWN) {
    void* data = nullptr;
    Check(SafeArrayAccessData(array, &data) == S_OK);
    std::size_t bytes = SafeArrayGetElemsize(array);
    for (UINT d = 0; d < dims; ++d) bytes *= bounds[d].cElements;
    for (std::size_t i = 0; i < bytes; ++i) static_cast<std::uint8_t*>(data)[i] = in.Byte();
    Check(SafeArrayUnaccessData(array) == S_OK);
  }
  return array;
}

// One argument; `keep` holds what a reference points at until the call returns (a deque, so
// that what it holds stays in place as it grows).
void MakeArgument(Input& in, VARIANT& arg, std::deque<com::Variant>& keep, int depth = 0) {
  VariantInit(&arg);
  switch (in.Byte() % 14) {
    case 0: break;
    case 1: arg.vt = VT_NULL; break;
    case 2: arg.vt = VT_I2; arg.iVal = Bounded(in.Value<SHORT>()); break;
    case 3: arg.vt = VT_I4; arg.lVal = Bounded(in.Value<LONG>()); break;
    case 4: arg.vt = VT_R8; arg.dblVal = Bounded(in.Value<double>()); break;
    case 5: arg.vt = VT_R4; arg.fltVal = Bounded(in.Value<float>()); break;
    case 6: arg.vt = VT_BOOL; arg.boolVal = in.Byte() % 2 ? VARIANT_TRUE : VARIANT_FALSE; break;
    case 7: {
      std::u16string text(in.Byte() % 16, u'\0');
      for (char16_t& c : text) c = in.Value<char16_t>();
      arg.vt = VT_BSTR;
      arg.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
      break;
    }
    case 8: arg.vt = VT_ERROR; arg.scode = DISP_E_PARAMNOTFOUND; break;
    case 9: arg.vt = VT_UI2; arg.uiVal = Bounded(in.Value<USHORT>()); break;
    case 10: arg.vt = VT_I8; arg.llVal = Bounded(in.Value<LONGLONG>()); break;
    case 11: {
      VARTYPE vt = VT_EMPTY;
      if (SAFEARRAY* array = MakeArray(in, vt)) {
        arg.vt = static_cast<VARTYPE>(VT_ARRAY | vt);
        arg.parray = array;
      }
      break;
    }
    case 12: {  // a reference to a variant, as script engines pass their variables
      if (depth > 4) break;
      VARIANT& inner = keep.emplace_back();
      MakeArgument(in, inner, keep, depth + 1);
      arg.vt = VT_BYREF | VT_VARIANT;
      arg.pvarVal = &inner;
      break;
    }
    case 13: {  // a reference to an array, as a client passes its array variable
      // Always a plain array behind it: a reference to a reference is a pointer to a pointer,
      // which no client can send.
      VARTYPE vt = VT_EMPTY;
      SAFEARRAY* array = MakeArray(in, vt);
      if (array == nullptr) break;
      VARIANT& inner = keep.emplace_back();
      inner.vt = static_cast<VARTYPE>(VT_ARRAY | vt);
      inner.parray = array;
      arg.vt = static_cast<VARTYPE>(VT_BYREF | VT_ARRAY | vt);
      arg.pparray = &inner.parray;
      break;
    }
  }
}

// Asynchronous reads are served on the readers' own threads, which may outlive the reader and so
// the input; the target keeps to calls that end on the caller's thread, so that no input leaves
// a thread (or what it holds) behind for the next.
constexpr const char16_t* kAsyncNames[] = {u"ReadSingleScan16Async",     u"ReadSingleScan32Async",
                                           u"ReadMultipleScans16Async",  u"ReadMultipleScans32Async",
                                           u"ReadSingleScanAsync",       u"ReadMultipleScansAsync"};

bool IsAsync(IDispatch* target, DISPID id) {
  for (const char16_t* name : kAsyncNames) {
    OLECHAR* text = const_cast<OLECHAR*>(name);
    DISPID async = 0;
    if (target->GetIDsOfNames(IID_NULL, &text, 1, 0, &async) == S_OK && async == id) return true;
  }
  return false;
}

void Call(IDispatch* target, Input& in) {
  DISPID id = 0;
  const std::uint8_t how = in.Byte();
  if (how % 4 == 0) {
    id = in.Value<DISPID>();
  } else if (how % 4 == 1) {
    id = 0x60020000 + in.Byte() % 48;
  } else {
    OLECHAR* name = const_cast<OLECHAR*>(kNames[in.Byte() % std::size(kNames)]);
    if (target->GetIDsOfNames(IID_NULL, &name, 1, 0, &id) != S_OK) return;
  }
  if (IsAsync(target, id)) return;
  static constexpr WORD kFlags[] = {DISPATCH_METHOD, DISPATCH_PROPERTYGET, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                                    DISPATCH_PROPERTYPUT};
  const WORD flags = kFlags[in.Byte() % std::size(kFlags)];
  std::deque<com::Variant> keep;
  std::vector<VARIANT> args(in.Byte() % 5);
  for (VARIANT& arg : args) MakeArgument(in, arg, keep);
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{args.data(), flags == DISPATCH_PROPERTYPUT ? &named : nullptr, static_cast<UINT>(args.size()),
                    flags == DISPATCH_PROPERTYPUT && !args.empty() ? 1u : 0u};
  com::Variant result;
  EXCEPINFO info{};
  UINT bad = 0;
  (void)target->Invoke(id, IID_NULL, 0, flags, &params, &result, &info, &bad);
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrHelpFile);
  (void)com::TakeErrorDescription();
  for (VARIANT& arg : args) VariantClear(&arg);
}

template <class T>
com::ComPtr<T> Create(const CLSID& clsid) {
  com::ComPtr<IClassFactory> factory;
  Check(DllGetClassObject(clsid, IID_IClassFactory, factory.PutVoid()) == S_OK);
  com::ComPtr<T> object;
  Check(factory->CreateInstance(nullptr, T::iid, object.PutVoid()) == S_OK);
  return object;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)fuzz::ScratchDir();  // the registry, state and runtime folders of this process
  Input in(data, size);
  const Session& chosen = kSessions[in.Byte() % std::size(kSessions)];
  com::ComPtr<IOxaSession> session = Create<IOxaSession>(CLSID_OxaSession);
  com::Bstr resource(chosen.resource);
  HRESULT made = E_FAIL;
  switch (chosen.kind) {
    case 0: made = session->CreateAIChannel(resource.Get(), -10.0, 10.0, OxaAIChannelInputModeSingleEnded); break;
    case 1: made = session->CreateAOChannel(resource.Get()); break;
    case 2: made = session->CreateDIChannel(resource.Get()); break;
    case 3: made = session->CreateDOChannel(resource.Get()); break;
  }
  Check(made == S_OK && session->ConfigureTimingForSimpleIO() == S_OK && session->Start() == S_OK);

  std::vector<com::ComPtr<IDispatch>> targets(6);
  com::ComPtr<IOxaDataStream> stream;
  Check(session->GetDataStream(stream.Put()) == S_OK);
  Check(stream->QueryInterface(IID_IDispatch, targets[0].PutVoid()) == S_OK);
  com::ComPtr<IOxaDevice> device;
  Check(session->GetDevice(device.Put()) == S_OK && device->QueryInterface(IID_IDispatch, targets[1].PutVoid()) == S_OK);
  com::ComPtr<IOxaTiming> timing;
  Check(session->GetTiming(timing.Put()) == S_OK && timing->QueryInterface(IID_IDispatch, targets[2].PutVoid()) == S_OK);
  com::ComPtr<IOxaTrigger> trigger;
  Check(session->GetStartTrigger(trigger.Put()) == S_OK &&
        trigger->QueryInterface(IID_IDispatch, targets[3].PutVoid()) == S_OK);
  const bool input = chosen.kind % 2 == 0;
  if (chosen.kind < 2) {
    targets[4] = Create<IDispatch>(input ? CLSID_OxaAnalogRawReader : CLSID_OxaAnalogRawWriter);
    targets[5] = Create<IDispatch>(input ? CLSID_OxaAnalogScaledReader : CLSID_OxaAnalogScaledWriter);
  } else {
    targets[4] = Create<IDispatch>(input ? CLSID_OxaDigitalReader : CLSID_OxaDigitalWriter);
    targets[5] = Create<IDispatch>(input ? CLSID_OxaCounterReader : CLSID_OxaCounterWriter);
  }
  // Readers and writers get the stream through their first method, SetDataStream.
  for (int t = 4; t < 6; ++t) {
    IDispatch* bound = targets[0].Get();
    VARIANT s;
    VariantInit(&s);
    s.vt = VT_BYREF | VT_DISPATCH;
    s.ppdispVal = &bound;
    DISPPARAMS params{&s, nullptr, 1, 0};
    (void)targets[t]->Invoke(0x60020000, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    (void)com::TakeErrorDescription();
  }

  for (int calls = 0; calls < 32 && !in.Empty(); ++calls) Call(targets[in.Byte() % targets.size()].Get(), in);
  for (com::ComPtr<IDispatch>& t : targets) t = {};
  (void)session->Stop();
  (void)session->CleanUp();
  return 0;
}
