#include <oxadaq/OxaDataStream.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>

#include "OxaCheck.h"

namespace OxaDaq {

namespace {

IOxaDaqDriverSession* BoundSession(const COxaDataStreamImpl& record) {
  if (record.driverSession == nullptr) Fail(OXADAQ_ERR_DRIVER_NOT_FOUND);
  return record.driverSession;
}

void CheckRawWidth(const COxaDataStreamImpl& record, int32_t width) {
  if (record.sampleSize != width) Fail(OXADAQ_ERR_DATA_TYPE);
}

void CheckTransfer(int32_t numberOfScans, const void* buffer) {
  if (numberOfScans < 0 || (buffer == nullptr && numberOfScans > 0)) Fail(OXADAQ_ERR_INVALID_PARAMETER);
}

struct FreeDeleter {
  void operator()(void* block) const { std::free(block); }
};
using RawBlock = std::unique_ptr<void, FreeDeleter>;

// The temporary raw buffer of a scaled transfer. It is sized by the element width the transfer
// actually uses (a sample size other than 2 moves 32-bit samples), in size_t, so that no product
// of the stream's settings can wrap into a buffer shorter than the plug-in will fill.
RawBlock AllocateRaw(bool wide, int32_t scanSize, int32_t numberOfScans) {
  if (scanSize < 0) Fail(OXADAQ_ERR_INVALID_PARAMETER);
  const std::size_t width = wide ? sizeof(uint32_t) : sizeof(uint16_t);
  const std::size_t bytes = width * static_cast<std::size_t>(scanSize) * static_cast<std::size_t>(numberOfScans);
  if (bytes > static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max())) Fail(OXADAQ_ERR_OUT_OF_MEMORY);
  // An empty transfer still gets a real block: the listener frees what it receives.
  RawBlock block(std::malloc(bytes == 0 ? 1 : bytes));
  if (!block) Fail(OXADAQ_ERR_OUT_OF_MEMORY);
  return block;
}

// Stands between the plug-in and the client's listener of an asynchronous scaled transfer. On
// completion the client receives the raw buffer and owns it; on failure the event carries only
// the code, so the buffer would be lost with it: the relay releases it once the client returns.
// Either event ends the request. The relay ends with it, unless the plug-in completes the request
// while its own call is still running: then the caller of the transfer ends the relay afterwards,
// whatever the plug-in answers, so that neither the relay nor the buffer is released twice.
class CScaledTransferRelay final : public IOxaEventListener {
 public:
  CScaledTransferRelay(IOxaEventListener* client, void* raw) : m_client(client), m_raw(raw) {}

  void OnEvent(int event, void* data) override {
    if (event != OxaEventTransferDone && event != OxaEventWorkerFailed) {
      m_client->OnEvent(event, data);
      return;
    }
    {
      RawBlock orphan(event == OxaEventWorkerFailed ? m_raw : nullptr);
      m_client->OnEvent(event, data);
    }
    if (m_phase.exchange(kCompleted) == kHandedOver) delete this;
  }

  // Called once the plug-in's call has returned: true when the request was completed during it
  // (the relay is then the caller's to delete and the buffer no longer the caller's).
  bool HandOver() { return m_phase.exchange(kHandedOver) == kCompleted; }

 private:
  static constexpr int kInCall = 0;
  static constexpr int kHandedOver = 1;
  static constexpr int kCompleted = 2;

  IOxaEventListener* m_client;
  void* m_raw;
  std::atomic<int> m_phase{kInCall};
};

int ReadInto(IOxaDaqDriverSession* session, bool wide, int32_t numberOfScans, void* raw, IOxaEventListener* listener) {
  return wide ? session->ReadMultipleScans(numberOfScans, static_cast<uint32_t*>(raw), listener)
              : session->ReadMultipleScans(numberOfScans, static_cast<uint16_t*>(raw), listener);
}

int WriteFrom(IOxaDaqDriverSession* session, bool wide, int32_t numberOfScans, void* raw, IOxaEventListener* listener) {
  return wide ? session->WriteMultipleScans(numberOfScans, static_cast<uint32_t*>(raw), listener)
              : session->WriteMultipleScans(numberOfScans, static_cast<uint16_t*>(raw), listener);
}

// Hands the raw block to the plug-in for an asynchronous transfer: from a successful call on the
// relay owns it, and the plug-in may complete the request before the call returns. A plug-in that
// completes the request and then answers a failure has still completed it: the client has had its
// one event, so nothing more is thrown and nothing is released twice.
void StartAsync(RawBlock& raw, IOxaEventListener* client, int (*transfer)(IOxaDaqDriverSession*, bool, int32_t, void*, IOxaEventListener*),
                IOxaDaqDriverSession* session, bool wide, int32_t numberOfScans) {
  std::unique_ptr<CScaledTransferRelay> relay(new (std::nothrow) CScaledTransferRelay(client, raw.get()));
  if (!relay) Fail(OXADAQ_ERR_OUT_OF_MEMORY);
  const int result = transfer(session, wide, numberOfScans, raw.get(), relay.get());
  if (relay->HandOver()) {
    (void)raw.release();  // the client's, or released by the relay on a failure event
    return;
  }
  ThrowOnFailure(result);
  (void)relay.release();
  (void)raw.release();
}

// The width is judged before the binding, so a mismatch never reaches a plug-in.
template <typename Sample>
void TransferRaw(const COxaDataStreamImpl& record, bool write, int32_t numberOfScans, Sample* buffer, IOxaEventListener* listener) {
  CheckRawWidth(record, sizeof(Sample));
  IOxaDaqDriverSession* session = BoundSession(record);
  CheckTransfer(numberOfScans, buffer);
  ThrowOnFailure(write ? session->WriteMultipleScans(numberOfScans, buffer, listener)
                       : session->ReadMultipleScans(numberOfScans, buffer, listener));
}

}  // namespace

COxaDataStream::COxaDataStream() : m_impl(std::make_unique<COxaDataStreamImpl>()) {}
COxaDataStream::~COxaDataStream() = default;

COxaDataStreamImpl* COxaDataStream::GetImpl() { return m_impl.get(); }

int32_t COxaDataStream::GetNumberOfScans() const { return m_impl->numberOfScans; }
void COxaDataStream::SetNumberOfScans(int32_t scans) { m_impl->numberOfScans = scans; }
int32_t COxaDataStream::GetScanSize() const { return m_impl->scanSize; }
void COxaDataStream::SetScanSize(int32_t samples) { m_impl->scanSize = samples; }
int32_t COxaDataStream::GetSampleSize() const { return m_impl->sampleSize; }
int32_t COxaDataStream::GetNumberOfFrames() const { return m_impl->numberOfFrames; }
void COxaDataStream::SetNumberOfFrames(int32_t frames) { m_impl->numberOfFrames = frames; }
int32_t COxaDataStream::GetRegenerate() const { return m_impl->regenerate; }
void COxaDataStream::SetRegenerate(int32_t regenerate) { m_impl->regenerate = regenerate; }
int32_t COxaDataStream::GetOverUnderRun() const { return m_impl->overUnderRun; }
void COxaDataStream::SetOverUnderRun(int32_t overUnderRun) { m_impl->overUnderRun = overUnderRun; }
int32_t COxaDataStream::GetCurrentScan() const { return m_impl->currentScan; }
int32_t COxaDataStream::GetAvailableScans() const { return m_impl->availableScans.load(std::memory_order_relaxed); }
int32_t COxaDataStream::GetTotalScans() const { return m_impl->totalScans.load(std::memory_order_relaxed); }
void COxaDataStream::SetOffset(int32_t offset) { m_impl->offset = offset; }
int32_t COxaDataStream::GetRelativeTo() const { return m_impl->relativeTo; }
void COxaDataStream::SetRelativeTo(int32_t relativeTo) { m_impl->relativeTo = relativeTo; }

bool COxaDataStream::IsStreamActive() const {
  return m_impl->driverSession != nullptr && m_impl->driverSession->GetState() == OxaDriverSessionStateRunning;
}

void COxaDataStream::ReadRawData(int32_t numberOfScans, uint16_t* buffer, IOxaEventListener* listener) {
  TransferRaw(*m_impl, false, numberOfScans, buffer, listener);
}
void COxaDataStream::ReadRawData(int32_t numberOfScans, uint32_t* buffer, IOxaEventListener* listener) {
  TransferRaw(*m_impl, false, numberOfScans, buffer, listener);
}
void COxaDataStream::WriteRawData(int32_t numberOfScans, uint16_t* buffer, IOxaEventListener* listener) {
  TransferRaw(*m_impl, true, numberOfScans, buffer, listener);
}
void COxaDataStream::WriteRawData(int32_t numberOfScans, uint32_t* buffer, IOxaEventListener* listener) {
  TransferRaw(*m_impl, true, numberOfScans, buffer, listener);
}

void COxaDataStream::ReadScaledData(int32_t numberOfScans, double* buffer, IOxaEventListener* listener) {
  IOxaDaqDriverSession* session = BoundSession(*m_impl);
  CheckTransfer(numberOfScans, buffer);
  // Settings are read once, so the whole call works with one consistent view of them.
  const bool wide = m_impl->sampleSize != sizeof(uint16_t);
  const int32_t scanSize = m_impl->scanSize;
  RawBlock raw = AllocateRaw(wide, scanSize, numberOfScans);
  if (listener != nullptr) {
    StartAsync(raw, listener, ReadInto, session, wide, numberOfScans);
    return;
  }
  ThrowOnFailure(ReadInto(session, wide, numberOfScans, raw.get(), nullptr));
  ThrowOnFailure(wide ? session->ConvertRawToScaled(static_cast<const uint32_t*>(raw.get()), buffer, numberOfScans, scanSize)
                      : session->ConvertRawToScaled(static_cast<const uint16_t*>(raw.get()), buffer, numberOfScans, scanSize));
}

void COxaDataStream::WriteScaledData(int32_t numberOfScans, double* buffer, IOxaEventListener* listener) {
  IOxaDaqDriverSession* session = BoundSession(*m_impl);
  CheckTransfer(numberOfScans, buffer);
  const bool wide = m_impl->sampleSize != sizeof(uint16_t);
  const int32_t scanSize = m_impl->scanSize;
  RawBlock raw = AllocateRaw(wide, scanSize, numberOfScans);
  ThrowOnFailure(wide ? session->ConvertScaledToRaw(buffer, static_cast<uint32_t*>(raw.get()), numberOfScans, scanSize)
                      : session->ConvertScaledToRaw(buffer, static_cast<uint16_t*>(raw.get()), numberOfScans, scanSize));
  if (listener != nullptr) {
    StartAsync(raw, listener, WriteFrom, session, wide, numberOfScans);
    return;
  }
  ThrowOnFailure(WriteFrom(session, wide, numberOfScans, raw.get(), nullptr));
}

}  // namespace OxaDaq
