// What every device object the adaptor opens does (it binds itself to the engine and keeps its
// framework device), and the digital-I/O object, whose operations are not built yet and answer
// E_NOTIMPL. The analog objects are in AnalogInputDevice.h and AnalogOutputDevice.h.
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

class OxadaqmDIO : public FrameworkDevice, public ImwDIO {
 public:
  using Interfaces = com::Interfaces<ImwDevice, ImwDIO>;
  HRESULT ReadValues(LONG, LONG*, ULONG*) override { return E_NOTIMPL; }
  HRESULT WriteValues(LONG, LONG*, ULONG*, ULONG*) override { return E_NOTIMPL; }
  HRESULT SetPortDirection(LONG, ULONG) override { return E_NOTIMPL; }
};

}  // namespace oxadaqm
