// The reader classes: analog raw, digital and counter (16- or 32-bit raw samples) and analog
// scaled. Their synchronous reads forward to the bound stream on the caller's thread; the
// asynchronous ones are served by the reader's workers, which fire the data as events.
#pragma once

#include "OxaAxLibrary.h"
#include <atomic>

#include "OxaAxReaderWorkers.h"

namespace oxadaqax {

// Fires one worker's array into every connected sink, each with its own copy.
void FireArray(const com::ConnectionPoint& point, DISPID id, com::SafeArray& array, VARTYPE element);

// One class body for the three raw readers, with the interface, its description, its event
// interface and the connection point's Keep mode as parameters; the analog reader uses
// GlobalTable, the digital and counter readers Pointer. Synchronous reads go through ReadInto.
// Asynchronous ones store the sample width in narrow16_ and post a request, and Serve picks the
// width up again on the worker's thread.
template <class I, const com::InterfaceDesc& Desc, class Events, com::ConnectionPoint::Keep Keep>
class CRawReaderCom : public com::Dual<I, Desc>,
                      public com::SupportErrorInfo<I>,
                      public com::ConnectionPointContainer,
                      public CReaderWorkers {
 public:
  using Interfaces = com::Interfaces<I, ISupportErrorInfo, IConnectionPointContainer>;
  CRawReaderCom() : com::ConnectionPointContainer(Events::iid, Keep) {}

  HRESULT SetDataStream(IOxaDataStream** stream) override { return BindStream(stream); }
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
  // The flag passed to PostRead is the width: true for 16-bit samples, false for 32-bit ones.
  HRESULT ReadSingleScan16Async() override { return PostRead(true, Request::Single); }
  HRESULT ReadSingleScan32Async() override { return PostRead(false, Request::Single); }
  HRESULT ReadMultipleScans16Async(int numScans, VARIANT* transpose) override {
    // Stored before Post, which wakes the worker. Serve may load the width at once, so a store
    // after the call could come too late for this request.
    narrow16_.store(true);
    Post(numScans, transpose);
    return S_OK;
  }
  HRESULT ReadMultipleScans32Async(int numScans, VARIANT* transpose) override {
    narrow16_.store(false);
    Post(numScans, transpose);
    return S_OK;
  }

 protected:
  // AddRef comes in through several COM bases, so the cast names one of them and keeps the call
  // unambiguous.
  ULONG AddRefReader() override { return static_cast<I*>(this)->AddRef(); }
  // This may destroy the object. The count goes back to ServeOnce, which takes 0 to mean that the
  // reader is gone, and the worker's loop ends.
  ULONG ReleaseReader() override { return static_cast<I*>(this)->Release(); }
  void Serve(IOxaDataStream& stream, Request request, int numScans, const VARIANT& orientation) override {
    // Loaded once, so that the read, the event number and the element type agree even when a
    // caller changes the width meanwhile.
    const bool narrow = narrow16_.load();
    com::SafeArray array;
    VARIANT transpose = orientation;  // a view for the call; the caller owns the value
    HRESULT hr;
    if (request == Request::Single)
      hr = narrow ? stream.ReadOneRawScan16(array.Put()) : stream.ReadOneRawScan32(array.Put());
    else
      hr = narrow ? stream.ReadMultipleRawScans16(numScans, &transpose, array.Put())
                  : stream.ReadMultipleRawScans32(numScans, &transpose, array.Put());
    // 16-bit data goes out as event 1 with VT_I2, 32-bit data as event 2 with VT_I4, following the
    // order of the event table.
    if (SUCCEEDED(hr) && array) FireArray(Point(), narrow ? 1 : 2, array, narrow ? VT_I2 : VT_I4);
  }

 private:
  HRESULT PostRead(bool narrow, Request request) {
    narrow16_.store(narrow);
    Post(request);
    return S_OK;
  }
  // Callers pass buffer twice: first for the check and the clearing, then among args at the place
  // where the stream method expects it. For ReadMultipleScans16 args is numScans, transpose,
  // buffer. A null buffer gives E_POINTER without touching the stream.
  template <class Method, class... Args>
  HRESULT ReadInto(SAFEARRAY** buffer, Method method, Args... args) {
    if (!buffer) return E_POINTER;
    *buffer = nullptr;
    return stream_.Call(method, args...);
  }

  // Atomic because callers' threads store it while the workers load it.
  std::atomic<bool> narrow16_{true};  // the next asynchronous read takes 16-bit scans, else 32-bit
};

using COxaAnalogRawReaderCom = CRawReaderCom<IOxaAnalogRawReader, kOxaAnalogRawReaderDesc, _IOxaAnalogRawReaderEvents,
                                             com::ConnectionPoint::Keep::GlobalTable>;
using COxaDigitalReaderCom =
    CRawReaderCom<IOxaDigitalReader, kOxaDigitalReaderDesc, _IOxaDigitalReaderEvents, com::ConnectionPoint::Keep::Pointer>;
using COxaCounterReaderCom =
    CRawReaderCom<IOxaCounterReader, kOxaCounterReaderDesc, _IOxaCounterReaderEvents, com::ConnectionPoint::Keep::Pointer>;

// Kept apart from CRawReaderCom because it has one sample type, double: four read methods in place
// of eight, and no width to carry to the worker. Requests, references and the worker loop come
// from CReaderWorkers in the same way.
class COxaAnalogScaledReaderCom : public com::Dual<IOxaAnalogScaledReader, kOxaAnalogScaledReaderDesc>,
                                  public com::SupportErrorInfo<IOxaAnalogScaledReader>,
                                  public com::ConnectionPointContainer,
                                  public CReaderWorkers {
 public:
  using Interfaces = com::Interfaces<IOxaAnalogScaledReader, ISupportErrorInfo, IConnectionPointContainer>;
  COxaAnalogScaledReaderCom();
  HRESULT SetDataStream(IOxaDataStream** stream) override { return BindStream(stream); }
  HRESULT ReadSingleScan(SAFEARRAY** buffer) override;
  HRESULT ReadSingleScanAsync() override;
  HRESULT ReadMultipleScans(int numScans, VARIANT* transpose, SAFEARRAY** buffer) override;
  HRESULT ReadMultipleScansAsync(int numScans, VARIANT* transpose) override;

 protected:
  ULONG AddRefReader() override { return static_cast<IOxaAnalogScaledReader*>(this)->AddRef(); }
  ULONG ReleaseReader() override { return static_cast<IOxaAnalogScaledReader*>(this)->Release(); }
  void Serve(IOxaDataStream& stream, Request request, int numScans, const VARIANT& orientation) override;
};

}  // namespace oxadaqax
