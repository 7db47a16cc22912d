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

// Type chains: one type; a pointer to a chain; a safe array of an element type (of variants
// where none is given).
constexpr ParamType Plain(VARTYPE vt) {
  ParamType t;
  t.chain[0] = vt;
  return t;
}
constexpr ParamType PointerTo(ParamType to) {
  if (to.chain.back() != VT_EMPTY) throw std::logic_error("a parameter type nested too deeply to describe");
  for (std::size_t i = to.chain.size() - 1; i > 0; --i) to.chain[i] = to.chain[i - 1];
  to.chain[0] = VT_PTR;
  return to;
}
constexpr ParamType SafeArrayOf(VARTYPE element) {
  ParamType t = Plain(VT_SAFEARRAY);
  t.chain[1] = element != VT_EMPTY ? element : VARTYPE{VT_VARIANT};
  return t;
}

// How type information describes a parameter of C++ type T of a dual interface, as automation
// declares it: scalars, texts and variants as themselves, an enumeration and an interface as the
// library's types, a SAFEARRAY* as a safe array of the element type `vt` gives, any other pointer
// as a pointer to what it points to. `vt`, where given, is the scalar's or the element's type.
template <class T>
constexpr ParamType AutomationType(VARTYPE vt) {
  if constexpr (std::is_same_v<T, BSTR>) {
    return Plain(VT_BSTR);
  } else if constexpr (std::is_same_v<T, VARIANT>) {
    return Plain(VT_VARIANT);
  } else if constexpr (std::is_same_v<T, SAFEARRAY*>) {
    return SafeArrayOf(vt);
  } else if constexpr (std::is_pointer_v<T> && kInterface<std::remove_pointer_t<T>>) {
    using I = std::remove_pointer_t<T>;
    constexpr VARTYPE standIn = std::is_base_of_v<IDispatch, I> ? VT_DISPATCH : VT_UNKNOWN;
    if constexpr (std::is_same_v<I, IDispatch> || std::is_same_v<I, IUnknown>) {
      return Plain(standIn);
    } else {
      ParamType t = PointerTo(Plain(VT_USERDEFINED));
      t.interface = &IidOf<I>;
      t.standIn = standIn;
      return t;
    }
  } else if constexpr (std::is_pointer_v<T>) {
    return PointerTo(AutomationType<std::remove_cv_t<std::remove_pointer_t<T>>>(vt));
  } else if constexpr (std::is_enum_v<T>) {
    ParamType t = Plain(VT_USERDEFINED);
    t.enumeration = &kTypeTag<T>;
    t.standIn = VT_I4;
    return t;
  } else if constexpr (kScalar<T>) {
    return Plain(vt != VT_EMPTY ? vt : DefaultVt<T>());
  } else {
    return Plain(VT_VOID);
  }
}

// How type information describes a parameter of C++ type T of an interface without dispatch:
// scalars, texts, variants and interfaces as themselves; any other pointer or reference as a
// pointer to what it points to (to void where that is no such type). A `vt` given is the type.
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
constexpr ParamType SignatureType(VARTYPE vt) {
  if (vt != VT_EMPTY) return Plain(vt);
  using Bare = std::remove_cvref_t<T>;
  if constexpr (PlainVt<Bare>() != VT_EMPTY) {
    return Plain(PlainVt<Bare>());
  } else {
    using Target = std::remove_cv_t<std::conditional_t<std::is_reference_v<T>, std::remove_reference_t<T>,
                                                      std::remove_pointer_t<Bare>>>;
    return PointerTo(Plain(PlainVt<Target>() != VT_EMPTY ? PlainVt<Target>() : VARTYPE{VT_VOID}));
  }
}

// How type information describes a parameter of a method without a signature (an event): by
// its automation type `vt` (VT_ARRAY | element for a safe array), an output by pointer.
constexpr ParamType DeclaredType(const ParamDesc& p) {
  const ParamType t = (p.vt & VT_ARRAY) ? SafeArrayOf(static_cast<VARTYPE>(p.vt & ~VT_ARRAY))
                                        : Plain(p.vt != VT_EMPTY ? p.vt : VARTYPE{VT_VARIANT});
  return (p.flags & kParamOut) ? PointerTo(t) : t;
}

enum class Typing : std::uint8_t { Automation, Signature };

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

  // The parameters given, each described from its C++ type.
  template <Typing kTyping>
  static constexpr std::array<ParamDesc, kMaxParams> Typed(std::initializer_list<ParamDesc> params) {
    if (params.size() != kArity) throw std::logic_error("parameter count differs from the signature");
    std::array<ParamDesc, kMaxParams> out{};
    const ParamDesc* p = params.begin();
    std::size_t k = 0;
    ((out[k] = p[k],
      out[k].type = kTyping == Typing::Automation ? AutomationType<A>(p[k].vt) : SignatureType<A>(p[k].vt), ++k),
     ...);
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

// A method of a dual interface, bound to its virtual function; its parameters are described as
// automation declares their C++ types.
template <auto Fn>
constexpr MethodDesc Method(const char* name, const char* help,
                            std::initializer_list<ParamDesc> params = {}) {
  using Traits = detail::MethodTraits<Fn>;
  return MethodDesc{name,
                    help,
                    Traits::template Typed<detail::Typing::Automation>(params),
                    static_cast<std::uint8_t>(params.size()),
                    &Traits::Invoke,
                    &Traits::Slot};
}

// A method of an interface without dispatch (InterfaceKind::Custom), bound to its virtual
// function for its slot only: it is described, never invoked through the description. Its
// parameters are named with their directions and typed from the signature.
template <auto Fn>
constexpr MethodDesc VirtualMethod(const char* name, const char* help, std::initializer_list<ParamDesc> params = {}) {
  using Traits = detail::MethodTraits<Fn>;
  return MethodDesc{name,
                    help,
                    Traits::template Typed<detail::Typing::Signature>(params),
                    static_cast<std::uint8_t>(params.size()),
                    nullptr,
                    &Traits::Slot};
}

// A method of a dispatch-only (event) interface: no virtual function behind it.
// Its parameters are described by their automation types.
constexpr MethodDesc EventMethod(const char* name, const char* help,
                                 std::initializer_list<ParamDesc> params = {}) {
  std::array<ParamDesc, kMaxParams> typed = detail::CopyParams(params);
  for (std::size_t k = 0; k < params.size(); ++k) typed[k].type = detail::DeclaredType(typed[k]);
  return MethodDesc{name, help, typed, static_cast<std::uint8_t>(params.size()), nullptr, nullptr};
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
  // The C++ enumeration it describes (kTypeTag), so that parameters of that type name it; null:
  // none, such parameters are described as 32-bit integers.
  const void* type = nullptr;
};

// The description of the C++ enumeration E.
template <class E>
requires std::is_enum_v<E>
constexpr EnumDesc Enumeration(const char* name, std::span<const EnumValue> values) {
  return EnumDesc{name, values, &kTypeTag<E>};
}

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
