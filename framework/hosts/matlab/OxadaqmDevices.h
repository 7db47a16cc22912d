// What every device object the adaptor opens does: it binds itself to the engine and keeps its
// framework device. The objects are in AnalogInputDevice.h, AnalogOutputDevice.h and
// DigitalIODevice.h.
#pragma once

#include <oxadaq/OxaDevice.h>

#include "AdaptorKit.h"

namespace oxadaqm {

// What every device object does on opening.
class FrameworkDevice : public AdaptorDevice {
 public:
  HRESULT Open(IUnknown* engine, OxaDaq::COxaDevice* device);
  HRESULT SetProperty(LONG user, VARIANT* value) override;
  HRESULT Start() override { return E_NOTIMPL; }
  HRESULT Stop() override { return E_NOTIMPL; }

 protected:
  OxaDaq::COxaDevice* device_ = nullptr;  // stays with its driver, which outlives the adaptor
};

}  // namespace oxadaqm
