/*
 * Implements named properties and the containers that hold them. SetValue and SetDefaultValue pass
 * their input through Accept, which maps enumeration names to numbers and applies the numeric
 * range before anything is stored. A container keeps plain members, property objects and child
 * containers in separate lists, searched by name without regard to case. Each object has its own
 * mutex, and a container takes a counted pointer to a property and releases its own lock before
 * calling it.
 */
#include "properties.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace toolbox::detail {

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The casts matter because tolower is undefined for negative arguments, which bytes above 127
  // become where char is signed.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

namespace {

HRESULT CopyOut(const VARIANT& from, VARIANT* to) {
  if (!to) return E_POINTER;
  // VariantCopy clears its destination first, so an uninitialised VARIANT from the caller must be
  // made empty beforehand. Whatever the caller had in it is not released.
  VariantInit(to);
  return VariantCopy(to, &from);
}

VARIANT_BOOL AsBool(bool b) { return b ? VARIANT_TRUE : VARIANT_FALSE; }

// Strings, dates and currency do not count, although VariantChangeType could convert them. Callers
// test this first, so such values never reach a numeric conversion.
bool IsNumber(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_INT:
    case VT_UINT: case VT_I8: case VT_UI8: case VT_R4: case VT_R8: case VT_BOOL:
      return true;
    default:
      return false;
  }
}

bool ToDouble(const VARIANT& v, double& out) {
  if (!IsNumber(v.vt)) return false;
  com::Variant d;
  if (FAILED(VariantChangeType(&d, &v, 0, VT_R8))) return false;
  out = d.dblVal;
  return true;
}

// Every element of a numeric array within [lo, hi]: a range bounds each value the property holds.
// Arrays of other element types carry no number to judge.
template <class T>
bool ElementsWithin(SAFEARRAY* array, double lo, double hi) {
  const std::size_t count = com::ElementCount(array);
  // Tested before the data pointer, so an empty array passes whatever that pointer is.
  if (count == 0) return true;
  com::SafeArrayData<T> d(array);
  if (!d.data()) return false;
  for (std::size_t i = 0; i < count; ++i) {
    const double x = static_cast<double>(d[i]);
    // The negated form also refuses NaN, for which both comparisons are false.
    if (!(x >= lo && x <= hi)) return false;
  }
  return true;
}

bool ArrayWithin(const VARIANT& v, double lo, double hi) {
  switch (v.vt) {
    case VT_ARRAY | VT_R8: return ElementsWithin<double>(v.parray, lo, hi);
    case VT_ARRAY | VT_R4: return ElementsWithin<float>(v.parray, lo, hi);
    case VT_ARRAY | VT_I4: return ElementsWithin<LONG>(v.parray, lo, hi);
    case VT_ARRAY | VT_I2: return ElementsWithin<std::int16_t>(v.parray, lo, hi);
    default: return true;
  }
}

}  // namespace

// The initial value becomes both current value and default without a check, as no enumeration or
// range exists yet.
Property::Property(std::string name, const VARIANT& initial)
    : name_(std::move(name)), value_(initial), default_(initial) {}

HRESULT Property::GetName(BSTR* name) {
  if (!name) return E_POINTER;
  *name = com::AllocBstr(name_);
  return *name ? S_OK : E_OUTOFMEMORY;
}
// The type is that of the current value, so it can change with SetValue: a name given to an
// enumerated property is stored as VT_I4.
HRESULT Property::GetType(VARTYPE* type) {
  if (!type) return E_POINTER;
  std::lock_guard lock(mutex_);
  *type = value_.vt;
  return S_OK;
}
HRESULT Property::IsEnumerated(VARIANT_BOOL* enumerated) {
  if (!enumerated) return E_POINTER;
  std::lock_guard lock(mutex_);
  *enumerated = AsBool(!enums_.empty());
  return S_OK;
}
HRESULT Property::GetUserCode(LONG* code) {
  if (!code) return E_POINTER;
  std::lock_guard lock(mutex_);
  *code = userCode_;
  return S_OK;
}
HRESULT Property::SetUserCode(LONG code) {
  std::lock_guard lock(mutex_);
  userCode_ = code;
  return S_OK;
}

// Defines a locked getter and setter for one flag. The setter takes any value other than
// VARIANT_FALSE as true, and the getter hands back exactly VARIANT_TRUE or VARIANT_FALSE.
#define TOOLBOX_FLAG(Get, Set, member)            \
  HRESULT Property::Get(VARIANT_BOOL* value) {    \
    if (!value) return E_POINTER;                 \
    std::lock_guard lock(mutex_);                 \
    *value = AsBool(member);                      \
    return S_OK;                                  \
  }                                               \
  HRESULT Property::Set(VARIANT_BOOL value) {     \
    std::lock_guard lock(mutex_);                 \
    member = value != VARIANT_FALSE;              \
    return S_OK;                                  \
  }
TOOLBOX_FLAG(GetReadOnly, SetReadOnly, readOnly_)
TOOLBOX_FLAG(GetReadOnlyRunning, SetReadOnlyRunning, readOnlyRunning_)
TOOLBOX_FLAG(GetHidden, SetHidden, hidden_)
#undef TOOLBOX_FLAG

HRESULT Property::GetValueRange(VARIANT* min, VARIANT* max) {
  if (!min || !max) return E_POINTER;
  std::lock_guard lock(mutex_);
  HRESULT hr = CopyOut(min_, min);
  return SUCCEEDED(hr) ? CopyOut(max_, max) : hr;
}
HRESULT Property::SetValueRange(VARIANT* min, VARIANT* max) {
  if (!min || !max) return E_POINTER;
  double lo = 0, hi = 0;
  if (!ToDouble(*min, lo) || !ToDouble(*max, hi) || lo > hi) return E_INVALIDARG;
  std::lock_guard lock(mutex_);
  // Bounds are kept as VT_R8 whatever numeric type came in. Accept treats min_.vt == VT_R8 as the
  // sign that a range is set and then reads dblVal directly.
  min_ = com::Variant::R8(lo);
  max_ = com::Variant::R8(hi);
  return S_OK;
}

HRESULT Property::ResetToDefault() {
  std::lock_guard lock(mutex_);
  value_ = default_;
  return S_OK;
}
HRESULT Property::GetDefaultValue(VARIANT* value) {
  std::lock_guard lock(mutex_);
  return CopyOut(default_, value);
}
HRESULT Property::SetDefaultValue(VARIANT value) {
  com::Variant accepted;
  std::lock_guard lock(mutex_);
  if (HRESULT hr = Accept(value, accepted); FAILED(hr)) return hr;
  default_ = std::move(accepted);
  return S_OK;
}

HRESULT Property::GetEnumCount(LONG* count) {
  if (!count) return E_POINTER;
  std::lock_guard lock(mutex_);
  *count = static_cast<LONG>(enums_.size());
  return S_OK;
}
HRESULT Property::GetEnumValue(LONG index, LONG* value, BSTR* name) {
  if (!value || !name) return E_POINTER;
  *name = nullptr;
  std::lock_guard lock(mutex_);
  if (index < 0 || static_cast<std::size_t>(index) >= enums_.size()) return E_INVALIDARG;
  *value = enums_[static_cast<std::size_t>(index)].first;
  *name = com::AllocBstr(enums_[static_cast<std::size_t>(index)].second);
  return *name ? S_OK : E_OUTOFMEMORY;
}
HRESULT Property::ClearEnumValues() {
  std::lock_guard lock(mutex_);
  enums_.clear();
  return S_OK;
}
// Several names may share one value; the earliest in the list wins.
HRESULT Property::FindEnumName(LONG value, BSTR* name) {
  if (!name) return E_POINTER;
  *name = nullptr;
  std::lock_guard lock(mutex_);
  for (const auto& [v, n] : enums_)
    if (v == value) {
      *name = com::AllocBstr(n);
      return *name ? S_OK : E_OUTOFMEMORY;
    }
  return E_INVALIDARG;
}
HRESULT Property::FindEnumValue(BSTR name, LONG* value) {
  if (!value) return E_POINTER;
  const std::string wanted = com::ToUtf8(name);
  std::lock_guard lock(mutex_);
  for (const auto& [v, n] : enums_)
    if (SameName(n, wanted)) {
      *value = v;
      return S_OK;
    }
  return E_INVALIDARG;
}
// Names are unique without regard to case, values are not. With "High" at 5, adding "high" with 7
// keeps the old spelling and position and changes the number to 7.
HRESULT Property::AddEnumValue(LONG value, BSTR name) {
  std::string text = com::ToUtf8(name);
  if (text.empty()) return E_INVALIDARG;
  std::lock_guard lock(mutex_);
  for (auto& entry : enums_)
    if (SameName(entry.second, text)) {
      entry.first = value;
      return S_OK;
    }
  enums_.emplace_back(value, std::move(text));
  return S_OK;
}
// Removes all names that carry the value. A list that did not shrink means there was no match.
HRESULT Property::RemoveEnumValue(LONG value) {
  std::lock_guard lock(mutex_);
  const auto before = enums_.size();
  std::erase_if(enums_, [&](const auto& e) { return e.first == value; });
  return enums_.size() < before ? S_OK : E_INVALIDARG;
}

// The caller must hold mutex_, since the enumeration and range are read here without locking. A
// non-empty enumeration decides alone and the range is not consulted. With Low = 1 and High = 5,
// the text "HIGH" and the number 5.0 both come out as VT_I4 5, while 3 gives E_INVALIDARG.
HRESULT Property::Accept(const VARIANT& in, com::Variant& out) const {
  if (!enums_.empty()) {
    LONG wanted = 0;
    if (in.vt == VT_BSTR) {
      const std::string text = com::ToUtf8(in.bstrVal);
      const auto it = std::find_if(enums_.begin(), enums_.end(), [&](const auto& e) { return SameName(e.second, text); });
      if (it == enums_.end()) return E_INVALIDARG;
      wanted = it->first;
    } else {
      com::Variant v;
      if (!IsNumber(in.vt) || FAILED(VariantChangeType(&v, &in, 0, VT_I4))) return E_INVALIDARG;
      wanted = v.lVal;
      if (std::none_of(enums_.begin(), enums_.end(), [&](const auto& e) { return e.first == wanted; }))
        return E_INVALIDARG;
    }
    out = com::Variant::I4(wanted);
    return S_OK;
  }
  // Bounds are inclusive: with a range of 0 to 10, the number 10 passes and 12 gives
  // DISP_E_OVERFLOW. Text is neither number nor array, so it is stored as given.
  if (min_.vt == VT_R8 && IsNumber(in.vt)) {
    double d = 0;
    if (!ToDouble(in, d) || d < min_.dblVal || d > max_.dblVal) return DISP_E_OVERFLOW;
  }
  // The VT_ARRAY test precedes the read of parray, a union member that has meaning only for array
  // types. One bad element refuses the whole array: with 0 to 10, {1, 12} fails.
  if (min_.vt == VT_R8 && (in.vt & VT_ARRAY) != 0 && in.parray != nullptr &&
      !ArrayWithin(in, min_.dblVal, max_.dblVal))
    return DISP_E_OVERFLOW;
  out = com::Variant(in);
  return S_OK;
}

// A dry run of SetValue: same lock, same rules, but the converted result is dropped. Another
// thread may change the rules before a later SetValue.
HRESULT Property::CheckValue(VARIANT* value) {
  if (!value) return E_POINTER;
  com::Variant accepted;
  std::lock_guard lock(mutex_);
  return Accept(*value, accepted);
}
HRESULT Property::GetValue(VARIANT* value) {
  std::lock_guard lock(mutex_);
  return CopyOut(value_, value);
}
HRESULT Property::SetValue(VARIANT value) {
  com::Variant accepted;
  std::lock_guard lock(mutex_);
  // value_ is assigned only after acceptance, so a refused value leaves the old one in place.
  if (HRESULT hr = Accept(value, accepted); FAILED(hr)) return hr;
  value_ = std::move(accepted);
  return S_OK;
}

// ---- containers ----

HRESULT Container::get_MemberValue(BSTR name, VARIANT* value) {
  if (!value) return E_POINTER;
  const std::string wanted = com::ToUtf8(name);
  com::ComPtr<IEngineProperty> property;
  {
    // Plain members are searched before properties. The lock must end with this block because
    // FindProperty takes the same mutex, which is not recursive.
    std::lock_guard lock(mutex_);
    for (const Member& m : members_)
      if (SameName(m.name, wanted)) return CopyOut(m.value, value);
  }
  property = FindProperty(wanted);
  if (!property) return DISP_E_MEMBERNOTFOUND;
  return property->GetValue(value);
}

HRESULT Container::put_MemberValue(BSTR name, VARIANT value) {
  std::string text = com::ToUtf8(name);
  if (text.empty()) return E_INVALIDARG;
  // An existing property takes the value under its own rules, and its failure is returned without
  // falling back to a plain member.
  if (com::ComPtr<IEngineProperty> property = FindProperty(text)) return property->SetValue(value);
  com::Variant copy;
  // Copying before the lock and the search means a failed copy leaves the members untouched.
  if (HRESULT hr = VariantCopy(&copy, &value); FAILED(hr)) return hr;
  std::lock_guard lock(mutex_);
  for (Member& m : members_)
    if (SameName(m.name, text)) {
      m.value = std::move(copy);
      return S_OK;
    }
  members_.push_back({std::move(text), std::move(copy)});
  return S_OK;
}

// A property wins over a child of the same name. Plain members have no interface, so their names
// end in DISP_E_MEMBERNOTFOUND.
HRESULT Container::GetMemberInterface(BSTR name, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  const std::string wanted = com::ToUtf8(name);
  if (com::ComPtr<IEngineProperty> property = FindProperty(wanted)) return property.As(iid, out);
  std::lock_guard lock(mutex_);
  for (const auto& [n, child] : children_)
    if (SameName(n, wanted)) return child.As(iid, out);
  return DISP_E_MEMBERNOTFOUND;
}

HRESULT Container::CreateProperty(BSTR name, VARIANT* initial, REFIID iid, void** out) {
  if (!initial || !out) return E_POINTER;
  *out = nullptr;
  const std::string text = com::ToUtf8(name);
  if (text.empty()) return E_INVALIDARG;
  com::ComPtr<IEngineProperty> property;
  if (HRESULT hr = AddProperty(text, *initial, &property); FAILED(hr)) return hr;
  return property.As(iid, out);
}

// Counts plain members only, not properties or children; GetMemberName indexes the same list.
HRESULT Container::GetMemberCount(LONG* count) {
  if (!count) return E_POINTER;
  std::lock_guard lock(mutex_);
  *count = static_cast<LONG>(members_.size());
  return S_OK;
}

HRESULT Container::GetMemberName(LONG index, BSTR* name) {
  if (!name) return E_POINTER;
  *name = nullptr;
  std::lock_guard lock(mutex_);
  if (index < 0 || static_cast<std::size_t>(index) >= members_.size()) return E_INVALIDARG;
  *name = com::AllocBstr(members_[static_cast<std::size_t>(index)].name);
  return *name ? S_OK : E_OUTOFMEMORY;
}

// The object is created before the list is touched, so a failed creation keeps the existing
// property. The name goes to Create first and is moved into the list last. A replaced property
// lives on while others hold references, but can no longer be found here.
HRESULT Container::AddProperty(std::string name, const VARIANT& initial, com::ComPtr<IEngineProperty>* out) {
  com::ComPtr<IEngineProperty> property;
  if (HRESULT hr = com::ComObject<Property>::Create(nullptr, IEngineProperty::iid, property.PutVoid(), name, initial);
      FAILED(hr))
    return hr;
  std::lock_guard lock(mutex_);
  std::erase_if(properties_, [&](const auto& p) { return SameName(p.first, name); });
  properties_.emplace_back(std::move(name), property);
  if (out) *out = property;
  return S_OK;
}

HRESULT Container::AddChild(std::string name, com::ComPtr<IPropContainer>* out) {
  com::ComPtr<IPropContainer> child;
  if (HRESULT hr = NewContainer(child); FAILED(hr)) return hr;
  std::lock_guard lock(mutex_);
  // Dropping the old entry first keeps at most one child per name.
  std::erase_if(children_, [&](const auto& c) { return SameName(c.first, name); });
  children_.emplace_back(std::move(name), child);
  if (out) *out = child;
  return S_OK;
}

// Locks mutex_ itself, so callers must not hold it. The counted pointer keeps the property alive
// even if it is replaced right after the lock is released.
com::ComPtr<IEngineProperty> Container::FindProperty(std::string_view name) const {
  std::lock_guard lock(mutex_);
  for (const auto& [n, p] : properties_)
    if (SameName(n, name)) return p;
  return nullptr;
}

HRESULT NewContainer(com::ComPtr<IPropContainer>& out) {
  return com::ComObject<Container>::Create(nullptr, IPropContainer::iid, out.PutVoid());
}

// The cast is unchecked: only containers made by NewContainer may be passed, as another
// implementation of the interface would give undefined behaviour.
Container* AsContainer(IPropContainer* container) { return static_cast<Container*>(container); }

}  // namespace toolbox::detail
