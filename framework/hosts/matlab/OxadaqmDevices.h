// The three device objects the adaptor opens: analog input, analog output and digital I/O (in
// DigitalIODevice.h). Each binds itself to the engine and keeps its framework device; the
// acquisition and output operations are not built yet and answer E_NOTIMPL.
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

class OxadaqmAin : public FrameworkDevice, public ImwInput {
 public:
  using Interfaces = com::Interfaces<ImwDevice, ImwInput>;
  HRESULT GetSingleValues(VARIANT*) override { return E_NOTIMPL; }
  HRESULT PeekData(BUFFER*) override { return E_NOTIMPL; }
  HRESULT Trigger() override { return E_NOTIMPL; }
};

class OxadaqmAout : public FrameworkDevice, public ImwOutput {
 public:
  using Interfaces = com::Interfaces<ImwDevice, ImwOutput>;
  HRESULT PutSingleValues(VARIANT*) override { return E_NOTIMPL; }
  HRESULT Trigger() override { return E_NOTIMPL; }
};

}  // namespace oxadaqm
