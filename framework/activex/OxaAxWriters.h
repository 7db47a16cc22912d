// The writer classes: analog raw, digital and counter (16- or 32-bit raw samples) and analog
// scaled. Each write forwards to the bound stream on the caller's thread.
#pragma once

#include "OxaAxLibrary.h"
#include "OxaAxStream.h"

namespace oxadaqax {

// Each writer offers a connection point for its event interface and never fires it.
template <class I, const com::InterfaceDesc& Desc, class Events>
class CRawWriterCom : public com::Dual<I, Desc>, public com::SupportErrorInfo<I>, public com::ConnectionPointContainer {
 public:
  using Interfaces = com::Interfaces<I, ISupportErrorInfo, IConnectionPointContainer>;
  // Events is used for nothing but its identifier, which the connection point is created with.
  CRawWriterCom() : com::ConnectionPointContainer(Events::iid) {}
  // May be called again to switch streams: a write already under way holds its own reference, so
  // it finishes on the stream it started with.
  HRESULT SetDataStream(IOxaDataStream** stream) override { return stream_.Bind(stream); }
  // The method the client picks fixes the element width. The array goes on untouched, so any check
  // of its type or size is left to the stream.
  HRESULT WriteSingleScan16(SAFEARRAY** buffer) override { return stream_.Call(&IOxaDataStream::WriteOneRawScan16, buffer); }
  HRESULT WriteSingleScan32(SAFEARRAY** buffer) override { return stream_.Call(&IOxaDataStream::WriteOneRawScan32, buffer); }
  // Scan count, array and transpose pass through as given, in the order the stream's writes take
  // them; the stream's reads put transpose before the buffer.
  HRESULT WriteMultipleScans16(int numScans, SAFEARRAY** buffer, VARIANT* transpose) override {
    return stream_.Call(&IOxaDataStream::WriteMultipleRawScans16, numScans, buffer, transpose);
  }
  HRESULT WriteMultipleScans32(int numScans, SAFEARRAY** buffer, VARIANT* transpose) override {
    return stream_.Call(&IOxaDataStream::WriteMultipleRawScans32, numScans, buffer, transpose);
  }

 private:
  // Each writer object holds its own binding, so two writers may share one stream or use different
  // ones.
  BoundStream stream_;
};

using COxaAnalogRawWriterCom = CRawWriterCom<IOxaAnalogRawWriter, kOxaAnalogRawWriterDesc, _IOxaAnalogRawWriterEvents>;
using COxaDigitalWriterCom = CRawWriterCom<IOxaDigitalWriter, kOxaDigitalWriterDesc, _IOxaDigitalWriterEvents>;
using COxaCounterWriterCom = CRawWriterCom<IOxaCounterWriter, kOxaCounterWriterDesc, _IOxaCounterWriterEvents>;

// Not an instance of CRawWriterCom, because this interface lacks the 16- and 32-bit method pairs
// which that template overrides.
class COxaAnalogScaledWriterCom : public com::Dual<IOxaAnalogScaledWriter, kOxaAnalogScaledWriterDesc>,
                                  public com::SupportErrorInfo<IOxaAnalogScaledWriter>,
                                  public com::ConnectionPointContainer {
 public:
  using Interfaces = com::Interfaces<IOxaAnalogScaledWriter, ISupportErrorInfo, IConnectionPointContainer>;
  COxaAnalogScaledWriterCom() : com::ConnectionPointContainer(_IOxaAnalogScaledWriterEvents::iid) {}
  HRESULT SetDataStream(IOxaDataStream** stream) override { return stream_.Bind(stream); }
  HRESULT WriteSingleScan(SAFEARRAY** buffer) override { return stream_.Call(&IOxaDataStream::WriteOneScaledScan, buffer); }
  HRESULT WriteMultipleScans(int numScans, SAFEARRAY** buffer, VARIANT* transpose) override {
    return stream_.Call(&IOxaDataStream::WriteMultipleScaledScans, numScans, buffer, transpose);
  }

 private:
  BoundStream stream_;
};

}  // namespace oxadaqax
