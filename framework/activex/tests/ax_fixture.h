// The server as a client meets it: loaded by path and registered as an installer would, then
// reached only through activation, its interfaces' virtual functions and IDispatch.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <oxadaq/OxaException.h>

#include "com/com.h"
#include "oxadaqax/oxadaqax.h"
#include "registered_server.h"

namespace oxadaqax_test {

// What one call gave: its HRESULT, the description of the error object it left (also checked
// to be empty after a success), and its result as text.
struct Outcome {
  HRESULT hr = S_OK;
  std::string error;
  std::string value;
  bool operator==(const Outcome&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(o.hr));
  return os << "{" << code << ", \"" << o.error << "\", \"" << o.value << "\"}";
}

// The mapped HRESULT of a framework code and the framework's message for it: what a failing
// call must report.
inline Outcome CoreFailure(OxaDaq::_oxaError code) {
  return {static_cast<HRESULT>((static_cast<unsigned>(code) & 0xFFFFu) | 0x80040000u),
          OxaDaq::COxaException::TranslateError(code), ""};
}

inline std::string Text(const VARIANT& v) {
  if (v.vt == VT_EMPTY) return "";
  if (v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN) return v.punkVal ? "object" : "null";
  if (v.vt == VT_R8) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v.dblVal);
    return text;
  }
  com::Variant asText;
  if (FAILED(VariantChangeType(&asText, &v, 0, VT_BSTR))) return "<vt " + std::to_string(v.vt) + ">";
  return com::ToUtf8(asText.bstrVal);
}

inline Outcome Finish(HRESULT hr, com::Variant value = {}) {
  Outcome o{hr, com::TakeErrorDescription(), ""};
  if (SUCCEEDED(hr)) o.value = Text(value);
  return o;
}

// A virtual call with one out parameter of type T.
template <class T>
com::Variant AsVariant(T v) {
  if constexpr (std::is_same_v<T, BSTR>) {
    com::Variant out;
    out.vt = VT_BSTR;
    out.bstrVal = v;
    return out;
  } else if constexpr (std::is_same_v<T, double>) {
    return com::Variant::R8(v);
  } else if constexpr (std::is_pointer_v<T>) {
    com::Variant out;
    out.vt = VT_UNKNOWN;
    out.punkVal = v;
    return out;
  } else {
    return com::Variant::I4(static_cast<LONG>(v));
  }
}

template <class I, class T>
std::function<Outcome(I*)> Getter(HRESULT (I::*fn)(T*)) {
  return [fn](I* self) {
    T v{};
    const HRESULT hr = (self->*fn)(&v);
    return Finish(hr, SUCCEEDED(hr) ? AsVariant(v) : com::Variant());
  };
}

// Calls by name through IDispatch; a failure comes back in the EXCEPINFO.
inline Outcome ByName(IUnknown* target, const std::u16string& name, const std::vector<com::Variant>& args) {
  com::ComPtr<IDispatch> dispatch;
  if (HRESULT hr = target->QueryInterface(IID_IDispatch, dispatch.PutVoid()); FAILED(hr)) return {hr, "", ""};
  std::vector<VARIANT> plain(args.begin(), args.end());
  com::Variant result;
  EXCEPINFO info{};
  HRESULT hr = com::InvokeByName(dispatch.Get(), name, std::span<const VARIANT>(plain), &result, &info);
  Outcome o{hr, "", ""};
  if (hr == DISP_E_EXCEPTION) {
    o.hr = info.scode;
    o.error = com::ToUtf8(info.bstrDescription);
  } else {
    o.error = com::TakeErrorDescription();
  }
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrHelpFile);
  if (SUCCEEDED(o.hr)) o.value = Text(result);
  return o;
}

// A new session, created by its program identifier as a script would.
inline com::ComPtr<IOxaSession> NewSession() {
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(u"oxadaqax.OxaSession", &clsid), S_OK);
  com::ComPtr<IOxaSession> session;
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IOxaSession::iid, session.PutVoid()), S_OK);
  return session;
}

// A session with four analog-input channels of the first simulated device.
inline constexpr const char kAi[] = "simu://Dev0/ai0:3";
inline com::ComPtr<IOxaSession> BoundSession() {
  com::ComPtr<IOxaSession> s = NewSession();
  EXPECT_EQ(s->CreateAIChannel(com::Bstr(kAi).Get(), -10.0, 10.0, OxaAIChannelInputModeSingleEnded), S_OK);
  return s;
}

inline Outcome Ok(std::string value = "") { return {S_OK, "", std::move(value)}; }

inline constexpr char kServerLibrary[] = OXADAQAX_LIBRARY;
using AxTest = test_support::RegisteredServer<kServerLibrary>;

}  // namespace oxadaqax_test
