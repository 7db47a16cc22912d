// How dispatch turns the VARIANT arguments of Invoke into the C++ arguments of a virtual call
// and the results back: one `ArgSlot<T>` per parameter type. Included by com/description.h.
#pragma once

#include <array>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "com/api.h"
#include "com/ptr.h"
#include "com/variant.h"

namespace com {

enum ParamFlag : std::uint8_t {
  kParamIn = 0x1,
  kParamOut = 0x2,
  kParamRetVal = 0x4,
  kParamOptional = 0x8,
};

// Its address stands for the C++ type T in a description.
template <class T>
inline constexpr char kTypeTag = 0;

// How type information describes a parameter; dispatch does not read it. The types run from
// the outermost, as TYPEDESCs chain them (VT_PTR, VT_SAFEARRAY, VT_I2 for a SAFEARRAY(short)*),
// VT_EMPTY after the last; none at all describes a variant. A last VT_USERDEFINED names a type
// of the library: an enumeration by its C++ type (kTypeTag), or an interface by its identity
// (the chain then ends VT_PTR, VT_USERDEFINED: a pointer to it). Where the library lacks that
// type, `standIn` describes the enumeration (VT_I4) or the interface pointer (VT_DISPATCH,
// VT_UNKNOWN).
struct ParamType {
  std::array<VARTYPE, 3> chain{};
  const void* enumeration = nullptr;
  const IID* interface = nullptr;
  VARTYPE standIn = VT_EMPTY;
};

struct ParamDesc {
  const char* name = "";
  std::uint8_t flags = kParamIn;
  // The automation type where the C++ type does not say it: VT_BOOL for a VARIANT_BOOL, the
  // element type of a SAFEARRAY. VT_EMPTY: taken from the C++ type.
  VARTYPE vt = VT_EMPTY;
  ParamType type{};  // filled from the C++ signature where the method is bound to one
};

constexpr ParamDesc In(const char* name, VARTYPE vt = VT_EMPTY) { return {name, kParamIn, vt}; }
// An optional `VARIANT*` without a default: an omitted one arrives as VT_ERROR
// DISP_E_PARAMNOTFOUND.
constexpr ParamDesc Optional(const char* name) { return {name, kParamIn | kParamOptional, VT_VARIANT}; }
constexpr ParamDesc Out(const char* name, VARTYPE vt = VT_EMPTY) { return {name, kParamOut, vt}; }
constexpr ParamDesc RetVal(const char* name, VARTYPE vt = VT_EMPTY) {
  return {name, kParamOut | kParamRetVal, vt};
}

inline constexpr std::size_t kMaxParams = 10;

struct CallFrame;
struct MethodDesc {
  const char* name;
  const char* help;
  std::array<ParamDesc, kMaxParams> params;
  std::uint8_t paramCount;
  HRESULT (*invoke)(void* self, CallFrame& frame);  // null for dispatch-only methods
  std::ptrdiff_t (*slot)();                         // the vtable slot; null likewise
  VARTYPE result = VT_HRESULT;                      // what the virtual function returns
};

// One Invoke call as the argument slots see it. Parameter k is the k-th of the method's
// declaration; arguments arrive in DISPPARAMS last first.
struct COM_API CallFrame {
  const MethodDesc& method;
  DISPPARAMS& params;
  VARIANT* result;
  UINT* argErr;
  bool called = false;
  HRESULT methodResult = S_OK;

  [[nodiscard]] const ParamDesc& Param(std::size_t k) const { return method.params[k]; }
  // The argument given for parameter k with VT_BYREF|VT_VARIANT looked through; null when the
  // caller left it out (or passed the missing-argument error).
  [[nodiscard]] VARIANT* Arg(std::size_t k) const;
  // Records k as the failing argument and returns hr.
  HRESULT Fail(std::size_t k, HRESULT hr) const;
  // The argument of parameter k coerced to vt (a copy the caller owns).
  HRESULT Coerce(std::size_t k, VARTYPE vt, Variant& out) const;
  // The array of an array argument (by value or by reference); not owned.
  HRESULT ArrayArg(std::size_t k, SAFEARRAY*& out) const;
  // The object of an interface argument asked for iid (null stays null).
  HRESULT InterfaceArg(std::size_t k, REFIID iid, void** out) const;
  // An out parameter that is not the return value must come as VT_BYREF|VT_VARIANT or as
  // VT_BYREF of its own type.
  HRESULT CheckOut(std::size_t k, VARTYPE vt) const;
  // Hands an out value to the caller: into the result for the return value, else through the
  // by-reference argument. The value is moved.
  void StoreOut(std::size_t k, VARIANT& value) const;
};

namespace detail {

template <class T>
constexpr bool kScalar = std::is_arithmetic_v<T> || std::is_enum_v<T>;
template <class T>
constexpr bool kInterface = std::is_base_of_v<IUnknown, T>;

template <class T>
constexpr VARTYPE DefaultVt() {
  if constexpr (std::is_enum_v<T>) return VT_I4;
  else if constexpr (std::is_same_v<T, double>) return VT_R8;
  else if constexpr (std::is_same_v<T, float>) return VT_R4;
  else if constexpr (std::is_same_v<T, bool>) return VT_BOOL;
  else if constexpr (std::is_signed_v<T>) {
    return sizeof(T) == 1 ? VT_I1 : sizeof(T) == 2 ? VT_I2 : sizeof(T) == 4 ? VT_I4 : VT_I8;
  } else {
    return sizeof(T) == 1 ? VT_UI1 : sizeof(T) == 2 ? VT_UI2 : sizeof(T) == 4 ? VT_UI4 : VT_UI8;
  }
}

template <class T>
VARTYPE VtOf(const ParamDesc& p) {
  return p.vt != VT_EMPTY ? p.vt : DefaultVt<T>();
}

// Reads the scalar of type vt out of v (v.vt == vt).
COM_API LONGLONG ScalarAsInt(const VARIANT& v);
COM_API double ScalarAsDouble(const VARIANT& v);
COM_API ULONGLONG ScalarAsUnsigned(const VARIANT& v);

template <class T>
T ScalarFrom(const VARIANT& v) {
  if constexpr (std::is_floating_point_v<T>) return static_cast<T>(ScalarAsDouble(v));
  else if constexpr (std::is_same_v<T, bool>) return v.boolVal != 0;
  else if constexpr (std::is_enum_v<T>) return static_cast<T>(ScalarAsInt(v));
  else if constexpr (std::is_unsigned_v<T>) return static_cast<T>(ScalarAsUnsigned(v));
  else return static_cast<T>(ScalarAsInt(v));
}

// A VARIANT of type vt holding value.
COM_API void ScalarToVariant(VARTYPE vt, LONGLONG asInt, double asDouble, VARIANT& out);

// Into an empty variant: the common types here, the others through ScalarToVariant.
template <class T>
void ScalarInto(VARTYPE vt, T value, VARIANT& out) {
  if constexpr (std::is_floating_point_v<T>) {
    if (vt == VT_R8) {
      out.vt = VT_R8;
      out.dblVal = static_cast<double>(value);
      return;
    }
    ScalarToVariant(vt, 0, value, out);
  } else if constexpr (std::is_same_v<T, bool>) {
    ScalarToVariant(vt, value ? -1 : 0, 0, out);
  } else {
    if (vt == VT_I4) {
      out.vt = VT_I4;
      out.lVal = static_cast<LONG>(value);
      return;
    }
    ScalarToVariant(vt, static_cast<LONGLONG>(value), 0, out);
  }
}

}  // namespace detail

template <class T>
struct ArgSlot;

// Scalars in: coerced to the declared type.
template <class T>
  requires detail::kScalar<T>
struct ArgSlot<T> {
  T value{};
  HRESULT Load(CallFrame& f, std::size_t k) {
    Variant c;
    HRESULT hr = f.Coerce(k, detail::VtOf<T>(f.Param(k)), c);
    if (SUCCEEDED(hr)) value = detail::ScalarFrom<T>(c);
    return hr;
  }
  T Pass() { return value; }
  void Store(CallFrame&, std::size_t) {}
  void Discard() {}
};

// Scalars out.
template <class T>
  requires detail::kScalar<T>
struct ArgSlot<T*> {
  T value{};
  HRESULT Load(CallFrame& f, std::size_t k) { return f.CheckOut(k, detail::VtOf<T>(f.Param(k))); }
  T* Pass() { return &value; }
  void Store(CallFrame& f, std::size_t k) {
    Variant v;
    detail::ScalarInto(detail::VtOf<T>(f.Param(k)), value, v);
    f.StoreOut(k, v);
  }
  void Discard() {}
};

template <>
struct ArgSlot<BSTR> {
  Variant text;
  HRESULT Load(CallFrame& f, std::size_t k) { return f.Coerce(k, VT_BSTR, text); }
  BSTR Pass() { return text.bstrVal; }
  void Store(CallFrame&, std::size_t) {}
  void Discard() {}
};

template <>
struct ArgSlot<BSTR*> {
  BSTR value = nullptr;
  HRESULT Load(CallFrame& f, std::size_t k) { return f.CheckOut(k, VT_BSTR); }
  BSTR* Pass() { return &value; }
  void Store(CallFrame& f, std::size_t k) {
    Variant v;
    v.vt = VT_BSTR;
    v.bstrVal = std::exchange(value, nullptr);
    f.StoreOut(k, v);
  }
  void Discard() { SysFreeString(std::exchange(value, nullptr)); }
};

// VARIANT* in (the caller's variant, or a missing-argument one) or out.
template <>
struct ArgSlot<VARIANT*> {
  Variant local;
  VARIANT* pass = nullptr;
  HRESULT Load(CallFrame& f, std::size_t k) {
    if (f.Param(k).flags & kParamOut) {
      pass = &local;
      return f.CheckOut(k, VT_VARIANT);
    }
    pass = f.Arg(k);
    if (pass) return S_OK;
    if (!(f.Param(k).flags & kParamOptional)) return f.Fail(k, DISP_E_PARAMNOTFOUND);
    local = Variant::Missing();
    pass = &local;
    return S_OK;
  }
  VARIANT* Pass() { return pass; }
  void Store(CallFrame& f, std::size_t k) {
    if (f.Param(k).flags & kParamOut) f.StoreOut(k, local);
  }
  void Discard() { local.Clear(); }
};

// VARIANT by value: the callee sees a copy that is cleared after the call.
template <>
struct ArgSlot<VARIANT> {
  Variant copy;
  HRESULT Load(CallFrame& f, std::size_t k) {
    VARIANT* a = f.Arg(k);
    if (a) {
      const HRESULT hr = VariantCopyInd(&copy, a);
      return FAILED(hr) ? f.Fail(k, hr) : S_OK;
    }
    if (!(f.Param(k).flags & kParamOptional)) return f.Fail(k, DISP_E_PARAMNOTFOUND);
    copy = Variant::Missing();
    return S_OK;
  }
  VARIANT Pass() { return copy; }
  void Store(CallFrame&, std::size_t) {}
  void Discard() {}
};

// SAFEARRAY* in: any array (the method checks its type and shape, as its virtual call does).
template <>
struct ArgSlot<SAFEARRAY*> {
  SAFEARRAY* psa = nullptr;
  HRESULT Load(CallFrame& f, std::size_t k) { return f.ArrayArg(k, psa); }
  SAFEARRAY* Pass() { return psa; }
  void Store(CallFrame&, std::size_t) {}
  void Discard() {}
};

// SAFEARRAY** in (an array passed by pointer) or out (created by the callee).
template <>
struct ArgSlot<SAFEARRAY**> {
  SAFEARRAY* psa = nullptr;
  bool out = false;
  HRESULT Load(CallFrame& f, std::size_t k) {
    out = (f.Param(k).flags & kParamOut) != 0;
    if (out) return f.CheckOut(k, static_cast<VARTYPE>(VT_ARRAY | f.Param(k).vt));
    return f.ArrayArg(k, psa);
  }
  SAFEARRAY** Pass() { return &psa; }
  void Store(CallFrame& f, std::size_t k) {
    if (!out) return;
    VARTYPE element = f.Param(k).vt;
    if (psa) (void)SafeArrayGetVartype(psa, &element);
    Variant v;
    v.vt = static_cast<VARTYPE>(VT_ARRAY | element);
    v.parray = std::exchange(psa, nullptr);
    f.StoreOut(k, v);
  }
  void Discard() {
    if (out && psa) (void)SafeArrayDestroy(std::exchange(psa, nullptr));
  }
};

// Interfaces in: the argument's object asked for the declared interface.
template <class T>
  requires detail::kInterface<T>
struct ArgSlot<T*> {
  ComPtr<T> ptr;
  HRESULT Load(CallFrame& f, std::size_t k) { return f.InterfaceArg(k, IidOf<T>, ptr.PutVoid()); }
  T* Pass() { return ptr.Get(); }
  void Store(CallFrame&, std::size_t) {}
  void Discard() {}
};

// Interfaces out: VT_DISPATCH for dispatch interfaces, VT_UNKNOWN for the others. An input
// passed by pointer (`[in] I**`) is asked for its interface as an input by value is.
template <class T>
  requires detail::kInterface<T>
struct ArgSlot<T**> {
  static constexpr VARTYPE kVt = std::is_base_of_v<IDispatch, T> ? VT_DISPATCH : VT_UNKNOWN;
  T* value = nullptr;
  bool in = false;
  HRESULT Load(CallFrame& f, std::size_t k) {
    in = !(f.Param(k).flags & kParamOut);
    return in ? f.InterfaceArg(k, IidOf<T>, reinterpret_cast<void**>(&value)) : f.CheckOut(k, kVt);
  }
  T** Pass() { return &value; }
  void Store(CallFrame& f, std::size_t k) {
    if (in) return Discard();
    Variant v;
    v.vt = kVt;
    if constexpr (kVt == VT_DISPATCH) v.pdispVal = std::exchange(value, nullptr);
    else v.punkVal = std::exchange(value, nullptr);
    f.StoreOut(k, v);
  }
  void Discard() {
    if (T* p = std::exchange(value, nullptr)) p->Release();
  }
};

}  // namespace com
