// How a child object (device, timing, trigger, data stream) reaches its core object: through
// the session's shared core state, never through a bare pointer. While the session object
// lives the child works on the core object it was given; once the session is gone (or when
// the child was made by a client without a session) every call fails with 0x8004000B, the
// framework's "wrong session" code, and touches no freed memory.
#pragma once

#include <memory>
#include <string>

#include <oxadaq/OxaSession.h>

#include "OxaAxErrors.h"

namespace oxadaqax {

using CoreSession = std::shared_ptr<OxaDaq::COxaSession>;

template <class T>
class CoreLink {
 public:
  // Picks the core object from the session at call time when none was given at binding (a
  // device child bound before the session had a device).
  using Pick = T* (*)(OxaDaq::COxaSession&);
  explicit CoreLink(Pick fallback = nullptr) : fallback_(fallback) {}

  // Set once by the session right after it made the child, before anyone else can reach it.
  void Bind(const CoreSession& session, T* object) {
    session_ = session;
    object_ = object;
  }

  // The core object and its session, both kept alive while `session` is held.
  struct Locked {
    CoreSession session;
    T* object;
  };
  Locked LockWithSession() const {
    CoreSession session = session_.lock();
    if (!session) Fail(OxaDaq::OXADAQ_ERR_INVALID_SESSION);
    T* object = object_ ? object_ : fallback_ ? fallback_(*session) : nullptr;
    if (!object) Fail(OxaDaq::OXADAQ_ERR_DEVICE_NOT_FOUND);
    return {std::move(session), object};
  }
  // The core object, kept alive (with its session) for the duration of one call.
  std::shared_ptr<T> Lock() const {
    Locked locked = LockWithSession();
    return std::shared_ptr<T>(std::move(locked.session), locked.object);
  }

  // One getter of the core object into an out parameter (Booleans become 1 and 0).
  template <class Out, class R>
  HRESULT Get(Out* out, R (T::*getter)() const) const {
    if (!out) return E_POINTER;
    return Guarded([&] { *out = static_cast<Out>((*Lock().*getter)()); });
  }
  // A text getter: a new BSTR of the core's text.
  HRESULT Get(BSTR* out, std::string (T::*getter)() const) const {
    if (!out) return E_POINTER;
    *out = nullptr;
    return Guarded([&]() -> HRESULT {
      *out = com::AllocBstr((*Lock().*getter)());
      return *out ? S_OK : E_OUTOFMEMORY;
    });
  }
  // One setter; enumeration values pass unchanged.
  template <class V, class In>
  HRESULT Put(void (T::*setter)(V), In value) const {
    return Guarded([&] { (*Lock().*setter)(static_cast<V>(value)); });
  }

 private:
  std::weak_ptr<OxaDaq::COxaSession> session_;
  T* object_ = nullptr;  // lives in the session (a device: in its plug-in, past the session)
  Pick fallback_;
};

}  // namespace oxadaqax
