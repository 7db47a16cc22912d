// The analog-output device object: the device's hardware information and properties for the
// engine, single updates, and buffered generation that stages the engine's buffers, in the
// board's output codes, into the framework's asynchronous raw writes.
#pragma once

#include <memory>
#include <vector>

#include <oxadaq/OxaWriters.h>

#include "AnalogDevice.h"
#include "OxadaqmLibrary.h"

namespace oxadaqm {

class OxadaqmAout : public AnalogDevice, public ImwOutput {
 public:
  using Interfaces = com::Interfaces<ImwDevice, ImwOutput>;
  OxadaqmAout() : AnalogDevice(CLSID_OxadaqmAout) {}
  ~OxadaqmAout();

  HRESULT Open(IUnknown* engine, OxaDaq::COxaDevice* device);

  HRESULT SetChannelProperty(LONG user, NESTABLEPROP* channel, VARIANT* value) override;
  HRESULT Start() override;

  // One code per channel in channel-list order, as 16-bit elements of a safe array.
  HRESULT PutSingleValues(VARIANT* values) override;
  HRESULT Trigger() override;

  static constexpr LONG kOutputRange = 3;

  // The engine's codes as the device takes them: unchanged except on Corvane boards, where an
  // analog-output board ("AO" in its name) takes code | 0x8000 and any other one the upper 12
  // bits with 0x800 set.
  static void OutputCodes(const std::uint16_t* from, std::size_t count, std::uint16_t* to, bool corvane, bool aoBoard);

 protected:
  void QueueBlock(BUFFER* buffer, std::int32_t scans) override;
  std::int32_t ScansIn(const BUFFER& buffer) const override;
  std::shared_ptr<void> TakeTransfer() override;

 private:
  HRESULT WriteHardwareInfo();
  void SetUpProperties();
  HRESULT Configure(bool buffered);
  void Stage(const std::uint16_t* codes, std::size_t count);

  std::unique_ptr<OxaDaq::COxaAnalogRawWriter> writer_;
  // Scans per buffer (at least one) x channels codes: every copy into it is bounded by its size.
  std::vector<std::uint16_t> staging_;
  bool corvane_ = false;
  bool aoBoard_ = false;
  LongProperty regenerate_;
};

}  // namespace oxadaqm
