// The analog-input object: publishes the board's analog-input capabilities, mirrors the engine's
// properties into its configuration record, programs the board from it, reads single scans and
// runs buffered acquisitions in its worker.
#pragma once

#include "AnalogInputConfig.h"
#include "AnalogInputWorker.h"
#include "DaqComObject.h"

namespace corvane {

class CoImwInput : public DaqComObject, public ImwDevice, public ImwInput {
 public:
  using Interfaces = com::Interfaces<ImwDevice, ImwInput>;
  CoImwInput() = default;
  ~CoImwInput();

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
  // ImwInput
  HRESULT GetSingleValues(VARIANT* values) override;
  HRESULT PeekData(BUFFER* buffer) override;
  HRESULT Trigger() override;

  // The engine's user codes: which record field a property mirrors.
  enum Field : LONG {
    kSampleRate = 1, kSamplesPerTrigger, kScansPerFrame, kTriggerDelay, kTriggerType, kInputType, kDefaultGain,
    kClStartClock, kCvStartClock, kClBase, kCvBase, kClEdge, kCvEdge, kInputMode, kInputRange, kStartTrigger,
    kStopTrigger, kGainCodes,
  };

 private:
  // Programs the board: mode 0 buffered, 1 single values. False after the failure was shown.
  bool ConfigureAnalogInput(int mode);
  LONG* FieldOf(LONG user);
  HRESULT NarrowSampleRate();
  const CvSubsystemInfo& Info() const { return Entry().info.analog_in; }

  BoardWorker::Slot<AnalogInputWorker> worker_;
  AnalogInputConfig config_;
  LONG triggerType_ = 0;
};

}  // namespace corvane
