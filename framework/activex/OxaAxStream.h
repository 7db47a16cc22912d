// The session's data-stream child: the stream's settings and counters, and the one place
// where scans become automation arrays and automation arrays become scans.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include <oxadaq/OxaDataStream.h>

#include "OxaAxCoreLink.h"
#include "OxaAxLibrary.h"

namespace oxadaqax {

class COxaDataStreamCom : public com::Dual<IOxaDataStream, kOxaDataStreamDesc>,
                          public com::SupportErrorInfo<IOxaDataStream> {
 public:
  using Interfaces = com::Interfaces<IOxaDataStream, ISupportErrorInfo>;
  // Set once a channel joined the session while its plug-in ran, which then goes on writing scans
  // of the channels it started with: reads clear their arrays from then on.
  using WidenedWhileRunning = std::shared_ptr<const std::atomic<bool>>;
  void Bind(const CoreSession& session, OxaDaq::COxaDataStream* stream, WidenedWhileRunning widened) {
    link_.Bind(session, stream);
    widened_ = std::move(widened);
  }
  // True while the session's driver session runs; false once the session is gone.
  bool IsStreamActive() const;

  HRESULT GetNumberOfScans(int* numScans) override;
  HRESULT SetNumberOfScans(int numScans) override;
  HRESULT GetScanSize(int* scanSize) override;
  HRESULT SetScanSize(int scanSize) override;
  HRESULT GetSampleSize(int* sampleSize) override;
  HRESULT GetNumberOfFrames(int* numFrames) override;
  HRESULT SetNumberOfFrames(int numFrames) override;
  HRESULT GetRegenerate(int* regenerate) override;
  HRESULT SetRegenerate(int regen) override;
  HRESULT GetOverUnderRun(int* overUnderRun) override;
  HRESULT SetOverUnderRun(int overUnderRun) override;
  HRESULT GetCurrentScan(int* currentScan) override;
  HRESULT GetAvailableScans(int* availScans) override;
  HRESULT GetTotalScans(int* totalScans) override;
  HRESULT SetOffset(int offset) override;
  HRESULT GetRelativeTo(int* relativeto) override;
  HRESULT SetRelativeTo(int relativeto) override;
  HRESULT ReadOneRawScan16(SAFEARRAY** buffer) override;
  HRESULT ReadOneRawScan32(SAFEARRAY** buffer) override;
  HRESULT ReadOneScaledScan(SAFEARRAY** buffer) override;
  HRESULT ReadMultipleRawScans16(int numScans, VARIANT* transpose, SAFEARRAY** buffer) override;
  HRESULT ReadMultipleRawScans32(int numScans, VARIANT* transpose, SAFEARRAY** buffer) override;
  HRESULT ReadMultipleScaledScans(int numScans, VARIANT* transpose, SAFEARRAY** buffer) override;
  HRESULT WriteOneRawScan16(SAFEARRAY** buffer) override;
  HRESULT WriteOneRawScan32(SAFEARRAY** buffer) override;
  HRESULT WriteOneScaledScan(SAFEARRAY** buffer) override;
  HRESULT WriteMultipleRawScans16(int numScans, SAFEARRAY** buffer, VARIANT* transpose) override;
  HRESULT WriteMultipleRawScans32(int numScans, SAFEARRAY** buffer, VARIANT* transpose) override;
  HRESULT WriteMultipleScaledScans(int numScans, SAFEARRAY** buffer, VARIANT* transpose) override;

 private:
  template <class Sample>
  HRESULT ReadOneScan(SAFEARRAY** buffer, VARTYPE element);
  template <class Sample>
  HRESULT ReadManyScans(int numScans, const VARIANT* transpose, SAFEARRAY** buffer, VARTYPE element);
  enum class Scans { One, Several };  // a one-dimensional array, or two dimensions
  template <class Sample>
  HRESULT WriteArray(Scans count, int numScans, SAFEARRAY** buffer);

  // Whether a read's array is written whole by the plug-in, so that it need not be cleared.
  bool ReadFillsArray(OxaDaq::COxaSession& session, int32_t scanSize) const;

  CoreLink<OxaDaq::COxaDataStream> link_;
  WidenedWhileRunning widened_;
};

// The orientation value of a multi-scan read's transpose argument: the 16-bit integer at the
// start of the value (an omitted argument gives 4, its error code's low bits). Above 0 the
// scans run along the array's first dimension.
SHORT Orientation(const VARIANT* transpose);

// The stream a reader or writer is bound to, replaced by SetDataStream while other threads
// use it: each use takes its own reference.
class BoundStream {
 public:
  HRESULT Bind(IOxaDataStream** stream);
  // The bound stream, or null after reporting that none is bound.
  com::ComPtr<IOxaDataStream> Get() const;
  // The bound stream or null, reporting nothing (for the workers).
  com::ComPtr<IOxaDataStream> Peek() const;

  // Forwards one call to the bound stream; without one, fails with E_UNEXPECTED and an error
  // object that says so (an out array stays null).
  template <class... Params, class... Args>
  HRESULT Call(HRESULT (IOxaDataStream::*method)(Params...), Args... args) const {
    com::ComPtr<IOxaDataStream> stream = Get();
    if (!stream) return kNotBound;
    return (stream.Get()->*method)(args...);
  }

 private:
  static constexpr HRESULT kNotBound = E_UNEXPECTED;
  mutable std::mutex mutex_;
  com::ComPtr<IOxaDataStream> stream_;
};

}  // namespace oxadaqax
