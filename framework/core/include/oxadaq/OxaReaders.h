// Typed front ends that move scans through a session's data stream, synchronously or
// asynchronously. Each hides a listener of its own that the driver session calls on its worker
// thread when an asynchronous transfer completes; it passes the event on to the client's listener
// (the one set when the completion arrives). A front end must not outlive its stream, and must
// not be destroyed while one of its asynchronous transfers is still queued. One scaled front end
// carries one asynchronous transfer at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include <oxadaq/OxaDaqDriver.h>
#include <oxadaq/OxaDaqExport.h>
#include <oxadaq/OxaDataStream.h>

namespace OxaDaq {

// What every front end's listener has: its stream and the client's listener, which is set on the
// client's thread and read on the worker's, hence the atomic.
class OXADAQ_API COxaTransferImpl : public IOxaEventListener {
 public:
  explicit COxaTransferImpl(COxaDataStream* stream);
  virtual ~COxaTransferImpl();
  COxaTransferImpl(const COxaTransferImpl&) = delete;
  COxaTransferImpl& operator=(const COxaTransferImpl&) = delete;

  void SetClientListener(IOxaEventListener* listener);  // NULL stops forwarding
  COxaDataStream* GetStream() const;

 protected:
  IOxaEventListener* Client() const;

 private:
  COxaDataStream* m_stream;  // not owned
  std::atomic<IOxaEventListener*> m_client{nullptr};
};

// The listener of the raw, digital and counter front ends: events pass on unchanged, with the
// client's own buffer for a completion.
class OXADAQ_API COxaRawTransferImpl : public COxaTransferImpl {
 public:
  explicit COxaRawTransferImpl(COxaDataStream* stream);
  ~COxaRawTransferImpl() override;
  void OnEvent(int event, void* data) override;
};

// One type per front end, so that each keeps its own identity.
#define OXADAQ_DECLARE_RAW_IMPL(Name)                                   \
  class OXADAQ_API Name final : public COxaRawTransferImpl {            \
   public:                                                              \
    explicit Name(COxaDataStream* stream);                              \
    ~Name() override;                                                   \
  };

// The eight transfer forms of a raw front end; Verb is Read or Write.
#define OXADAQ_DECLARE_RAW_FRONT_END(Name, Verb)                        \
  OXADAQ_DECLARE_RAW_IMPL(Name##Impl)                                   \
  class OXADAQ_API Name {                                               \
   public:                                                              \
    explicit Name(COxaDataStream* stream);                              \
    virtual ~Name();                                                    \
    Name(const Name&) = delete;                                         \
    Name& operator=(const Name&) = delete;                              \
    void Verb##SingleScan(uint16_t* buffer);                            \
    void Verb##SingleScan(uint32_t* buffer);                            \
    void Verb##MultipleScans(int32_t numberOfScans, uint16_t* buffer);  \
    void Verb##MultipleScans(int32_t numberOfScans, uint32_t* buffer);  \
    void Verb##SingleScanAsync(uint16_t* buffer);                       \
    void Verb##SingleScanAsync(uint32_t* buffer);                       \
    void Verb##MultipleScansAsync(int32_t numberOfScans, uint16_t* buffer); \
    void Verb##MultipleScansAsync(int32_t numberOfScans, uint32_t* buffer); \
    void AddEventListener(IOxaEventListener* listener);                 \
                                                                        \
   private:                                                             \
    std::unique_ptr<Name##Impl> m_impl;                                 \
  };

OXADAQ_DECLARE_RAW_FRONT_END(COxaAnalogRawReader, Read)
OXADAQ_DECLARE_RAW_FRONT_END(COxaDigitalReader, Read)
OXADAQ_DECLARE_RAW_FRONT_END(COxaCounterReader, Read)

// The listener of an asynchronous scaled read. On completion it converts the raw samples into the
// client's doubles, hands the client the raw buffer (valid during the call only) and releases it
// afterwards, with or without a client listener. A conversion that fails reaches the client as a
// failure event with its code.
class OXADAQ_API COxaAnalogScaledReaderImpl final : public COxaTransferImpl {
 public:
  explicit COxaAnalogScaledReaderImpl(COxaDataStream* stream);
  ~COxaAnalogScaledReaderImpl() override;

  void OnEvent(int event, void* data) override;
  void Read(int32_t numberOfScans, double* buffer, bool async);

 private:
  COxaDataStreamImpl* m_record;
  // Of the last asynchronous call; the worker reads them after the driver session queued it.
  double* m_buffer = nullptr;
  int32_t m_numberOfScans = 0;
  int32_t m_scanSize = 0;
  bool m_wide = false;
};

class OXADAQ_API COxaAnalogScaledReader {
 public:
  explicit COxaAnalogScaledReader(COxaDataStream* stream);
  virtual ~COxaAnalogScaledReader();
  COxaAnalogScaledReader(const COxaAnalogScaledReader&) = delete;
  COxaAnalogScaledReader& operator=(const COxaAnalogScaledReader&) = delete;

  void ReadSingleScan(double* buffer);
  void ReadMultipleScans(int32_t numberOfScans, double* buffer);
  void ReadSingleScanAsync(double* buffer);
  void ReadMultipleScansAsync(int32_t numberOfScans, double* buffer);
  void AddEventListener(IOxaEventListener* listener);

 private:
  std::unique_ptr<COxaAnalogScaledReaderImpl> m_impl;
};

}  // namespace OxaDaq
