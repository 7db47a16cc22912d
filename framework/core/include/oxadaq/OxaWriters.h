// The writing front ends; see OxaReaders.h for what they share with the readers.
#pragma once

#include <oxadaq/OxaReaders.h>

namespace OxaDaq {

OXADAQ_DECLARE_RAW_FRONT_END(COxaAnalogRawWriter, Write)
OXADAQ_DECLARE_RAW_FRONT_END(COxaDigitalWriter, Write)
OXADAQ_DECLARE_RAW_FRONT_END(COxaCounterWriter, Write)

// The listener of an asynchronous scaled write: the client receives the raw buffer that was
// written with the completion, valid during the call only; it is released afterwards, with or
// without a client listener.
class OXADAQ_API COxaAnalogScaledWriterImpl final : public COxaTransferImpl {
 public:
  explicit COxaAnalogScaledWriterImpl(COxaDataStream* stream);
  ~COxaAnalogScaledWriterImpl() override;

  void OnEvent(int event, void* data) override;
  void Write(int32_t numberOfScans, double* data, bool async);
};

class OXADAQ_API COxaAnalogScaledWriter {
 public:
  explicit COxaAnalogScaledWriter(COxaDataStream* stream);
  virtual ~COxaAnalogScaledWriter();
  COxaAnalogScaledWriter(const COxaAnalogScaledWriter&) = delete;
  COxaAnalogScaledWriter& operator=(const COxaAnalogScaledWriter&) = delete;

  void WriteSingleScan(double* data);
  void WriteMultipleScans(int32_t numberOfScans, double* data);
  void WriteSingleScanAsync(double* data);
  void WriteMultipleScansAsync(int32_t numberOfScans, double* data);
  void AddEventListener(IOxaEventListener* listener);

 private:
  std::unique_ptr<COxaAnalogScaledWriterImpl> m_impl;
};

}  // namespace OxaDaq
