// The declarations a client of the tests' sample server compiles against: one dual interface,
// one event interface, an enumeration and the identities.
#pragma once

#include "com/interfaces.h"

enum SampleMode : LONG { SampleModeOff = 0, SampleModeSlow = 1, SampleModeFast = 2 };

struct ISample : IDispatch {
  static constexpr IID iid{0x5A3E0C11, 0x7B2D, 0x4C5E, {0x9A, 0x10, 0x3F, 0x6B, 0x21, 0xD4, 0x8E, 0x01}};
  virtual HRESULT Add(LONG a, LONG b, LONG* sum) = 0;
  virtual HRESULT Scale(double value, VARIANT* factor, double* result) = 0;
  virtual HRESULT Greet(BSTR name, BSTR* text) = 0;
  virtual HRESULT Fail(LONG code) = 0;
  virtual HRESULT MakeMatrix(LONG rows, LONG columns, SAFEARRAY** matrix) = 0;
  virtual HRESULT Sum(SAFEARRAY** values, double* total) = 0;
  virtual HRESULT Fire(LONG count) = 0;
  virtual HRESULT Self(ISample** self) = 0;
  virtual HRESULT Negate(VARIANT_BOOL flag, VARIANT_BOOL* negated) = 0;
  virtual HRESULT Mode(SampleMode mode, LONG* code) = 0;
  virtual HRESULT Divide(LONG a, LONG b, LONG* remainder, LONG* quotient) = 0;
  virtual HRESULT Twice(ISample* other, LONG a, LONG* result) = 0;
};

// Dispatch only: DISPID 1 OnTick(long value), 2 OnData(SAFEARRAY(short) buffer).
struct _ISampleEvents : IDispatch {
  static constexpr IID iid{0x5A3E0C12, 0x7B2D, 0x4C5E, {0x9A, 0x10, 0x3F, 0x6B, 0x21, 0xD4, 0x8E, 0x02}};
};

inline constexpr CLSID CLSID_Sample{0x5A3E0C13, 0x7B2D, 0x4C5E, {0x9A, 0x10, 0x3F, 0x6B, 0x21, 0xD4, 0x8E, 0x03}};
// A second class of the same server: not creatable in the library's description, registered
// with the threading model "Both" and auxiliary user types.
inline constexpr CLSID CLSID_SampleHelper{0x5A3E0C14, 0x7B2D, 0x4C5E, {0x9A, 0x10, 0x3F, 0x6B, 0x21, 0xD4, 0x8E, 0x04}};
inline constexpr GUID LIBID_SampleLib{0x5A3E0C15, 0x7B2D, 0x4C5E, {0x9A, 0x10, 0x3F, 0x6B, 0x21, 0xD4, 0x8E, 0x05}};
inline constexpr GUID APPID_Sample{0x5A3E0C16, 0x7B2D, 0x4C5E, {0x9A, 0x10, 0x3F, 0x6B, 0x21, 0xD4, 0x8E, 0x06}};

inline constexpr DISPID DISPID_OnTick = 1;
inline constexpr DISPID DISPID_OnData = 2;
