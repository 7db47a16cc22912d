// The analog-output object: publishes the board's output capabilities, mirrors the engine's
// properties into its output record, writes single values and runs buffered generation in its
// worker.
#pragma once

#include <array>
#include <atomic>

#include "AnalogOutputConfig.h"
#include "AnalogOutputWorker.h"
#include "DaqComObject.h"

namespace corvane {

class CoImwOutput : public DaqComObject, public ImwDevice, public ImwOutput {
 public:
  using Interfaces = com::Interfaces<ImwDevice, ImwOutput>;
  CoImwOutput() = default;
  ~CoImwOutput();

  // Publishes the object on the adapter to the engine (MakeDevice).
  bool Open(IUnknown* engine, LONG adapter);

  // ImwDevice
  HRESULT AllocBufferData(BUFFER* buffer) override;
  HRESULT FreeBufferData(BUFFER* buffer) override;
  HRESULT SetChannelProperty(LONG user, NESTABLEPROP* channel, VARIANT* value) override;
  HRESULT SetProperty(LONG user, VARIANT* value) override;
  HRESULT Start() override;
  HRESULT Stop() override;
  HRESULT GetStatus(LONGLONG* samples, LONG* running) override;
  HRESULT ChildChange(ULONG change, NESTABLEPROP* channel) override;
  // ImwOutput
  HRESULT PutSingleValues(VARIANT* values) override;
  HRESULT Trigger() override;

  // The engine's user codes: which record field a property mirrors.
  enum Field : LONG { kSampleRate = 1, kTriggerType, kClockSource, kExtEdge, kAutoRegen };

 private:
  // Programs the board: mode 0 buffered, 1 single values. False after the failure was shown.
  bool ConfigureAnalogOutput(int mode);
  LONG* FieldOf(LONG user);
  void WriteSingleCodes(const std::vector<DWORD>& codes);
  bool Multifunction() const { return (config_.boardClass & kClassesWithAnalogIn) != 0; }
  const CvSubsystemInfo& Info() const { return Entry().info.analog_out; }

  BoardWorker::Slot<AnalogOutputWorker> worker_;
  std::atomic<LONGLONG> lastRunWords_{0};  // what the last run wrote, once it has ended
  AnalogOutputConfig config_;
  // What each output of a multifunction board was last set to: a single value for one output
  // keeps the other where it is.
  std::array<DWORD, 2> singleCodes_{};
};

}  // namespace corvane
