// The analog-input device object: the device's hardware information and properties for the
// engine, single values, and buffered acquisition from the framework's asynchronous raw reads
// into the engine's buffers.
#pragma once

#include <memory>

#include <oxadaq/OxaReaders.h>

#include "AnalogDevice.h"
#include "OxadaqmLibrary.h"

namespace oxadaqm {

class OxadaqmAin : public AnalogDevice, public ImwInput {
 public:
  using Interfaces = com::Interfaces<ImwDevice, ImwInput>;
  OxadaqmAin() : AnalogDevice(CLSID_OxadaqmAin) {}
  ~OxadaqmAin();

  HRESULT Open(IUnknown* engine, OxaDaq::COxaDevice* device);

  // Channel numbers (code 1) and InputRange (code 2), which is written back as the range used.
  HRESULT SetChannelProperty(LONG user, NESTABLEPROP* channel, VARIANT* value) override;
  HRESULT Start() override;

  HRESULT GetSingleValues(VARIANT* values) override;
  HRESULT PeekData(BUFFER*) override { return E_NOTIMPL; }
  HRESULT Trigger() override;

  // The channel property codes.
  static constexpr LONG kChannelNumber = 1;
  static constexpr LONG kInputRange = 2;

 protected:
  void QueueBlock(BUFFER* buffer, std::int32_t scans) override;
  std::int32_t ScansIn(const BUFFER& buffer) const override;
  [[nodiscard]] bool WideSamples() const;
  std::shared_ptr<void> TakeTransfer() override { return std::move(reader_); }

 private:
  HRESULT WriteHardwareInfo();
  void SetUpProperties();
  HRESULT Configure(bool buffered);
  HRESULT ChooseRange(VARIANT& value) const;

  std::unique_ptr<OxaDaq::COxaAnalogRawReader> reader_;
  LongProperty inputType_;
  LongProperty channelSkewMode_;
  DoubleProperty channelSkew_;
  DoubleProperty samplesPerTrigger_;
  LongProperty triggerChannel_;
  ArrayProperty triggerConditionValue_;
  DoubleProperty triggerDelay_;
  DoubleProperty triggerRepeat_;
  DoubleProperty totalPointsToAcquire_;
  LongProperty stopTriggerChannel_;
};

}  // namespace oxadaqm
