// The adaptor object: the hardware information of the framework's simulated and Corvane
// devices, the opening of a device object, and error texts.
#pragma once

#include "AdaptorKit.h"

namespace oxadaqm {

class OxadaqmAdapt : public ImwAdaptor {
 public:
  using Interfaces = com::Interfaces<ImwAdaptor>;
  HRESULT AdaptorInfo(IPropContainer* info) override;
  HRESULT OpenDevice(REFIID deviceIid, LONG nParams, VARIANT* params, REFIID engineIid, IUnknown* engine,
                     void** device) override;
  HRESULT TranslateError(HRESULT code, BSTR* text) override;
};

}  // namespace oxadaqm
