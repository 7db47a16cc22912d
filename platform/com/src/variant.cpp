// Variants: clearing, copying and the conversions between the types the layer serves.
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "com/bstr.h"
#include "com/dispatch_args.h"
#include "com/variant.h"
#include "names.h"

namespace {

// The types a variant can hold directly by value. VT_VARIANT is left out on purpose: IsValidType
// admits it only as an array element or behind a reference.
bool IsPlainType(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4:
    case VT_UI4: case VT_INT: case VT_UINT: case VT_I8: case VT_UI8: case VT_R4: case VT_R8:
    case VT_CY: case VT_DATE: case VT_BOOL: case VT_ERROR: case VT_BSTR: case VT_DISPATCH:
    case VT_UNKNOWN:
      return true;
    default:
      return false;
  }
}

bool IsValidType(VARTYPE vt) {
  if (vt & VT_VECTOR) return false;
  const VARTYPE base = vt & VT_TYPEMASK;
  // Tested before VT_BYREF, so a reference to an array is judged by its element type. VT_EMPTY and
  // VT_NULL have no value to store or point to and are refused in both forms.
  if (vt & VT_ARRAY) return base == VT_VARIANT || (IsPlainType(base) && base != VT_EMPTY && base != VT_NULL);
  if (vt & VT_BYREF) return base == VT_VARIANT || (IsPlainType(base) && base != VT_EMPTY && base != VT_NULL);
  return IsPlainType(vt);
}

// The value of a VT_BYREF variant as a by-value variant (not a deep copy).
bool Deref(const VARIANT& in, VARIANT& out) {
  VariantInit(&out);
  const VARTYPE base = in.vt & VT_TYPEMASK;
  // A reference variant with a null pointer has no value to read, and the callers turn this into
  // E_INVALIDARG.
  if (!in.byref) return false;
  // pparray points to the variable that holds the array pointer, so one dereference yields the
  // array itself, still owned by that variable.
  if (in.vt & VT_ARRAY) {
    out.vt = static_cast<VARTYPE>(VT_ARRAY | base);
    out.parray = *in.pparray;
    return true;
  }
  out.vt = base;
  switch (base) {
    case VT_I1: case VT_UI1: std::memcpy(&out.bVal, in.byref, 1); break;
    case VT_I2: case VT_UI2: case VT_BOOL: std::memcpy(&out.iVal, in.byref, 2); break;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR:
      std::memcpy(&out.lVal, in.byref, 4);
      break;
    case VT_I8: case VT_UI8: case VT_R8: case VT_CY: case VT_DATE:
      std::memcpy(&out.llVal, in.byref, 8);
      break;
    // Only the pointer is copied, with no new string and no AddRef. The result is borrowed: it
    // must be copied and never cleared.
    case VT_BSTR: case VT_DISPATCH: case VT_UNKNOWN: std::memcpy(&out.byref, in.byref, sizeof(void*)); break;
    default: return false;
  }
  return true;
}

// Rounds half to even, as automation conversions do.
double RoundHalfEven(double x) {
  // floor makes d lie from 0 up to 1 for negative input too. 2.5 gives f = 2, which is even, so 2;
  // 3.5 gives 4; -2.5 gives f = -3, which is odd, so -2.
  const double f = std::floor(x);
  const double d = x - f;
  if (d > 0.5) return f + 1;
  if (d < 0.5) return f;
  return std::fmod(f, 2.0) == 0 ? f : f + 1;
}

// kind says which of the three values counts; the others are left at 0. Keeping integers apart
// from reals preserves 64-bit values that a double would round.
struct Number {
  enum Kind { Int, Unsigned, Real } kind;
  LONGLONG i = 0;
  ULONGLONG u = 0;
  double d = 0;
};

// Returns a view into the caller's text, so that text must outlive the result.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Locale-independent: '.' is the decimal point whatever the locale.
bool ParseNumber(std::string_view text, Number& out) {
  text = Trim(text);
  // std::from_chars accepts a leading minus but no plus, so the plus is removed here.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  LONGLONG i = 0;
  auto r = std::from_chars(text.data(), end, i);
  // The whole text must be used up: "1.5" stops at the point and goes on to the real parse, while
  // "12abc" fails all three.
  if (r.ec == std::errc() && r.ptr == end) {
    out = {Number::Int, i, 0, 0};
    return true;
  }
  ULONGLONG u = 0;
  // Reached for integers above the signed range: "18446744073709551615" overflows the first
  // attempt and fits this one exactly.
  r = std::from_chars(text.data(), end, u);
  if (r.ec == std::errc() && r.ptr == end) {
    out = {Number::Unsigned, 0, u, 0};
    return true;
  }
  double d = 0;
  auto rd = std::from_chars(text.data(), end, d);
  if (rd.ptr != end || (rd.ec != std::errc() && rd.ec != std::errc::result_out_of_range)) return false;
  if (rd.ec == std::errc::result_out_of_range) d = std::signbit(d) ? -HUGE_VAL : HUGE_VAL;
  out = {Number::Real, 0, 0, d};
  return true;
}

// The source as a number; DISP_E_TYPEMISMATCH for what has none.
HRESULT ToNumber(const VARIANT& v, Number& out) {
  switch (v.vt) {
    case VT_EMPTY: out = {Number::Int, 0, 0, 0}; return S_OK;
    case VT_R4: out = {Number::Real, 0, 0, v.fltVal}; return S_OK;
    case VT_R8: out = {Number::Real, 0, 0, v.dblVal}; return S_OK;
    // Kept apart from the other integers because ScalarAsInt would turn values above the LONGLONG
    // maximum negative.
    case VT_UI8: out = {Number::Unsigned, 0, v.ullVal, 0}; return S_OK;
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_INT:
    case VT_UINT: case VT_I8: case VT_BOOL:
      // A true Boolean comes out as -1, the value of VARIANT_TRUE.
      out = {Number::Int, com::detail::ScalarAsInt(v), 0, 0};
      return S_OK;
    case VT_BSTR: {
      const std::string text = com::ToUtf8(v.bstrVal);
      return ParseNumber(text, out) ? S_OK : DISP_E_TYPEMISMATCH;
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// Inclusive limits, held as long double so that one comparison serves signed, unsigned and real
// sources.
struct IntRange {
  long double min, max;
};

// Meant for integer types only, since any other type would fall into the VT_UI8 range.
IntRange RangeOf(VARTYPE vt) {
  switch (vt) {
    case VT_I1: return {-128.0L, 127.0L};
    case VT_UI1: return {0, 255.0L};
    case VT_I2: return {-32768.0L, 32767.0L};
    case VT_UI2: return {0, 65535.0L};
    case VT_I4: case VT_INT: return {-2147483648.0L, 2147483647.0L};
    case VT_UI4: case VT_UINT: return {0, 4294967295.0L};
    case VT_I8: return {-9223372036854775808.0L, 9223372036854775807.0L};
    default: return {0, 18446744073709551615.0L};  // VT_UI8
  }
}

bool IsUnsignedType(VARTYPE vt) {
  return vt == VT_UI1 || vt == VT_UI2 || vt == VT_UI4 || vt == VT_UINT || vt == VT_UI8;
}

HRESULT ToInteger(const VARIANT& src, VARTYPE vt, VARIANT& out) {
  Number n;
  if (HRESULT hr = ToNumber(src, n); FAILED(hr)) return hr;
  // Without this step true would arrive as -1 and fail the range check below. For VT_UI2 it
  // becomes 65535.
  if (src.vt == VT_BOOL && src.boolVal && IsUnsignedType(vt)) {
    // A true Boolean is all bits set in an unsigned target, as in automation.
    n = {Number::Unsigned, 0, static_cast<ULONGLONG>(RangeOf(vt).max), 0};
  }
  const IntRange range = RangeOf(vt);
  long double value;
  if (n.kind == Number::Real) {
    // NaN compares false with both limits and would slip through the range check.
    if (std::isnan(n.d)) return DISP_E_OVERFLOW;
    // Rounding comes before the range check: for VT_UI1, 254.5 becomes 254 and fits, 255.5 becomes
    // 256 and overflows, and -0.5 becomes 0 and fits.
    value = RoundHalfEven(n.d);
  } else {
    value = n.kind == Number::Int ? static_cast<long double>(n.i) : static_cast<long double>(n.u);
  }
  if (value < range.min || value > range.max) return DISP_E_OVERFLOW;
  if (vt == VT_UI8) {
    const ULONGLONG u = n.kind == Number::Unsigned ? n.u
                        : n.kind == Number::Int    ? static_cast<ULONGLONG>(n.i)
                                                   : static_cast<ULONGLONG>(value);
    out.vt = VT_UI8;
    out.ullVal = u;
    return S_OK;
  }
  // An integer source keeps its exact value and does not pass through long double.
  const LONGLONG i = n.kind == Number::Int ? n.i : static_cast<LONGLONG>(value);
  com::detail::ScalarToVariant(vt, i, 0, out);
  return S_OK;
}

HRESULT ToReal(const VARIANT& src, VARTYPE vt, VARIANT& out) {
  Number n;
  if (HRESULT hr = ToNumber(src, n); FAILED(hr)) return hr;
  const double d = n.kind == Number::Real ? n.d
                   : n.kind == Number::Int ? static_cast<double>(n.i)
                                           : static_cast<double>(n.u);
  if (vt == VT_R4) {
    // Only finite values can overflow: 1e39 is refused for VT_R4, whereas infinities and NaN carry
    // over as they are.
    if (std::isfinite(d) && std::fabs(d) > FLT_MAX) return DISP_E_OVERFLOW;
    out.vt = VT_R4;
    out.fltVal = static_cast<float>(d);
  } else {
    out.vt = VT_R8;
    out.dblVal = d;
  }
  return S_OK;
}

HRESULT ToBool(const VARIANT& src, VARIANT& out) {
  out.vt = VT_BOOL;
  if (src.vt == VT_BSTR) {
    // The trimmed view points into a temporary string, so it is copied into text before that
    // temporary ends.
    const std::string text(Trim(com::ToUtf8(src.bstrVal)));
    if (com::EqualsIgnoreCase(text, "true") || com::EqualsIgnoreCase(text, "#true#")) {
      out.boolVal = VARIANT_TRUE;
      return S_OK;
    }
    if (com::EqualsIgnoreCase(text, "false") || com::EqualsIgnoreCase(text, "#false#")) {
      out.boolVal = VARIANT_FALSE;
      return S_OK;
    }
  }
  // Text that is none of the words is tried as a number, so "0" is false, "2" is true and "abc" is
  // a type mismatch.
  Number n;
  if (HRESULT hr = ToNumber(src, n); FAILED(hr)) return hr;
  const bool truth = n.kind == Number::Real ? n.d != 0 : n.kind == Number::Int ? n.i != 0 : n.u != 0;
  out.boolVal = truth ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

std::string FormatReal(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  // Without a precision, std::to_chars writes the shortest text that reads back as the same
  // double, so 1e20 gives "1e+20"; the loop below then makes it "1E+20".
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  std::string s(buf, r.ptr);
  for (char& c : s)
    if (c == 'e') c = 'E';
  return s;
}

HRESULT ToBstr(const VARIANT& src, USHORT flags, VARIANT& out) {
  std::string text;
  switch (src.vt) {
    case VT_EMPTY: break;
    case VT_BOOL:
      // VARIANT_ALPHABOOL selects words; without it a Boolean is written as its number, -1 or 0.
      if (flags & VARIANT_ALPHABOOL) text = src.boolVal ? "True" : "False";
      else text = src.boolVal ? "-1" : "0";
      break;
    case VT_R4: text = FormatReal(src.fltVal); break;
    case VT_R8: text = FormatReal(src.dblVal); break;
    case VT_UI8: text = std::to_string(src.ullVal); break;
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_INT:
    case VT_UINT: case VT_I8:
      text = std::to_string(com::detail::ScalarAsInt(src));
      break;
    default:
      return DISP_E_TYPEMISMATCH;
  }
  out.vt = VT_BSTR;
  out.bstrVal = com::AllocBstr(text);
  return out.bstrVal ? S_OK : E_OUTOFMEMORY;
}

HRESULT ToInterface(const VARIANT& src, VARTYPE vt, VARIANT& out) {
  if (src.vt != VT_UNKNOWN && src.vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
  out.vt = vt;
  // Set before QueryInterface so that a failed query leaves a null pointer, which the caller's
  // result can be cleared with. A null source stays null under the new type.
  out.punkVal = nullptr;
  if (!src.punkVal) return S_OK;
  void* p = nullptr;
  if (FAILED(src.punkVal->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &p)))
    return DISP_E_TYPEMISMATCH;
  // QueryInterface has already added the reference that the result now owns.
  out.punkVal = static_cast<IUnknown*>(p);
  return S_OK;
}

}  // namespace

extern "C" {

void VariantInit(VARIANTARG* v) {
  if (!v) return;
  // Releases nothing: a string, array or object still held would be leaked, so live variants go
  // through VariantClear.
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANTARG* v) {
  if (!v) return E_INVALIDARG;
  if (!IsValidType(v->vt)) return DISP_E_BADVARTYPE;
  // A VT_BYREF variant borrows what it points to, so both branches skip it and only the reset
  // below applies.
  if (v->vt & VT_ARRAY && !(v->vt & VT_BYREF)) {
    if (v->parray) {
      const HRESULT hr = SafeArrayDestroy(v->parray);
      // If the array cannot be destroyed, because it is locked for instance, the variant keeps it
      // and the caller can try again.
      if (FAILED(hr)) return hr;
    }
  } else if (!(v->vt & VT_BYREF)) {
    switch (v->vt) {
      case VT_BSTR: SysFreeString(v->bstrVal); break;
      case VT_DISPATCH:
      case VT_UNKNOWN:
        if (v->punkVal) v->punkVal->Release();
        break;
      default: break;
    }
  }
  // The reset to VT_EMPTY makes a second clear harmless.
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (dest == src) return S_OK;
  if (!IsValidType(src->vt)) return DISP_E_BADVARTYPE;
  // Starts as a bitwise copy; the branches below then replace or add a reference to whatever the
  // source owns. A by-reference source keeps pointing at the same data.
  VARIANT copy = *src;
  if (!(src->vt & VT_BYREF)) {
    if (src->vt & VT_ARRAY) {
      if (src->parray) {
        const HRESULT hr = SafeArrayCopy(src->parray, &copy.parray);
        if (FAILED(hr)) return hr;
      }
    } else if (src->vt == VT_BSTR && src->bstrVal) {
      copy.bstrVal = com::AllocBstr(com::View(src->bstrVal));
      if (!copy.bstrVal) return E_OUTOFMEMORY;
    } else if ((src->vt == VT_DISPATCH || src->vt == VT_UNKNOWN) && src->punkVal) {
      src->punkVal->AddRef();
    }
  }
  // The old value goes only once the copy is complete, so a failed allocation leaves dest as it
  // was.
  const HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) {
    // Gives back the duplicate or the added reference, since dest could not take it.
    VariantClear(&copy);
    return hr;
  }
  *dest = copy;
  return S_OK;
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANTARG* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (!(src->vt & VT_BYREF)) return VariantCopy(dest, src);
  if (!IsValidType(src->vt)) return DISP_E_BADVARTYPE;
  if ((src->vt & VT_TYPEMASK) == VT_VARIANT && !(src->vt & VT_ARRAY)) {
    // One level of indirection is followed; a referenced variant that is itself by reference is
    // refused.
    if (!src->pvarVal || (src->pvarVal->vt & VT_BYREF)) return E_INVALIDARG;
    if (src->pvarVal == dest) return S_OK;
    return VariantCopy(dest, src->pvarVal);
  }
  VARIANT value;
  if (!Deref(*src, value)) return E_INVALIDARG;
  // VariantCopy makes its own copy of the borrowed value, and value itself is deliberately not
  // cleared.
  return VariantCopy(dest, &value);
}

HRESULT VariantChangeTypeEx(VARIANTARG* dest, const VARIANTARG* src, LCID, USHORT flags, VARTYPE vt) {
  if (!dest || !src) return E_INVALIDARG;
  if (!IsValidType(src->vt)) return DISP_E_BADVARTYPE;
  // IsValidType rejects a bare VT_VARIANT, but as a target it is allowed and means that the value
  // keeps its type.
  if (!IsValidType(vt) && vt != VT_VARIANT) return DISP_E_BADVARTYPE;
  // A by-reference source converts as its value.
  com::Variant value;
  if (HRESULT hr = VariantCopyInd(&value, src); FAILED(hr)) return hr;
  // The result is built apart from dest, so dest and src may be the same variant and a failed
  // conversion leaves dest untouched.
  com::Variant result;
  HRESULT hr = S_OK;
  if (vt == value.vt || vt == VT_VARIANT) {
    hr = VariantCopy(&result, &value);
  } else if ((vt & (VT_ARRAY | VT_BYREF)) || (value.vt & VT_ARRAY)) {
    // An array can only be copied to its own exact type. The value is no longer by reference at
    // this point, so a VT_BYREF target cannot match either.
    hr = DISP_E_TYPEMISMATCH;
  } else if (value.vt == VT_NULL || value.vt == VT_ERROR || value.vt == VT_CY || value.vt == VT_DATE) {
    hr = DISP_E_TYPEMISMATCH;
  } else {
    switch (vt) {
      case VT_EMPTY: break;
      case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_INT:
      case VT_UINT: case VT_I8: case VT_UI8:
        hr = ToInteger(value, vt, result);
        break;
      case VT_R4: case VT_R8: hr = ToReal(value, vt, result); break;
      case VT_BOOL: hr = ToBool(value, result); break;
      case VT_BSTR: hr = ToBstr(value, flags, result); break;
      case VT_DISPATCH: case VT_UNKNOWN: hr = ToInterface(value, vt, result); break;
      default: hr = DISP_E_TYPEMISMATCH; break;
    }
  }
  if (FAILED(hr)) return hr;
  // dest is cleared, not merely overwritten, so it must hold a valid variant on entry. Detach then
  // hands over the result's ownership, so it is not released twice.
  if (HRESULT cleared = VariantClear(dest); FAILED(cleared)) return cleared;
  *static_cast<VARIANT*>(dest) = result.Detach();
  return S_OK;
}

HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* src, USHORT flags, VARTYPE vt) {
  // The locale makes no difference to the result, as VariantChangeTypeEx ignores that argument.
  return VariantChangeTypeEx(dest, src, LOCALE_USER_DEFAULT, flags, vt);
}

}  // extern "C"

namespace com::detail {

LONGLONG ScalarAsInt(const VARIANT& v) {
  switch (v.vt) {
    case VT_I1: return v.cVal;
    case VT_UI1: return v.bVal;
    case VT_I2: return v.iVal;
    case VT_UI2: return v.uiVal;
    case VT_I4: return v.lVal;
    case VT_UI4: return v.ulVal;
    case VT_INT: return v.intVal;
    case VT_UINT: return v.uintVal;
    case VT_I8: return v.llVal;
    // Values above the LONGLONG maximum wrap to negative; ScalarAsUnsigned and ScalarAsDouble read
    // VT_UI8 directly for that reason.
    case VT_UI8: return static_cast<LONGLONG>(v.ullVal);
    case VT_BOOL: return v.boolVal;
    case VT_ERROR: return v.scode;
    // The cast drops the fraction, so 2.9 gives 2; ToInteger does its own rounding and does not
    // rely on this.
    case VT_R4: return static_cast<LONGLONG>(v.fltVal);
    case VT_R8: return static_cast<LONGLONG>(v.dblVal);
    default: return 0;
  }
}

double ScalarAsDouble(const VARIANT& v) {
  if (v.vt == VT_R4) return v.fltVal;
  if (v.vt == VT_R8) return v.dblVal;
  if (v.vt == VT_UI8) return static_cast<double>(v.ullVal);
  return static_cast<double>(ScalarAsInt(v));
}

ULONGLONG ScalarAsUnsigned(const VARIANT& v) {
  if (v.vt == VT_UI8) return v.ullVal;
  // Negative values wrap, so a VT_I1 of -1 becomes 18446744073709551615.
  return static_cast<ULONGLONG>(ScalarAsInt(v));
}

void ScalarToVariant(VARTYPE vt, LONGLONG asInt, double asDouble, VARIANT& out) {
  // Releases what out held before, so it must already be an initialised variant.
  VariantClear(&out);
  out.vt = vt;
  switch (vt) {
    case VT_I1: out.cVal = static_cast<CHAR>(asInt); break;
    // The integer casts keep only the low bits, so 300 would be stored as 44. ToInteger checks the
    // range before it calls.
    case VT_UI1: out.bVal = static_cast<BYTE>(asInt); break;
    case VT_I2: out.iVal = static_cast<SHORT>(asInt); break;
    case VT_UI2: out.uiVal = static_cast<USHORT>(asInt); break;
    case VT_I4: out.lVal = static_cast<LONG>(asInt); break;
    case VT_UI4: out.ulVal = static_cast<ULONG>(asInt); break;
    case VT_INT: out.intVal = static_cast<INT>(asInt); break;
    case VT_UINT: out.uintVal = static_cast<UINT>(asInt); break;
    case VT_I8: out.llVal = asInt; break;
    case VT_UI8: out.ullVal = static_cast<ULONGLONG>(asInt); break;
    case VT_BOOL: out.boolVal = asInt ? VARIANT_TRUE : VARIANT_FALSE; break;
    case VT_ERROR: out.scode = static_cast<SCODE>(asInt); break;
    // Only the two real types read asDouble; the rest take asInt, which is why ToInteger can pass
    // 0 for it.
    case VT_R4: out.fltVal = static_cast<float>(asDouble); break;
    case VT_R8: out.dblVal = asDouble; break;
    default: out.vt = VT_EMPTY; break;
  }
}

}  // namespace com::detail
