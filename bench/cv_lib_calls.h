// The board API's C form as the benches drive it directly beside a host path: loaded by path with
// its symbols kept local, since its function names are the Windows form's that the host paths
// import; every call a buffered analog input needs, looked up by name.
#pragma once

#include <dlfcn.h>

#include "corvane/cv_lib.h"

namespace bench {

class CvLibCalls {
 public:
  explicit CvLibCalls(const char* path) : module_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
  CvLibCalls(const CvLibCalls&) = delete;
  CvLibCalls& operator=(const CvLibCalls&) = delete;
  ~CvLibCalls() {
    if (module_) dlclose(module_);
  }
  [[nodiscard]] bool Loaded() const {
    return acquire && registerBuffer && unregisterBuffer && init && start && stop && term && wait && getEvents &&
           setEvents && getScans && adapterInfo;
  }

 private:
  // By type alone: the names are not linked, so the declarations are never taken by address.
  template <class F>
  F* Get(const char* name) const {
    return module_ ? reinterpret_cast<F*>(dlsym(module_, name)) : nullptr;
  }
  void* module_;

 public:
  decltype(&CvAcquireSubsystem) acquire = Get<decltype(CvAcquireSubsystem)>("CvAcquireSubsystem");
  decltype(&_CvRegisterBuffer) registerBuffer = Get<decltype(_CvRegisterBuffer)>("_CvRegisterBuffer");
  decltype(&_CvUnregisterBuffer) unregisterBuffer = Get<decltype(_CvUnregisterBuffer)>("_CvUnregisterBuffer");
  decltype(&_CvAInAsyncInit) init = Get<decltype(_CvAInAsyncInit)>("_CvAInAsyncInit");
  decltype(&_CvAInAsyncStart) start = Get<decltype(_CvAInAsyncStart)>("_CvAInAsyncStart");
  decltype(&_CvAInAsyncStop) stop = Get<decltype(_CvAInAsyncStop)>("_CvAInAsyncStop");
  decltype(&_CvAInAsyncTerm) term = Get<decltype(_CvAInAsyncTerm)>("_CvAInAsyncTerm");
  decltype(&_CvWaitForEvent) wait = Get<decltype(_CvWaitForEvent)>("_CvWaitForEvent");
  decltype(&_CvGetUserEvents) getEvents = Get<decltype(_CvGetUserEvents)>("_CvGetUserEvents");
  decltype(&_CvSetUserEvents) setEvents = Get<decltype(_CvSetUserEvents)>("_CvSetUserEvents");
  decltype(&_CvAInGetScans) getScans = Get<decltype(_CvAInGetScans)>("_CvAInGetScans");
  decltype(&__CvGetAdapterInfo) adapterInfo = Get<decltype(__CvGetAdapterInfo)>("__CvGetAdapterInfo");
};

}  // namespace bench
