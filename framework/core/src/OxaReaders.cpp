/*
 * Passes reads from the client-facing readers to a COxaDataStream and brings asynchronous results
 * back to the client's listener. The raw path forwards events unchanged. For an asynchronous
 * scaled read the implementation makes itself the stream's listener, converts the raw samples into
 * the caller's buffer when the transfer ends, and only then tells the client. One set of read
 * settings is stored, so it describes one asynchronous read at a time.
 */
#include <oxadaq/OxaReaders.h>

#include "OxaFrontEnd.h"

namespace OxaDaq {

COxaTransferImpl::COxaTransferImpl(COxaDataStream* stream) : m_stream(stream) {}
COxaTransferImpl::~COxaTransferImpl() = default;

// The release store pairs with the acquire load in Client(), so a thread delivering an event sees
// the listener fully set up. The listener is not owned here, and null turns delivery off.
void COxaTransferImpl::SetClientListener(IOxaEventListener* listener) {
  m_client.store(listener, std::memory_order_release);
}

COxaDataStream* COxaTransferImpl::GetStream() const { return m_stream; }
IOxaEventListener* COxaTransferImpl::Client() const { return m_client.load(std::memory_order_acquire); }

COxaRawTransferImpl::COxaRawTransferImpl(COxaDataStream* stream) : COxaTransferImpl(stream) {}
COxaRawTransferImpl::~COxaRawTransferImpl() = default;

void COxaRawTransferImpl::OnEvent(int event, void* data) {
  if (IOxaEventListener* client = Client()) client->OnEvent(event, data);
}

OXADAQ_DEFINE_RAW_FRONT_END(COxaAnalogRawReader, Read, ReadRawData)
OXADAQ_DEFINE_RAW_FRONT_END(COxaDigitalReader, Read, ReadRawData)
OXADAQ_DEFINE_RAW_FRONT_END(COxaCounterReader, Read, ReadRawData)

COxaAnalogScaledReaderImpl::COxaAnalogScaledReaderImpl(COxaDataStream* stream)
    : COxaTransferImpl(stream), m_record(stream->GetImpl()) {}
COxaAnalogScaledReaderImpl::~COxaAnalogScaledReaderImpl() = default;

void COxaAnalogScaledReaderImpl::Read(int32_t numberOfScans, double* buffer, bool async) {
  // Stored before the stream is asked to read, so that OnEvent finds them however soon the
  // completion arrives. A synchronous read passes no listener and leaves them alone.
  if (async) {
    m_buffer = buffer;
    m_numberOfScans = numberOfScans;
    m_scanSize = m_record->scanSize;
    m_wide = m_record->sampleSize != sizeof(uint16_t);  // the width the stream reads with
  }
  GetStream()->ReadScaledData(numberOfScans, buffer, async ? this : nullptr);
}

void COxaAnalogScaledReaderImpl::OnEvent(int event, void* data) {
  if (event != OxaEventTransferDone) {
    // A failure's raw buffer is the stream's to release.
    if (IOxaEventListener* client = Client()) client->OnEvent(event, data);
    return;
  }
  // Ours from here on. The client may start its next read from inside its callback, which
  // replaces the stored settings: they are taken first, and the buffer released is this one.
  const CompletedRawBuffer raw(data, &std::free);
  IOxaDaqDriverSession* driverSession = m_record->driverSession;
  // Stands when the session has been cleaned up since the read began: nothing is converted and the
  // client hears of a failure.
  int result = OXADAQ_ERR_DRIVER_NOT_FOUND;
  if (driverSession != nullptr) {
    result = m_wide ? driverSession->ConvertRawToScaled(static_cast<const uint32_t*>(data), m_buffer, m_numberOfScans, m_scanSize)
                    : driverSession->ConvertRawToScaled(static_cast<const uint16_t*>(data), m_buffer, m_numberOfScans, m_scanSize);
  }
  IOxaEventListener* client = Client();
  if (client == nullptr) return;
  if (result == OXADAQ_SUCCESS) {
    // The scaled values are already in the buffer given to Read; this pointer is the raw buffer,
    // freed when OnEvent returns, so the client must not keep it.
    client->OnEvent(OxaEventTransferDone, data);
  } else {
    client->OnEvent(OxaEventWorkerFailed, OxaEventData(result));
  }
}

COxaAnalogScaledReader::COxaAnalogScaledReader(COxaDataStream* stream)
    : m_impl(std::make_unique<COxaAnalogScaledReaderImpl>(stream)) {}
COxaAnalogScaledReader::~COxaAnalogScaledReader() = default;

void COxaAnalogScaledReader::ReadSingleScan(double* buffer) { m_impl->Read(1, buffer, false); }
void COxaAnalogScaledReader::ReadMultipleScans(int32_t numberOfScans, double* buffer) {
  m_impl->Read(numberOfScans, buffer, false);
}
void COxaAnalogScaledReader::ReadSingleScanAsync(double* buffer) { m_impl->Read(1, buffer, true); }
void COxaAnalogScaledReader::ReadMultipleScansAsync(int32_t numberOfScans, double* buffer) {
  m_impl->Read(numberOfScans, buffer, true);
}
void COxaAnalogScaledReader::AddEventListener(IOxaEventListener* listener) { m_impl->SetClientListener(listener); }

}  // namespace OxaDaq
