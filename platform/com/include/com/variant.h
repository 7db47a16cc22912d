// An owning VARIANT: cleared when it goes.
#pragma once

#include <cstring>

#include <string_view>
#include <utility>

#include "com/api.h"
#include "com/bstr.h"

namespace com {

class Variant : public VARIANT {
 public:
  // Made and dropped on every automation call: the empty state is written here, and only a
  // variant that holds something is cleared by the library.
  Variant() { Empty(*this); }
  Variant(const VARIANT& other) {
    VariantInit(this);
    VariantCopy(this, &other);
  }
  Variant(const Variant& other) : Variant(static_cast<const VARIANT&>(other)) {}
  Variant(Variant&& other) noexcept : VARIANT(other) { VariantInit(&other); }
  Variant& operator=(const Variant& other) {
    if (this != &other) VariantCopy(this, &other);
    return *this;
  }
  Variant& operator=(Variant&& other) noexcept {
    if (this != &other) {
      VariantClear(this);
      static_cast<VARIANT&>(*this) = other;
      VariantInit(&other);
    }
    return *this;
  }
  ~Variant() {
    if (vt != VT_EMPTY) VariantClear(this);
  }
  // What VariantInit does, without the call.
  static void Empty(VARIANT& v) {
    std::memset(&v, 0, sizeof v);
    v.vt = VT_EMPTY;
  }

  static Variant I2(SHORT v) { return Make(VT_I2, [&](VARIANT& x) { x.iVal = v; }); }
  static Variant I4(LONG v) { return Make(VT_I4, [&](VARIANT& x) { x.lVal = v; }); }
  static Variant UI2(USHORT v) { return Make(VT_UI2, [&](VARIANT& x) { x.uiVal = v; }); }
  static Variant UI4(ULONG v) { return Make(VT_UI4, [&](VARIANT& x) { x.ulVal = v; }); }
  static Variant I8(LONGLONG v) { return Make(VT_I8, [&](VARIANT& x) { x.llVal = v; }); }
  static Variant R4(FLOAT v) { return Make(VT_R4, [&](VARIANT& x) { x.fltVal = v; }); }
  static Variant R8(DOUBLE v) { return Make(VT_R8, [&](VARIANT& x) { x.dblVal = v; }); }
  static Variant Bool(bool v) {
    return Make(VT_BOOL, [&](VARIANT& x) { x.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE; });
  }
  static Variant Error(SCODE v) { return Make(VT_ERROR, [&](VARIANT& x) { x.scode = v; }); }
  // The form of an omitted optional argument.
  static Variant Missing() { return Error(DISP_E_PARAMNOTFOUND); }
  static Variant Str(std::string_view utf8) {
    return Make(VT_BSTR, [&](VARIANT& x) { x.bstrVal = AllocBstr(utf8); });
  }
  static Variant Str(std::u16string_view text) {
    return Make(VT_BSTR, [&](VARIANT& x) { x.bstrVal = AllocBstr(text); });
  }
  // Takes ownership of the array.
  static Variant Array(SAFEARRAY* psa, VARTYPE elementVt) {
    return Make(static_cast<VARTYPE>(VT_ARRAY | elementVt), [&](VARIANT& x) { x.parray = psa; });
  }
  // Takes a new reference.
  static Variant Unknown(IUnknown* p) {
    if (p) p->AddRef();
    return Make(VT_UNKNOWN, [&](VARIANT& x) { x.punkVal = p; });
  }
  static Variant Dispatch(IDispatch* p);

  void Clear() { VariantClear(this); }
  // Hands the content to the caller (the variant is left empty).
  VARIANT Detach() {
    VARIANT out = *this;
    VariantInit(this);
    return out;
  }
  VARIANT* Put() {
    VariantClear(this);
    return this;
  }

 private:
  template <class Fill>
  static Variant Make(VARTYPE vt, Fill fill) {
    Variant v;
    v.vt = vt;
    fill(v);
    return v;
  }
};

inline Variant Variant::Dispatch(IDispatch* p) {
  if (p) p->AddRef();
  return Make(VT_DISPATCH, [&](VARIANT& x) { x.pdispVal = p; });
}

static_assert(sizeof(Variant) == sizeof(VARIANT));

}  // namespace com
