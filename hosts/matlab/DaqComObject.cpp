/*
 * Ties a device object to the engine that hosts it and wraps the engine's property calls for the
 * device classes. OpenDeviceBase has to succeed first, because it fills the container pointers and
 * the adapter index that later calls work with. The property helpers then find a member by name in
 * the container they are given, act on it and hand back the engine's HRESULT. Buffers and the
 * board subsystem are handled apart from the properties.
 */
#include "DaqComObject.h"

#include <algorithm>
#include <cmath>

namespace corvane {
namespace {

template <class I>
HRESULT Member(IPropContainer* container, const char* name, com::ComPtr<I>& out) {
  if (!container) return E_POINTER;
  return container->GetMemberInterface(com::Bstr(name).Get(), I::iid, out.PutVoid());
}

}  // namespace

// Leaves out untouched when it returns false. Text that converts to a number is accepted, because
// VariantChangeType does the conversion.
bool RoundedLong(const VARIANT& value, LONG& out) {
  com::Variant number;
  if (FAILED(VariantChangeType(&number, &value, 0, VT_R8)) || !std::isfinite(number.dblVal)) return false;
  // Clamping comes before the cast because converting an out-of-range double to LONG is undefined:
  // 3e9 becomes 2147483647. In the default rounding mode ties go to the even number, so 2.5 gives
  // 2 and 3.5 gives 4.
  out = static_cast<LONG>(std::clamp(std::nearbyint(number.dblVal), -2147483648.0, 2147483647.0));
  return true;
}

// The adapter must already be a valid index into the board table, since it is used as a subscript
// below.
bool DaqComObject::OpenDeviceBase(IUnknown* engine, LONG adapter) {
  adapter_ = adapter;
  engine_ = com::ComPtr<IUnknown>(engine);
  const auto fail = [] {
    ShowText("Interface Setup Error");
    return false;
  };
  if (!engine) return fail();
  if (FAILED(engine->QueryInterface(IChannelList::iid, channels_.PutVoid()))) return fail();
  if (FAILED(engine->QueryInterface(IDaqEngine::iid, daqEngine_.PutVoid()))) return fail();
  // Our engine gives the device's container through the channel list's empty name.
  if (FAILED(engine->QueryInterface(IPropContainer::iid, device_.PutVoid())) &&
      FAILED(channels_->GetMemberInterface(nullptr, IPropContainer::iid, device_.PutVoid())))
    return fail();
  // This lookup has to use the container obtained from the engine, so it comes before device_ may
  // be replaced further down.
  if (FAILED(Member(device_.Get(), "daqhwinfo", hwInfo_))) return fail();
  const std::string id = std::to_string(adapter);
  const struct {
    const char* name;
    std::string value;
  } identity[] = {{"AdaptorName", "Corvane"},
                  {"DeviceName", Boards().boardNames[static_cast<std::size_t>(adapter)]},
                  {"ID", id},
                  {"VendorDriverDescription", "OXA Corvane Driver"},
                  {"VendorDriverVersion", "2.1"}};
  for (const auto& m : identity)
    if (FAILED(PutHardwareInfo(m.name, com::Variant::Str(m.value), hwInfo_.Get()))) return fail();
  // The properties live in the container the device container names for itself.
  com::ComPtr<IPropContainer> own;
  // Optional step: if the call fails or yields nothing, device_ stays as it is and opening still
  // succeeds.
  if (SUCCEEDED(device_->GetMemberInterface(nullptr, IPropContainer::iid, own.PutVoid())) && own) device_ = own;
  // Set last, so an early return leaves the object marked as not opened.
  open_ = true;
  return true;
}

HRESULT DaqComObject::PutHardwareInfo(const char* name, const VARIANT& value, IPropContainer* container) {
  return PutMember(container, name, value);
}

// Hardware information is plain members of the container; our engine makes one on first put.
HRESULT PutMember(IPropContainer* container, const char* name, const VARIANT& value) {
  // An existing member is changed through IPropValue. Only when that lookup fails does the value
  // go to the container by name.
  if (!container) return E_POINTER;
  com::ComPtr<IPropValue> member;
  if (SUCCEEDED(Member(container, name, member))) {
    // PutValue takes a pointer to a modifiable variant, so it gets a copy and the caller's const
    // value is left alone.
    com::Variant v(value);
    return member->PutValue(&v);
  }
  return container->put_MemberValue(com::Bstr(name).Get(), value);
}

// Stops at the first failing step, which leaves a property already created but only partly set up.
HRESULT DaqComObject::CreateRangedProperty(const char* name, double initial, double minimum, double maximum,
                                           IPropContainer* container, LONG user, int selector) {
  if (!container) return E_POINTER;
  com::Variant value = com::Variant::R8(initial), low = com::Variant::R8(minimum), high = com::Variant::R8(maximum);
  com::ComPtr<IPropRoot> p;
  if (HRESULT hr = container->CreateProperty(com::Bstr(name).Get(), &value, IPropRoot::iid, p.PutVoid()); FAILED(hr))
    return hr;
  if (HRESULT hr = p->SetUserCode(user); FAILED(hr)) return hr;
  if (HRESULT hr = p->SetValueRange(&low, &high); FAILED(hr)) return hr;
  // All three flags are written each time: selector 2 sends false, true, false.
  const auto flag = [&](int which) { return selector == which ? VARIANT_TRUE : VARIANT_FALSE; };
  if (HRESULT hr = p->SetReadOnly(flag(1)); FAILED(hr)) return hr;
  if (HRESULT hr = p->SetReadOnlyRunning(flag(2)); FAILED(hr)) return hr;
  return p->SetHidden(flag(3));
}

// The user code is written again along with the range, so a caller that only narrows a range must
// pass the code the property already has.
HRESULT DaqComObject::SetPropertyRange(const char* name, double minimum, double maximum, IPropContainer* container,
                                       LONG user) {
  com::ComPtr<IEngineProperty> p;
  if (HRESULT hr = Member(container, name, p); FAILED(hr)) return hr;
  com::Variant low = com::Variant::R8(minimum), high = com::Variant::R8(maximum);
  if (HRESULT hr = p->SetValueRange(&low, &high); FAILED(hr)) return hr;
  return p->SetUserCode(user);
}

HRESULT DaqComObject::BindProperty(const char* name, LONG user, IPropContainer* container) {
  com::ComPtr<IEngineProperty> p;
  if (HRESULT hr = Member(container, name, p); FAILED(hr)) return hr;
  return p->SetUserCode(user);
}

// Names are numbered by position from 0, so reordering the list changes the value each name stands
// for. The old names are cleared first, and a failure midway leaves the list incomplete.
HRESULT DaqComObject::SetEnumValues(const char* name, LONG user, IPropContainer* container,
                                    const std::vector<std::string>& names) {
  com::ComPtr<IEngineProperty> p;
  if (HRESULT hr = Member(container, name, p); FAILED(hr)) return hr;
  if (HRESULT hr = p->ClearEnumValues(); FAILED(hr)) return hr;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (HRESULT hr = p->AddEnumValue(static_cast<LONG>(i), com::Bstr(names[i]).Get()); FAILED(hr)) return hr;
  return p->SetUserCode(user);
}

// Unlike PutMember, this has no fallback: the property must already exist.
HRESULT DaqComObject::PutPropertyValue(const char* name, const VARIANT& value, IPropContainer* container) {
  com::ComPtr<IEngineProperty> p;
  if (HRESULT hr = Member(container, name, p); FAILED(hr)) return hr;
  return p->SetValue(value);
}

HRESULT DaqComObject::AllocateBuffer(BUFFER* buffer) {
  if (!buffer) return E_POINTER;
  // Size is checked before the cast below, which would turn a negative size into a huge unsigned
  // one.
  if (buffer->Size <= 0) return E_INVALIDARG;
  buffer->ptr = static_cast<BYTE*>(CoTaskMemAlloc(static_cast<std::size_t>(buffer->Size)));
  return buffer->ptr ? S_OK : E_OUTOFMEMORY;
}

// Pairs with the CoTaskMemAlloc in AllocateBuffer. Clearing the pointer makes a second call
// harmless, as CoTaskMemFree ignores null.
HRESULT DaqComObject::FreeBuffer(BUFFER* buffer) {
  if (!buffer) return E_POINTER;
  CoTaskMemFree(buffer->ptr);
  buffer->ptr = nullptr;
  return S_OK;
}

// A std::exception raised inside is shown and goes no further, so the caller gets no sign of
// failure.
void DaqComObject::ReleaseSubsystem(DWORD kind) {
  try {
    if (!CvAdapterAcquireSubsystem(AdapterHandle(), &error_, kind, 0)) Fail("CvAdapterAcquireSubsystem", error_);
  } catch (const std::exception& e) {
    ShowException(e);
  }
}

}  // namespace corvane
