// Automation dispatch from interface descriptions: names to identifiers, and Invoke's
// argument checks, coercions and results around the typed call of each method.
#include <algorithm>
#include <cstring>
#include <vector>

#include "com/bstr.h"
#include "com/dispatch.h"
#include "com/variant.h"
#include "errorinfo.h"
#include "names.h"

namespace com {

namespace {

bool IsRetVal(const ParamDesc& p) { return (p.flags & kParamRetVal) != 0; }

// The position among the arguments a caller passes (the return value is not passed).
std::size_t PositionOf(const MethodDesc& m, std::size_t k) {
  // Counts the passed parameters before k. For parameters (in, in, return value) index 1 has
  // position 1, and the whole list counts 2.
  std::size_t p = 0;
  for (std::size_t i = 0; i < k; ++i)
    if (!IsRetVal(m.params[i])) ++p;
  return p;
}

std::size_t PositionalCount(const MethodDesc& m) { return PositionOf(m, m.paramCount); }

// Writes a value through a VT_BYREF pointer of the value's own type, releasing the old one.
void WriteThrough(VARIANT& target, VARIANT& value) {
  // Ownership moves: the old content is freed, the new bits are stored and value is reset at the
  // end, so nothing is freed twice. The target's type isn't tested here; CheckOut must have
  // accepted it first.
  if (value.vt & VT_ARRAY) {
    (void)SafeArrayDestroy(*target.pparray);
    *target.pparray = value.parray;
  } else {
    switch (value.vt) {
      case VT_BSTR:
        SysFreeString(*target.pbstrVal);
        *target.pbstrVal = value.bstrVal;
        break;
      case VT_DISPATCH:
      case VT_UNKNOWN:
        if (*target.ppunkVal) (*target.ppunkVal)->Release();
        *target.ppunkVal = value.punkVal;
        break;
      case VT_I1: case VT_UI1: std::memcpy(target.byref, &value.bVal, 1); break;
      case VT_I2: case VT_UI2: case VT_BOOL: std::memcpy(target.byref, &value.iVal, 2); break;
      // The members of a variant share their storage, so a double travels bit for bit through
      // llVal, just as unsigned and boolean values do through iVal above.
      case VT_I8: case VT_UI8: case VT_R8: std::memcpy(target.byref, &value.llVal, 8); break;
      default: std::memcpy(target.byref, &value.lVal, 4); break;
    }
  }
  VariantInit(&value);
}

// A variant that holds nothing to free: overwriting it loses nothing.
bool HoldsNothing(const VARIANT& v) {
  // A by-reference variant doesn't own what it points to, whatever its base type, so this test
  // comes before the others.
  if (v.vt & VT_BYREF) return true;
  if (v.vt & VT_ARRAY) return v.parray == nullptr;
  return v.vt != VT_BSTR && v.vt != VT_DISPATCH && v.vt != VT_UNKNOWN;
}

}  // namespace

// Finds parameter k in the caller's list, which runs last to first: with 3 arguments, position 0
// is rgvarg[2]. Null means that the argument was not given, whether it was left off the end or
// passed as the error DISP_E_PARAMNOTFOUND.
VARIANT* CallFrame::Arg(std::size_t k) const {
  const std::size_t p = PositionOf(method, k);
  if (p >= params.cArgs) return nullptr;
  VARIANT* a = &params.rgvarg[params.cArgs - 1 - p];
  // One level of reference to a whole variant is unwrapped; the type-specific references are left
  // for the callers to handle.
  if (a->vt == (VT_BYREF | VT_VARIANT)) a = a->pvarVal;
  if (!a || (a->vt == VT_ERROR && a->scode == DISP_E_PARAMNOTFOUND)) return nullptr;
  return a;
}

// Reports the index in rgvarg, which is reversed: the first of 3 arguments is reported as 2. It is
// left unset for an argument that was not passed. Returning hr lets callers fail in one statement.
HRESULT CallFrame::Fail(std::size_t k, HRESULT hr) const {
  const std::size_t p = PositionOf(method, k);
  if (argErr && p < params.cArgs) *argErr = static_cast<UINT>(params.cArgs - 1 - p);
  return hr;
}

HRESULT CallFrame::Coerce(std::size_t k, VARTYPE vt, Variant& out) const {
  VARIANT* a = Arg(k);
  if (!a) return Fail(k, DISP_E_PARAMNOTFOUND);
  const HRESULT hr = VariantChangeType(&out, a, 0, vt);
  if (SUCCEEDED(hr)) return S_OK;
  // Overflow and lack of memory keep their own codes; every other failed conversion is reported as
  // a type mismatch.
  return Fail(k, hr == DISP_E_OVERFLOW || hr == E_OUTOFMEMORY ? hr : DISP_E_TYPEMISMATCH);
}

// The array stays the caller's property and must not be destroyed. Success can still leave out
// null, when the variant carries no array, and the element type isn't checked here.
HRESULT CallFrame::ArrayArg(std::size_t k, SAFEARRAY*& out) const {
  out = nullptr;
  VARIANT* a = Arg(k);
  if (!a) return Fail(k, DISP_E_PARAMNOTFOUND);
  if (!(a->vt & VT_ARRAY)) return Fail(k, DISP_E_TYPEMISMATCH);
  out = (a->vt & VT_BYREF) ? (a->pparray ? *a->pparray : nullptr) : a->parray;
  return S_OK;
}

// An empty or null variant, or a null pointer inside one, succeeds with *out left null, so the
// method receives a null interface. Otherwise the reference obtained by QueryInterface belongs to
// the receiver.
HRESULT CallFrame::InterfaceArg(std::size_t k, REFIID iid, void** out) const {
  *out = nullptr;
  VARIANT* a = Arg(k);
  if (!a) return Fail(k, DISP_E_PARAMNOTFOUND);
  IUnknown* object = nullptr;
  switch (a->vt) {
    case VT_EMPTY: case VT_NULL: return S_OK;
    case VT_UNKNOWN: case VT_DISPATCH: object = a->punkVal; break;
    case VT_BYREF | VT_UNKNOWN: case VT_BYREF | VT_DISPATCH: object = a->ppunkVal ? *a->ppunkVal : nullptr; break;
    default: return Fail(k, DISP_E_TYPEMISMATCH);
  }
  if (!object) return S_OK;
  return FAILED(object->QueryInterface(iid, out)) ? Fail(k, DISP_E_TYPEMISMATCH) : S_OK;
}

// Tests that an out argument can take a value of type vt. StoreOut writes without testing again,
// so this has to succeed first for the same k.
HRESULT CallFrame::CheckOut(std::size_t k, VARTYPE vt) const {
  if (IsRetVal(Param(k))) return S_OK;
  const std::size_t p = PositionOf(method, k);
  if (p >= params.cArgs) return S_OK;  // an out argument left out: its value is dropped
  const VARIANT& raw = params.rgvarg[params.cArgs - 1 - p];
  if (raw.vt == (VT_BYREF | VT_VARIANT) && raw.pvarVal) return S_OK;
  // No conversion is made on the way out, so the type must match exactly: for VT_I4 the caller
  // passes VT_BYREF | VT_I4, or a reference to a whole variant as above.
  if (raw.vt == (VT_BYREF | vt) && raw.byref) return S_OK;
  return Fail(k, DISP_E_TYPEMISMATCH);
}

// Takes over value on each path, either moving it to its place or clearing it, and leaves it
// empty. The caller must not use or free the content afterwards.
void CallFrame::StoreOut(std::size_t k, VARIANT& value) const {
  if (IsRetVal(Param(k))) {
    if (result) {
      if (!HoldsNothing(*result)) VariantClear(result);
      *result = value;
      Variant::Empty(value);
    } else {
      VariantClear(&value);
    }
    return;
  }
  const std::size_t p = PositionOf(method, k);
  if (p >= params.cArgs) {
    VariantClear(&value);
    return;
  }
  VARIANT& raw = params.rgvarg[params.cArgs - 1 - p];
  if (raw.vt == (VT_BYREF | VT_VARIANT)) {
    // The caller's variant may still own something, which is freed before it is overwritten.
    VariantClear(raw.pvarVal);
    *raw.pvarVal = value;
    VariantInit(&value);
  } else {
    WriteThrough(raw, value);
  }
}

const MethodDesc* FindMethod(const InterfaceDesc& desc, DISPID id) {
  // Computed in 64 bits so that the subtraction can't overflow. With a first identifier of 1, id 3
  // gives index 2, and DISPID_UNKNOWN gives a negative one and finds nothing.
  const std::int64_t index = static_cast<std::int64_t>(id) - desc.firstDispid;
  if (index < 0 || index >= static_cast<std::int64_t>(desc.methods.size())) return nullptr;
  return &desc.methods[static_cast<std::size_t>(index)];
}

HRESULT DispatchGetIDsOfNames(const InterfaceDesc& desc, REFIID riid, LPOLESTR* names, UINT count,
                              DISPID* ids) {
  if (!(riid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  if (count == 0) return S_OK;
  if (!names || !ids) return E_INVALIDARG;
  // Preset so that names which aren't found keep DISPID_UNKNOWN, also when the method itself is
  // unknown.
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  const MethodDesc* method = nullptr;
  for (std::size_t i = 0; i < desc.methods.size(); ++i) {
    if (names[0] && NameEquals(desc.methods[i].name, names[0])) {
      method = &desc.methods[i];
      ids[0] = desc.DispidOf(i);
      break;
    }
  }
  if (!method) return DISP_E_UNKNOWNNAME;
  HRESULT hr = S_OK;
  for (UINT n = 1; n < count; ++n) {
    // The first name is the method and the others are its parameters, whose identifiers are their
    // indexes. An unknown one doesn't stop the loop, so the caller gets the identifiers of the
    // rest along with the error.
    for (std::size_t k = 0; k < method->paramCount; ++k)
      if (names[n] && NameEquals(method->params[k].name, names[n])) ids[n] = static_cast<DISPID>(k);
    if (ids[n] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT DispatchInvoke(const InterfaceDesc& desc, void* self, DISPID id, REFIID riid, WORD flags,
                       DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) {
  if (!(riid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  const MethodDesc* method = FindMethod(desc, id);
  if (!method || !method->invoke || !(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)))
    return DISP_E_MEMBERNOTFOUND;
  // A null params is treated as an empty argument list.
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  DISPPARAMS& args = params ? *params : none;
  if (args.cArgs > 0 && !args.rgvarg) return E_INVALIDARG;
  if (args.cNamedArgs > 0) return DISP_E_NONAMEDARGS;
  const std::size_t positional = PositionalCount(*method);
  if (args.cArgs > positional) return DISP_E_BADPARAMCOUNT;
  // Arguments can be missing only at the end, and only where the parameter is optional. With three
  // positional parameters of which the last is optional, two arguments pass and one is refused.
  for (std::size_t k = 0; k < method->paramCount; ++k) {
    const ParamDesc& p = method->params[k];
    if (!IsRetVal(p) && PositionOf(*method, k) >= args.cArgs && !(p.flags & kParamOptional))
      return DISP_E_BADPARAMCOUNT;
  }
  if (result) Variant::Empty(*result);
  // Error information left from an earlier failure must not describe this call.
  ClearThreadErrorInfo();
  CallFrame frame{*method, args, result, argErr};
  const HRESULT hr = method->invoke(self, frame);
  // The invoker's own result stands unless the frame records that the method was called and
  // failed. Only such a failure becomes an exception; a bad argument keeps its plain code.
  if (!frame.called || SUCCEEDED(frame.methodResult)) return hr;
  if (!excepInfo) return frame.methodResult;
  // Zeroed first, so the strings are null when the method left no error information. Those filled
  // in below belong to the caller, who frees them.
  std::memset(excepInfo, 0, sizeof *excepInfo);
  excepInfo->scode = frame.methodResult;
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.Put()) == S_OK && info) {
    info->GetDescription(&excepInfo->bstrDescription);
    info->GetSource(&excepInfo->bstrSource);
    info->GetHelpFile(&excepInfo->bstrHelpFile);
    info->GetHelpContext(&excepInfo->dwHelpContext);
  }
  return DISP_E_EXCEPTION;
}

// Returns the index of the first method that breaks a rule, or -1 when the description is
// consistent. The rules are that a return value comes last, that names are unique and that slots
// follow the order of the table.
int CheckDescription(const InterfaceDesc& desc) {
  for (std::size_t i = 0; i < desc.methods.size(); ++i) {
    const MethodDesc& m = desc.methods[i];
    // Written as k + 1 because paramCount - 1 would wrap around for a method without parameters.
    for (std::size_t k = 0; k + 1 < m.paramCount; ++k)
      if (IsRetVal(m.params[k])) return static_cast<int>(i);
    for (std::size_t j = 0; j < i; ++j)
      if (std::strcmp(desc.methods[j].name, m.name) == 0) return static_cast<int>(i);
    // A custom interface may describe a method that its declaration lacks (one a contract names
    // and nobody implements): it has no function to check.
    if (!m.slot && desc.kind == InterfaceKind::Custom) continue;
    // A negative first slot turns the check off. Otherwise, with a first slot of 7, the method at
    // index 2 must report slot 9.
    if (desc.FirstSlot() >= 0) {
      if (!m.slot || m.slot() != static_cast<std::ptrdiff_t>(desc.FirstSlot() + i)) return static_cast<int>(i);
    }
  }
  return -1;
}

HRESULT InvokeByName(IDispatch* target, std::u16string_view name, std::initializer_list<VARIANT> args,
                     VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) {
  return InvokeByName(target, name, std::span<const VARIANT>(args.begin(), args.size()), result, excepInfo, argErr);
}

HRESULT InvokeByName(IDispatch* target, std::u16string_view name, std::span<const VARIANT> args, VARIANT* result,
                     EXCEPINFO* excepInfo, UINT* argErr) {
  if (!target) return E_POINTER;
  // A view needn't end in a NUL, and GetIDsOfNames takes a pointer to non-const text, so the name
  // is copied.
  std::u16string text(name);
  LPOLESTR names[] = {text.data()};
  DISPID id = DISPID_UNKNOWN;
  if (HRESULT hr = target->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id); FAILED(hr)) return hr;
  // Callers give arguments first to last, while Invoke wants them last first. These are plain bit
  // copies: the content stays the property of the caller's args and must not be cleared through
  // this vector.
  std::vector<VARIANT> reversed(args.begin(), args.end());
  std::reverse(reversed.begin(), reversed.end());
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  // Both flags are passed, so the same call reaches a method or reads a property.
  return target->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                        &params, result, excepInfo, argErr);
}

}  // namespace com
