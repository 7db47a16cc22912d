// The data stream of a session: the transfer settings the plug-in reads at Configure and Start,
// the progress its worker keeps up to date, and the raw and scaled transfers through the bound
// driver session. A listener of NULL makes a transfer synchronous.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include <oxadaq/OxaDaqDriver.h>
#include <oxadaq/OxaDaqExport.h>
#include <oxadaq/OxaObject.h>

namespace OxaDaq {

// Shared with the plug-ins, which reach it through COxaDataStream::GetImpl: the member order is
// fixed. The two progress counters are written by a plug-in's worker thread while the client
// reads them; they are atomics of the same size and alignment as a plain 32-bit value.
struct COxaDataStreamImpl {
  int32_t scanSize = 1;  // samples per scan, one per channel
  int32_t sampleSize = 2;  // bytes of one raw sample, written by the plug-in at Configure
  int32_t numberOfScans = 2048;  // scans in one frame of the plug-in's ring
  int32_t numberOfFrames = 4;
  int32_t regenerate = 0;
  int32_t currentScan = 0;
  std::atomic<int32_t> availableScans{0};
  std::atomic<int32_t> totalScans{0};
  int32_t offset = 0;
  int32_t relativeTo = 0;
  int32_t overUnderRun = 0;
  IOxaDaqDriverSession* driverSession = nullptr;  // set by the session at binding; not owned
};

static_assert(std::atomic<int32_t>::is_always_lock_free);
static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t));

class OXADAQ_API COxaDataStream : public COxaObject {
 public:
  COxaDataStream();
  ~COxaDataStream() override;
  COxaDataStream(const COxaDataStream&) = delete;
  COxaDataStream& operator=(const COxaDataStream&) = delete;

  int32_t GetNumberOfScans() const;
  void SetNumberOfScans(int32_t scans);
  int32_t GetScanSize() const;
  void SetScanSize(int32_t samples);
  int32_t GetSampleSize() const;
  int32_t GetNumberOfFrames() const;
  void SetNumberOfFrames(int32_t frames);
  int32_t GetRegenerate() const;
  void SetRegenerate(int32_t regenerate);
  int32_t GetOverUnderRun() const;
  void SetOverUnderRun(int32_t overUnderRun);
  int32_t GetCurrentScan() const;
  int32_t GetAvailableScans() const;
  int32_t GetTotalScans() const;
  void SetOffset(int32_t offset);
  int32_t GetRelativeTo() const;
  void SetRelativeTo(int32_t relativeTo);

  // Raw transfers pass the caller's buffer of numberOfScans x scan size samples straight to the
  // plug-in. The 16-bit forms need a sample size of 2, the 32-bit forms 4.
  void ReadRawData(int32_t numberOfScans, uint16_t* buffer, IOxaEventListener* listener);
  void ReadRawData(int32_t numberOfScans, uint32_t* buffer, IOxaEventListener* listener);
  void WriteRawData(int32_t numberOfScans, uint16_t* buffer, IOxaEventListener* listener);
  void WriteRawData(int32_t numberOfScans, uint32_t* buffer, IOxaEventListener* listener);

  // Scaled transfers go through a temporary raw buffer that the core allocates with malloc.
  // Synchronous: converted and released inside the call. Asynchronous: the listener receives the
  // raw buffer with event 0, owns it from then on and releases it with free after use (for a read
  // it holds the raw samples; the caller's doubles are not written). When the transfer fails
  // instead (event 2), the core releases the buffer after the listener has returned.
  void ReadScaledData(int32_t numberOfScans, double* buffer, IOxaEventListener* listener);
  void WriteScaledData(int32_t numberOfScans, double* buffer, IOxaEventListener* listener);

  // True while the bound driver session runs.
  bool IsStreamActive() const;

  COxaDataStreamImpl* GetImpl();

 private:
  std::unique_ptr<COxaDataStreamImpl> m_impl;
};

}  // namespace OxaDaq
