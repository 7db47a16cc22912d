// The reader classes: analog raw, digital and counter (16- or 32-bit raw samples) and analog
// scaled. Registered and creatable; their transfers are not built yet and answer E_NOTIMPL.
#pragma once

#include "OxaAxLibrary.h"
#include "OxaAxStream.h"

namespace oxadaqax {

template <class I, const com::InterfaceDesc& Desc>
class CRawReaderCom : public com::Dual<I, Desc>, public com::SupportErrorInfo<I> {
 public:
  using Interfaces = com::Interfaces<I, ISupportErrorInfo>;
  HRESULT SetDataStream(IOxaDataStream**) override { return NotBuilt("SetDataStream"); }
  HRESULT ReadSingleScan16(SAFEARRAY** buffer) override { return NotBuilt("ReadSingleScan16", buffer); }
  HRESULT ReadSingleScan16Async() override { return NotBuilt("ReadSingleScan16Async"); }
  HRESULT ReadSingleScan32(SAFEARRAY** buffer) override { return NotBuilt("ReadSingleScan32", buffer); }
  HRESULT ReadSingleScan32Async() override { return NotBuilt("ReadSingleScan32Async"); }
  HRESULT ReadMultipleScans16(int, VARIANT*, SAFEARRAY** buffer) override { return NotBuilt("ReadMultipleScans16", buffer); }
  HRESULT ReadMultipleScans16Async(int, VARIANT*) override { return NotBuilt("ReadMultipleScans16Async"); }
  HRESULT ReadMultipleScans32(int, VARIANT*, SAFEARRAY** buffer) override { return NotBuilt("ReadMultipleScans32", buffer); }
  HRESULT ReadMultipleScans32Async(int, VARIANT*) override { return NotBuilt("ReadMultipleScans32Async"); }

 private:
  static HRESULT NotBuilt(const char* method, SAFEARRAY** buffer = nullptr) {
    if (buffer) *buffer = nullptr;
    return NotBuiltYet((std::string(Desc.name) + "." + method).c_str());
  }
};

using COxaAnalogRawReaderCom = CRawReaderCom<IOxaAnalogRawReader, kOxaAnalogRawReaderDesc>;
using COxaDigitalReaderCom = CRawReaderCom<IOxaDigitalReader, kOxaDigitalReaderDesc>;
using COxaCounterReaderCom = CRawReaderCom<IOxaCounterReader, kOxaCounterReaderDesc>;

class COxaAnalogScaledReaderCom : public com::Dual<IOxaAnalogScaledReader, kOxaAnalogScaledReaderDesc>,
                                  public com::SupportErrorInfo<IOxaAnalogScaledReader> {
 public:
  using Interfaces = com::Interfaces<IOxaAnalogScaledReader, ISupportErrorInfo>;
  HRESULT SetDataStream(IOxaDataStream**) override;
  HRESULT ReadSingleScan(SAFEARRAY** buffer) override;
  HRESULT ReadSingleScanAsync() override;
  HRESULT ReadMultipleScans(int numScans, VARIANT* transpose, SAFEARRAY** buffer) override;
  HRESULT ReadMultipleScansAsync(int numScans, VARIANT* transpose) override;
};

}  // namespace oxadaqax
