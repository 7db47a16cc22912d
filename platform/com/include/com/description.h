// The declarative description of a type library: interfaces with their methods in slot order
// (names, parameters, directions, optional and return-value marks, help strings),
// enumerations, records, classes and the library record. It is the one source of dispatch
// (`Dual<I, Desc>` in com/dispatch.h), registration (com/registration.h) and type information
// (com/typeinfo.h).
//
//   inline constexpr com::MethodDesc kCalcMethods[] = {
//       com::Method<&ICalc::Add>("Add", "Adds two numbers",
//                                {com::In("a"), com::In("b"), com::RetVal("sum")}),
//   };
//   inline constexpr com::InterfaceDesc kCalcDesc = com::DualInterface(
//       "ICalc", ICalc::iid, "ICalc Interface", kCalcMethods);
#pragma once

#include <array>
#include <cstring>
#include <initializer_list>
#include <span>
#include <stdexcept>

#include "com/dispatch_args.h"

namespace com {

enum class InterfaceKind : std::uint8_t {
  Dual,          // virtual functions after IDispatch's seven, dispatch identifiers 0x60020000 + n
  Dispinterface, // dispatch only (event interfaces), dispatch identifiers 1 + n
  Custom,        // virtual functions after IUnknown's three, no dispatch; member identities 0x60010000 + n
};

inline constexpr DISPID kFirstDualDispid = 0x60020000;
inline constexpr DISPID kFirstDispinterfaceDispid = 1;
inline constexpr DISPID kFirstCustomMemberId = 0x60010000;

struct InterfaceDesc {
  const char* name;
  IID iid;
  const char* help;
  InterfaceKind kind;
  DISPID firstDispid;
  std::span<const MethodDesc> methods;

  [[nodiscard]] constexpr DISPID DispidOf(std::size_t index) const {
    return firstDispid + static_cast<DISPID>(index);
  }
  // The vtable slot of the first own method: after IDispatch's seven or IUnknown's three; a
  // dispatch-only interface has none of its own (-1).
  [[nodiscard]] constexpr int FirstSlot() const {
    switch (kind) {
      case InterfaceKind::Dual: return 7;
      case InterfaceKind::Custom: return 3;
      case InterfaceKind::Dispinterface: break;
    }
    return -1;
  }
};

namespace detail {

// How type information describes a parameter of C++ type T that is not called through
// dispatch: scalars, texts, variants and interfaces as themselves; any other pointer or
// reference as a pointer to what it points to (to void where that is no such type).
template <class T>
constexpr VARTYPE PlainVt() {
  if constexpr (std::is_same_v<T, BSTR>) return VT_BSTR;
  else if constexpr (std::is_same_v<T, VARIANT>) return VT_VARIANT;
  else if constexpr (std::is_pointer_v<T> && std::is_base_of_v<IDispatch, std::remove_pointer_t<T>>) return VT_DISPATCH;
  else if constexpr (std::is_pointer_v<T> && std::is_base_of_v<IUnknown, std::remove_pointer_t<T>>) return VT_UNKNOWN;
  else if constexpr (kScalar<T>) return DefaultVt<T>();
  else return VT_EMPTY;
}
template <class T>
constexpr ParamDesc TypedParam(ParamDesc p) {
  if (p.vt != VT_EMPTY) return p;
  using Bare = std::remove_cvref_t<T>;
  if constexpr (PlainVt<Bare>() != VT_EMPTY) {
    p.vt = PlainVt<Bare>();
  } else {
    using Target = std::remove_cv_t<std::conditional_t<std::is_reference_v<T>, std::remove_reference_t<T>,
                                                      std::remove_pointer_t<Bare>>>;
    p.vt = VT_PTR;
    p.pointee = PlainVt<Target>() != VT_EMPTY ? PlainVt<Target>() : VARTYPE{VT_VOID};
  }
  return p;
}

template <auto Fn>
struct MethodTraits;
template <class I, class... A, HRESULT (I::*Fn)(A...)>
struct MethodTraits<Fn> {
  using Interface = I;
  static constexpr std::size_t kArity = sizeof...(A);

  static HRESULT Invoke(void* self, CallFrame& frame) {
    return Run(static_cast<I*>(self), frame, std::index_sequence_for<A...>{});
  }

  template <std::size_t... K>
  static HRESULT Run(I* self, CallFrame& frame, std::index_sequence<K...>) {
    std::tuple<ArgSlot<A>...> slots;
    HRESULT hr = S_OK;
    ((hr = SUCCEEDED(hr) ? std::get<K>(slots).Load(frame, K) : hr), ...);
    if (FAILED(hr)) return hr;
    frame.methodResult = (self->*Fn)(std::get<K>(slots).Pass()...);
    frame.called = true;
    if (FAILED(frame.methodResult)) {
      (std::get<K>(slots).Discard(), ...);
      return frame.methodResult;
    }
    (std::get<K>(slots).Store(frame, K), ...);
    return S_OK;
  }

  // The parameters given, each typed from its C++ type (where it names none itself).
  static constexpr std::array<ParamDesc, kMaxParams> Typed(std::initializer_list<ParamDesc> params) {
    if (params.size() != kArity) throw std::logic_error("parameter count differs from the signature");
    std::array<ParamDesc, kMaxParams> out{};
    const ParamDesc* p = params.begin();
    std::size_t k = 0;
    ((out[k] = TypedParam<A>(p[k]), ++k), ...);
    return out;
  }

  // Under the x86-64 ABI a pointer to a virtual member holds 1 + its byte offset in the vtable.
  static std::ptrdiff_t Slot() {
    struct Raw {
      std::uintptr_t ptr;
      std::ptrdiff_t adj;
    } raw;
    static_assert(sizeof(raw) == sizeof(Fn));
    auto fn = Fn;
    std::memcpy(&raw, &fn, sizeof raw);
    if ((raw.ptr & 1) == 0) return -1;  // not virtual
    return static_cast<std::ptrdiff_t>((raw.ptr - 1) / sizeof(void*));
  }
};

constexpr std::array<ParamDesc, kMaxParams> CopyParams(std::initializer_list<ParamDesc> params) {
  if (params.size() > kMaxParams) throw std::logic_error("too many parameters");
  std::array<ParamDesc, kMaxParams> out{};
  std::size_t i = 0;
  for (const ParamDesc& p : params) out[i++] = p;
  return out;
}

}  // namespace detail

// A method of a dual interface, bound to its virtual function.
template <auto Fn>
constexpr MethodDesc Method(const char* name, const char* help,
                            std::initializer_list<ParamDesc> params = {}) {
  using Traits = detail::MethodTraits<Fn>;
  if (params.size() != Traits::kArity) throw std::logic_error("parameter count differs from the signature");
  return MethodDesc{name, help, detail::CopyParams(params), static_cast<std::uint8_t>(params.size()),
                    &Traits::Invoke, &Traits::Slot};
}

// A method of an interface without dispatch (InterfaceKind::Custom), bound to its virtual
// function for its slot only: it is described, never invoked through the description. Its
// parameters are named with their directions and typed from the signature.
template <auto Fn>
constexpr MethodDesc VirtualMethod(const char* name, const char* help, std::initializer_list<ParamDesc> params = {}) {
  using Traits = detail::MethodTraits<Fn>;
  return MethodDesc{name, help, Traits::Typed(params), static_cast<std::uint8_t>(params.size()), nullptr, &Traits::Slot};
}

// A method of a dispatch-only (event) interface: no virtual function behind it.
constexpr MethodDesc EventMethod(const char* name, const char* help,
                                 std::initializer_list<ParamDesc> params = {}) {
  return MethodDesc{name, help, detail::CopyParams(params), static_cast<std::uint8_t>(params.size()),
                    nullptr, nullptr};
}

constexpr InterfaceDesc DualInterface(const char* name, const IID& iid, const char* help,
                                      std::span<const MethodDesc> methods) {
  return InterfaceDesc{name, iid, help, InterfaceKind::Dual, kFirstDualDispid, methods};
}
constexpr InterfaceDesc CustomInterface(const char* name, const IID& iid, const char* help,
                                        std::span<const MethodDesc> methods) {
  return InterfaceDesc{name, iid, help, InterfaceKind::Custom, kFirstCustomMemberId, methods};
}
constexpr InterfaceDesc Dispinterface(const char* name, const IID& iid, const char* help,
                                      std::span<const MethodDesc> methods) {
  return InterfaceDesc{name, iid, help, InterfaceKind::Dispinterface, kFirstDispinterfaceDispid,
                       methods};
}

struct EnumValue {
  const char* name;
  LONG value;
};

struct EnumDesc {
  const char* name;
  std::span<const EnumValue> values;
};

// A field of a record, at its byte offset; vt VT_PTR with `pointee` for a pointer (a BYTE* is
// VT_PTR to VT_UI1).
struct FieldDesc {
  const char* name;
  VARTYPE vt;
  ULONG offset;
  VARTYPE pointee = VT_EMPTY;
};

// A structure the library's interfaces pass, described for type information only.
struct RecordDesc {
  const char* name;
  ULONG size;
  WORD alignment;
  std::span<const FieldDesc> fields;
};

struct ClassDesc {
  const char* name;                      // "Session"
  CLSID clsid;
  const char* description;               // help string and registry default value
  const char* progId;                    // versioned, "Lib.Session.1"; null: none
  const char* versionIndependentProgId;  // "Lib.Session"; null: none
  const InterfaceDesc* defaultInterface;
  const InterfaceDesc* sourceInterface;  // null: no events
  bool creatable;                        // the type library's mark; every class has a factory
  const char* threadingModel;            // "Free", "Both", "Apartment"
  bool programmable = false;             // writes the empty Programmable key
  const char* auxUserType2 = nullptr;    // short name under AuxUserType\2; null: no key
  const char* auxUserType3 = nullptr;    // application name under AuxUserType\3
  // Interfaces the class implements beside its default one, for type information.
  std::span<const InterfaceDesc* const> otherInterfaces = {};
};

struct LibraryDesc {
  const char* name;
  GUID libid;
  WORD majorVersion;
  WORD minorVersion;
  LCID lcid;
  const char* help;
  std::span<const InterfaceDesc* const> interfaces;  // dual and dispatch-only, all registered
  std::span<const EnumDesc> enums;
  std::span<const ClassDesc> classes;
  const GUID* appId = nullptr;  // null: no application identity
  const char* appName = nullptr;
  // The key AppID\<name> that names the application identity; null: the module's file name.
  const char* appModuleName = nullptr;
  std::span<const RecordDesc> records = {};
};

// Checks what the compiler cannot: every method of a dual or custom interface has its virtual
// function at the slot its index gives (FirstSlot() + index), and a return value, when
// marked, is the last parameter. Returns the index
// of the first method that breaks a rule, or -1.
[[nodiscard]] COM_API int CheckDescription(const InterfaceDesc& desc);

}  // namespace com
