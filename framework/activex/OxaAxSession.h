// The session object: owns one core session (shared with its children, see OxaAxCoreLink.h),
// forwards each method to it and hands out the device, timing, trigger and data-stream
// children.
#pragma once

#include <atomic>
#include <memory>

#include "OxaAxCoreLink.h"
#include "OxaAxLibrary.h"

namespace oxadaqax {

class COxaSessionCom : public com::Dual<IOxaSession, kOxaSessionDesc>, public com::SupportErrorInfo<IOxaSession> {
 public:
  using Interfaces = com::Interfaces<IOxaSession, ISupportErrorInfo>;
  HRESULT FinalConstruct();
  ~COxaSessionCom();

  HRESULT CreateAIChannel(BSTR resource, double min, double max, _tOxaAIChannelInputMode mode) override;
  HRESULT CreateAOChannel(BSTR resource) override;
  HRESULT CreateDIChannel(BSTR resource) override;
  HRESULT CreateDOChannel(BSTR resource) override;
  HRESULT CreateCIChannel(BSTR resource, _tOxaCounterSource src, _tOxaCounterMode mode, _tOxaCounterGate gate,
                          int inverted) override;
  HRESULT CreateCOChannel(BSTR resource, _tOxaCounterSource src, _tOxaCounterMode mode, _tOxaCounterGate gate, int tick1,
                          int tick2, int inverted) override;
  HRESULT CreateTCChannel(BSTR resource, double min, double max, _tOxaThermocoupleType tcType,
                          _tOxaTemperatureScale tempScale, _tOxaColdJunctionCompensationType cjcType, double cjcConstant,
                          BSTR cjcChannel, _tOxaAIChannelInputMode mode) override;
  HRESULT ConfigureTimingForSimpleIO() override;
  HRESULT ConfigureTimingForBufferedIO(int samplePerChannel, _tOxaTimingClockSource clkSource, double rate,
                                       _tOxaDigitalEdge edge, _tOxaTimingDuration duration) override;
  HRESULT ConfigureTimingForEdgeDetection(_tOxaDigitalEdge edge) override;
  HRESULT ConfigureTimingForTimeSequencing(int samplePerChannel, _tOxaTimingDuration duration) override;
  HRESULT ConfigureStartDigitalTrigger(_tOxaTriggerSource source, _tOxaDigitalEdge edge) override;
  HRESULT ConfigureStopDigitalTrigger(_tOxaTriggerSource source, _tOxaDigitalEdge edge) override;
  HRESULT Start() override;
  HRESULT IsRunning(int* running) override;
  HRESULT WaitUntilDone(int timeout, int* done) override;
  HRESULT Stop() override;
  HRESULT CleanUp() override;
  HRESULT GetDevice(IOxaDevice** device) override;
  HRESULT GetTiming(IOxaTiming** timing) override;
  HRESULT GetDataStream(IOxaDataStream** stream) override;
  HRESULT GetStartTrigger(IOxaTrigger** trigger) override;
  HRESULT GetStopTrigger(IOxaTrigger** trigger) override;
  HRESULT GetNumberOfChannels(int* numChannels) override;

 private:
  // A channel creation, then the children that are still missing, whatever the core did.
  template <class Create>
  HRESULT CreateChannel(Create create);
  // Makes each missing child and binds it to the core object of the moment.
  HRESULT CreateChildObjects();
  void ReleaseChildObjects();
  // A held child into the caller's out parameter (made first when it is missing).
  template <class I>
  HRESULT HandOut(const com::ComPtr<I>& child, I** out);

  CoreSession core_;
  com::ComPtr<IOxaDevice> device_;
  com::ComPtr<IOxaTiming> timing_;
  com::ComPtr<IOxaTrigger> startTrigger_;
  com::ComPtr<IOxaTrigger> stopTrigger_;
  com::ComPtr<IOxaDataStream> stream_;
  // Shared with every stream child made here, also those a client keeps past CleanUp.
  std::shared_ptr<std::atomic<bool>> widened_;
};

}  // namespace oxadaqax
