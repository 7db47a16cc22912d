// The adaptor object: the board table's lists for the engine, and the opening of device objects
// with their board-index and board-class gates.
#pragma once

#include "com/com.h"
#include "toolbox/interfaces.h"

namespace corvane {

class CoImwAdaptor : public ImwAdaptor {
 public:
  using Interfaces = com::Interfaces<ImwAdaptor>;
  HRESULT AdaptorInfo(IPropContainer* info) override;
  HRESULT OpenDevice(REFIID deviceIid, LONG nParams, VARIANT* params, REFIID engineIid, IUnknown* engine,
                     void** device) override;
  HRESULT TranslateError(HRESULT code, BSTR* text) override;
};

}  // namespace corvane
