// The writer classes: analog raw, digital and counter (16- or 32-bit raw samples) and analog
// scaled. Registered and creatable; their transfers are not built yet and answer E_NOTIMPL.
#pragma once

#include "OxaAxLibrary.h"
#include "OxaAxStream.h"

namespace oxadaqax {

template <class I, const com::InterfaceDesc& Desc>
class CRawWriterCom : public com::Dual<I, Desc>, public com::SupportErrorInfo<I> {
 public:
  using Interfaces = com::Interfaces<I, ISupportErrorInfo>;
  HRESULT SetDataStream(IOxaDataStream**) override { return NotBuilt("SetDataStream"); }
  HRESULT WriteSingleScan16(SAFEARRAY**) override { return NotBuilt("WriteSingleScan16"); }
  HRESULT WriteSingleScan32(SAFEARRAY**) override { return NotBuilt("WriteSingleScan32"); }
  HRESULT WriteMultipleScans16(int, SAFEARRAY**, VARIANT*) override { return NotBuilt("WriteMultipleScans16"); }
  HRESULT WriteMultipleScans32(int, SAFEARRAY**, VARIANT*) override { return NotBuilt("WriteMultipleScans32"); }

 private:
  static HRESULT NotBuilt(const char* method) { return NotBuiltYet((std::string(Desc.name) + "." + method).c_str()); }
};

using COxaAnalogRawWriterCom = CRawWriterCom<IOxaAnalogRawWriter, kOxaAnalogRawWriterDesc>;
using COxaDigitalWriterCom = CRawWriterCom<IOxaDigitalWriter, kOxaDigitalWriterDesc>;
using COxaCounterWriterCom = CRawWriterCom<IOxaCounterWriter, kOxaCounterWriterDesc>;

class COxaAnalogScaledWriterCom : public com::Dual<IOxaAnalogScaledWriter, kOxaAnalogScaledWriterDesc>,
                                  public com::SupportErrorInfo<IOxaAnalogScaledWriter> {
 public:
  using Interfaces = com::Interfaces<IOxaAnalogScaledWriter, ISupportErrorInfo>;
  HRESULT SetDataStream(IOxaDataStream**) override { return NotBuiltYet("IOxaAnalogScaledWriter.SetDataStream"); }
  HRESULT WriteSingleScan(SAFEARRAY**) override { return NotBuiltYet("IOxaAnalogScaledWriter.WriteSingleScan"); }
  HRESULT WriteMultipleScans(int, SAFEARRAY**, VARIANT*) override {
    return NotBuiltYet("IOxaAnalogScaledWriter.WriteMultipleScans");
  }
};

}  // namespace oxadaqax
