// How the digital-I/O object calls the framework: its failures become the HRESULTs the engine
// receives, and the sessions it caches end the same way everywhere.
#pragma once

#include <memory>
#include <new>

#include <oxadaq/OxaException.h>
#include <oxadaq/OxaSession.h>

#include "com/com.h"

namespace oxadaqm {

// Runs `call` (which returns an HRESULT); a framework exception gives its code, and no other
// exception reaches the engine.
template <class Call>
HRESULT FrameworkGuard(Call&& call) noexcept {
  try {
    return call();
  } catch (const OxaDaq::COxaException& e) {
    return e.GetError();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// Stops the session if it runs, then deletes it, which releases its reservation. The session is
// gone even when the stop throws.
inline void EndSession(std::unique_ptr<OxaDaq::COxaSession>& session) {
  std::unique_ptr<OxaDaq::COxaSession> ending = std::move(session);
  if (ending && ending->IsRunning()) ending->Stop();
}

}  // namespace oxadaqm
