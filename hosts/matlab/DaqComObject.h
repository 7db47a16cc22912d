// The base of the device objects: the engine's interfaces an object talks to, its adapter, and
// the operations on engine properties that the device classes share.
#pragma once

#include <string>
#include <vector>

#include "BoardTable.h"
#include "com/com.h"
#include "toolbox/interfaces.h"

namespace corvane {

class DaqComObject {
 public:
  DaqComObject() = default;
  DaqComObject(const DaqComObject&) = delete;
  DaqComObject& operator=(const DaqComObject&) = delete;

 protected:
  ~DaqComObject() = default;

  // Takes the engine's containers and puts the identity of the board; false (after the message
  // "Interface Setup Error") when the engine lacks one of them. device_ is then the container
  // the object's properties live in.
  bool OpenDeviceBase(IUnknown* engine, LONG adapter);

  HRESULT PutHardwareInfo(const char* name, const VARIANT& value, IPropContainer* container);
  // Selector 1, 2 or 3 sets read-only, read-only while running or hidden; anything else clears
  // all three.
  HRESULT CreateRangedProperty(const char* name, double initial, double minimum, double maximum,
                               IPropContainer* container, LONG user, int selector);
  HRESULT SetPropertyRange(const char* name, double minimum, double maximum, IPropContainer* container, LONG user);
  HRESULT BindProperty(const char* name, LONG user, IPropContainer* container);
  HRESULT SetEnumValues(const char* name, LONG user, IPropContainer* container, const std::vector<std::string>& names);
  HRESULT PutPropertyValue(const char* name, const VARIANT& value, IPropContainer* container);

  // The engine's buffers, as every device object allocates them.
  static HRESULT AllocateBuffer(BUFFER* buffer);
  static HRESULT FreeBuffer(BUFFER* buffer);
  // Gives back a subsystem of the adapter; a failure is shown.
  void ReleaseSubsystem(DWORD kind);

  AdapterEntry& Entry() const { return Boards().entries[static_cast<std::size_t>(adapter_)]; }
  HANDLE AdapterHandle() const { return Boards().handles[static_cast<std::size_t>(adapter_)]; }

  com::ComPtr<IUnknown> engine_;
  com::ComPtr<IDaqEngine> daqEngine_;
  com::ComPtr<IPropContainer> hwInfo_;
  com::ComPtr<IPropContainer> device_;
  com::ComPtr<IChannelList> channels_;
  DWORD error_ = 0;
  LONG adapter_ = 0;
  bool configured_ = false;  // the object holds its board subsystem
  bool open_ = false;        // opened on an adapter of the table (not a bare class instance)
};

// Creates a device object of class T on the adapter and opens it; no object on failure.
template <class T>
HRESULT MakeDevice(IUnknown* engine, LONG adapter, com::ComPtr<ImwDevice>& out) {
  com::ComPtr<ImwDevice> object;
  if (HRESULT hr = com::ComObject<T>::Create(nullptr, ImwDevice::iid, object.PutVoid()); FAILED(hr)) return hr;
  if (!static_cast<T*>(object.Get())->Open(engine, adapter)) return E_FAIL;
  out = std::move(object);
  return S_OK;
}

// An engine value as the record's long, rounded to nearest; false for what is not a finite
// number.
bool RoundedLong(const VARIANT& value, LONG& out);

// Change words the engine sends for its own bookkeeping, which the objects pass over.
inline bool IgnoredChange(ULONG change) { return change == 259 || change == 515; }

// Puts a hardware-information value into the container through the member's IPropValue.
HRESULT PutMember(IPropContainer* container, const char* name, const VARIANT& value);
// A safe array of numbers of the element type `vt` as a variant.
template <class T>
com::Variant NumberList(const std::vector<T>& values, VARTYPE vt) {
  SAFEARRAY* psa = SafeArrayCreateVector(vt, 0, static_cast<ULONG>(values.size()));
  if (psa && !values.empty()) {
    com::SafeArrayData<T> d(psa);
    if (d.data())
      for (std::size_t i = 0; i < values.size(); ++i) d[i] = values[i];
  }
  return com::Variant::Array(psa, vt);
}
inline com::Variant DoubleList(const std::vector<double>& values) { return NumberList(values, VT_R8); }
// 0, 1, ..., n - 1.
template <class T>
std::vector<T> Sequence(std::size_t n) {
  std::vector<T> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<T>(i);
  return v;
}

}  // namespace corvane
