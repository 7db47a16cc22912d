// The reader classes: analog raw, digital and counter (16- or 32-bit raw samples) and analog
// scaled. Their synchronous reads forward to the bound stream on the caller's thread; the
// asynchronous ones are not built yet and answer E_NOTIMPL.
#pragma once

#include "OxaAxLibrary.h"
#include "OxaAxStream.h"

namespace oxadaqax {

template <class I, const com::InterfaceDesc& Desc>
class CRawReaderCom : public com::Dual<I, Desc>, public com::SupportErrorInfo<I> {
 public:
  using Interfaces = com::Interfaces<I, ISupportErrorInfo>;
  HRESULT SetDataStream(IOxaDataStream** stream) override { return stream_.Bind(stream); }
  HRESULT ReadSingleScan16(SAFEARRAY** buffer) override {
    return ReadInto(buffer, &IOxaDataStream::ReadOneRawScan16, buffer);
  }
  HRESULT ReadSingleScan32(SAFEARRAY** buffer) override {
    return ReadInto(buffer, &IOxaDataStream::ReadOneRawScan32, buffer);
  }
  HRESULT ReadMultipleScans16(int numScans, VARIANT* transpose, SAFEARRAY** buffer) override {
    return ReadInto(buffer, &IOxaDataStream::ReadMultipleRawScans16, numScans, transpose, buffer);
  }
  HRESULT ReadMultipleScans32(int numScans, VARIANT* transpose, SAFEARRAY** buffer) override {
    return ReadInto(buffer, &IOxaDataStream::ReadMultipleRawScans32, numScans, transpose, buffer);
  }
  HRESULT ReadSingleScan16Async() override { return NotBuilt("ReadSingleScan16Async"); }
  HRESULT ReadSingleScan32Async() override { return NotBuilt("ReadSingleScan32Async"); }
  HRESULT ReadMultipleScans16Async(int, VARIANT*) override { return NotBuilt("ReadMultipleScans16Async"); }
  HRESULT ReadMultipleScans32Async(int, VARIANT*) override { return NotBuilt("ReadMultipleScans32Async"); }

 private:
  template <class Method, class... Args>
  HRESULT ReadInto(SAFEARRAY** buffer, Method method, Args... args) {
    if (!buffer) return E_POINTER;
    *buffer = nullptr;
    return stream_.Call(method, args...);
  }
  static HRESULT NotBuilt(const char* method) { return NotBuiltYet((std::string(Desc.name) + "." + method).c_str()); }

  BoundStream stream_;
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

 private:
  BoundStream stream_;
};

}  // namespace oxadaqax
