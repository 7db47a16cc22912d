/*
 * Forwards write calls to a data stream. In the scaled writer every public write ends in the
 * Impl's Write, which calls the stream's WriteScaledData. For asynchronous writes the Impl
 * registers itself as listener, so that it can release the raw buffer once the client has been
 * told.
 */
#include <oxadaq/OxaWriters.h>

#include "OxaFrontEnd.h"

namespace OxaDaq {

OXADAQ_DEFINE_RAW_FRONT_END(COxaAnalogRawWriter, Write, WriteRawData)
OXADAQ_DEFINE_RAW_FRONT_END(COxaDigitalWriter, Write, WriteRawData)
OXADAQ_DEFINE_RAW_FRONT_END(COxaCounterWriter, Write, WriteRawData)

COxaAnalogScaledWriterImpl::COxaAnalogScaledWriterImpl(COxaDataStream* stream) : COxaTransferImpl(stream) {}
COxaAnalogScaledWriterImpl::~COxaAnalogScaledWriterImpl() = default;

// With a null listener no event comes back through OnEvent; otherwise the stream holds `this`,
// which must outlive the transfer.
void COxaAnalogScaledWriterImpl::Write(int32_t numberOfScans, double* data, bool async) {
  GetStream()->WriteScaledData(numberOfScans, data, async ? this : nullptr);
}

void COxaAnalogScaledWriterImpl::OnEvent(int event, void* data) {
  // On completion the raw buffer is ours, and released after the client has seen it; a failure's
  // is the stream's to release.
  const CompletedRawBuffer raw(event == OxaEventTransferDone ? data : nullptr, &std::free);
  // `raw` is destroyed after this call returns, so a client must not keep `data` from a completed
  // transfer. Without a client the buffer is still freed.
  if (IOxaEventListener* client = Client()) client->OnEvent(event, data);
}

COxaAnalogScaledWriter::COxaAnalogScaledWriter(COxaDataStream* stream)
    : m_impl(std::make_unique<COxaAnalogScaledWriterImpl>(stream)) {}
COxaAnalogScaledWriter::~COxaAnalogScaledWriter() = default;

void COxaAnalogScaledWriter::WriteSingleScan(double* data) { m_impl->Write(1, data, false); }
void COxaAnalogScaledWriter::WriteMultipleScans(int32_t numberOfScans, double* data) {
  m_impl->Write(numberOfScans, data, false);
}
void COxaAnalogScaledWriter::WriteSingleScanAsync(double* data) { m_impl->Write(1, data, true); }
void COxaAnalogScaledWriter::WriteMultipleScansAsync(int32_t numberOfScans, double* data) {
  m_impl->Write(numberOfScans, data, true);
}
void COxaAnalogScaledWriter::AddEventListener(IOxaEventListener* listener) { m_impl->SetClientListener(listener); }

}  // namespace OxaDaq
