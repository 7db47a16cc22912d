// The part every test sink shares: an event interface answered by Invoke alone, with the
// answer the test chose.
#pragma once

#include "com/com.h"

namespace com_test {

template <class Events>
class EventSink : public Events {
 public:
  using Interfaces = com::Interfaces<Events>;
  explicit EventSink(HRESULT answer = S_OK) : answer_(answer) {}

  HRESULT GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }

 protected:
  const HRESULT answer_;
};

}  // namespace com_test
