// The writer classes: analog raw, digital and counter (16- or 32-bit raw samples) and analog
// scaled. Each write forwards to the bound stream on the caller's thread.
#pragma once

#include "OxaAxLibrary.h"
#include "OxaAxStream.h"

namespace oxadaqax {

template <class I, const com::InterfaceDesc& Desc>
class CRawWriterCom : public com::Dual<I, Desc>, public com::SupportErrorInfo<I> {
 public:
  using Interfaces = com::Interfaces<I, ISupportErrorInfo>;
  HRESULT SetDataStream(IOxaDataStream** stream) override { return stream_.Bind(stream); }
  HRESULT WriteSingleScan16(SAFEARRAY** buffer) override { return stream_.Call(&IOxaDataStream::WriteOneRawScan16, buffer); }
  HRESULT WriteSingleScan32(SAFEARRAY** buffer) override { return stream_.Call(&IOxaDataStream::WriteOneRawScan32, buffer); }
  HRESULT WriteMultipleScans16(int numScans, SAFEARRAY** buffer, VARIANT* transpose) override {
    return stream_.Call(&IOxaDataStream::WriteMultipleRawScans16, numScans, buffer, transpose);
  }
  HRESULT WriteMultipleScans32(int numScans, SAFEARRAY** buffer, VARIANT* transpose) override {
    return stream_.Call(&IOxaDataStream::WriteMultipleRawScans32, numScans, buffer, transpose);
  }

 private:
  BoundStream stream_;
};

using COxaAnalogRawWriterCom = CRawWriterCom<IOxaAnalogRawWriter, kOxaAnalogRawWriterDesc>;
using COxaDigitalWriterCom = CRawWriterCom<IOxaDigitalWriter, kOxaDigitalWriterDesc>;
using COxaCounterWriterCom = CRawWriterCom<IOxaCounterWriter, kOxaCounterWriterDesc>;

class COxaAnalogScaledWriterCom : public com::Dual<IOxaAnalogScaledWriter, kOxaAnalogScaledWriterDesc>,
                                  public com::SupportErrorInfo<IOxaAnalogScaledWriter> {
 public:
  using Interfaces = com::Interfaces<IOxaAnalogScaledWriter, ISupportErrorInfo>;
  HRESULT SetDataStream(IOxaDataStream** stream) override { return stream_.Bind(stream); }
  HRESULT WriteSingleScan(SAFEARRAY** buffer) override { return stream_.Call(&IOxaDataStream::WriteOneScaledScan, buffer); }
  HRESULT WriteMultipleScans(int numScans, SAFEARRAY** buffer, VARIANT* transpose) override {
    return stream_.Call(&IOxaDataStream::WriteMultipleScaledScans, numScans, buffer, transpose);
  }

 private:
  BoundStream stream_;
};

}  // namespace oxadaqax
