// How every method of the server reports a failure: the framework's exception becomes the
// 0x8004xxxx HRESULT of its code with an error object that carries the framework's message.
// Nothing else thrown inside a method crosses the interface either.
#pragma once

#include <new>
#include <type_traits>

#include <oxadaq/OxaException.h>

#include "com/com.h"

namespace oxadaqax {

// The low 16 bits of the framework's code in the interface facility: 0x80290009 becomes
// 0x80040009, the unknown error -1 becomes 0x8004FFFF.
constexpr HRESULT MapCoreError(OxaDaq::_oxaError code) {
  return static_cast<HRESULT>((static_cast<std::uint32_t>(code) & 0xFFFFu) | 0x80040000u);
}

// Makes the exception's message the calling thread's error information (description only).
void SetErrorInfoFromException(const OxaDaq::COxaException& e);

// Reports a failure of the server's own, not of the framework (such as E_NOTIMPL).
HRESULT ReportServerError(HRESULT hr, const char* text);

// Runs a method's body: S_OK (or the body's own HRESULT) when it completes, the mapped code of
// a framework exception, E_OUTOFMEMORY when memory runs out, E_UNEXPECTED for anything else.
template <class Body>
HRESULT Guarded(Body&& body) noexcept {
  try {
    if constexpr (std::is_same_v<std::invoke_result_t<Body>, HRESULT>) {
      return body();
    } else {
      body();
      return S_OK;
    }
  } catch (const OxaDaq::COxaException& e) {
    SetErrorInfoFromException(e);
    return MapCoreError(e.GetError());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return ReportServerError(E_UNEXPECTED, "OxaDaq: unexpected failure inside the server");
  }
}

// Throws the framework's exception for a check of the server's own, so that it is reported by
// the same path as the framework's failures.
[[noreturn]] void Fail(OxaDaq::_oxaError code);

}  // namespace oxadaqax
