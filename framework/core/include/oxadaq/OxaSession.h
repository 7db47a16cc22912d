// A session: the channels of one subsystem of one device, their timing and triggers, the data
// stream, and the plug-in's driver session reserved for them. Failures are thrown as
// COxaException. A session is used from one client thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <oxadaq/OxaChannels.h>
#include <oxadaq/OxaDaqDriver.h>
#include <oxadaq/OxaDaqExport.h>
#include <oxadaq/OxaDataStream.h>
#include <oxadaq/OxaDevice.h>
#include <oxadaq/OxaObject.h>
#include <oxadaq/OxaSessionImpl.h>
#include <oxadaq/OxaTiming.h>

namespace OxaDaq {

class OXADAQ_API COxaSession : public COxaObject {
 public:
  COxaSession();
  ~COxaSession() override;
  COxaSession(const COxaSession&) = delete;
  COxaSession& operator=(const COxaSession&) = delete;

  // The first channel binds the session to a driver, a device and a subsystem kind; later ones
  // must name the same. Each answers the session's first channel as the operation's class (NULL
  // when it is of another class or when there is none).
  COxaAIChannel* CreateAIChannel(std::string resource, double minimum, double maximum, _tOxaAIChannelInputMode inputMode);
  COxaAOChannel* CreateAOChannel(std::string resource);
  COxaDIChannel* CreateDIChannel(std::string resource);
  COxaDOChannel* CreateDOChannel(std::string resource);
  COxaCIChannel* CreateCIChannel(std::string resource, _tOxaCounterSource source, _tOxaCounterMode mode,
                                 _tOxaCounterGate gate, int32_t inverted);
  COxaCOChannel* CreateCOChannel(std::string resource, _tOxaCounterSource source, _tOxaCounterMode mode,
                                 _tOxaCounterGate gate, uint32_t tick1, uint32_t tick2, int32_t inverted);
  // The range is given in `scale` and stored as the thermocouple voltages of `type`.
  COxaTCChannel* CreateTCChannel(std::string resource, double minimum, double maximum, _tOxaThermocoupleType type,
                                 _tOxaTemperatureScale scale, _tOxaColdJunctionCompensationType cjcType,
                                 double cjcConstant, std::string cjcChannel, _tOxaAIChannelInputMode inputMode);

  // The plug-ins accept one configuration per binding.
  void ConfigureTimingForSimpleIO();
  void ConfigureTimingForBufferedIO(int32_t samplesPerChannel, _tOxaTimingClockSource scanClockSource, double scanRate,
                                    _tOxaDigitalEdge scanEdge, _tOxaTimingDuration duration);
  void ConfigureTimingForEdgeDetection(_tOxaDigitalEdge edge);
  void ConfigureTimingForTimeSequencing(int32_t count, _tOxaTimingDuration duration);
  void ConfigureStartDigitalTrigger(_tOxaTriggerSource source, _tOxaDigitalEdge edge);
  void ConfigureStopDigitalTrigger(_tOxaTriggerSource source, _tOxaDigitalEdge edge);

  void Start();
  void Stop();
  bool IsRunning();
  // Waits until the session no longer runs: true once it does not (also when it ended on its
  // own), false when `timeout` milliseconds pass first or the session is not bound. A negative
  // timeout waits without limit.
  bool WaitUntilDone(int32_t timeout);
  // Ends the binding: the driver session is cleaned up and the reservation released, then the
  // plug-in's failure, if any, is thrown. Channel pointers handed out stay valid until the
  // session is destroyed.
  void CleanUp();

  COxaDevice* GetDevice();
  COxaTiming* GetTiming();
  COxaDataStream* GetDataStream();
  COxaTrigger* GetStartTrigger();
  COxaTrigger* GetStopTrigger();
  int32_t GetNumberOfChannels();
  COxaChannel* GetChannel(int32_t index);

  void SetCustomProperty(std::string name, int32_t size, void* value);
  void GetCustomProperty(std::string name, int32_t size, void* value);
  // Listeners belong to the client and are added before Start; NULL is ignored.
  void AddEventListener(IOxaEventListener* listener);

  // The record the plug-ins see; the flat interface attaches a device to it before binding.
  COxaSessionImpl* GetImpl();

 private:
  void Bind(const std::string& resource, int32_t kind, std::vector<int32_t>& numbers);
  template <typename Channel, typename Fill>
  Channel* Create(const std::string& resource, int32_t kind, Fill fill);
  [[nodiscard]] IOxaDaqDriverSession* Bound() const;
  [[nodiscard]] int ReleaseBinding() noexcept;
  void CheckRate() const;

  std::unique_ptr<COxaSessionImpl> m_impl;
  COxaDevice* m_boundDevice = nullptr;  // the device of the reservation, for its release
  // Every channel this session ever made; freed with the session, since clients may hold them.
  std::vector<std::unique_ptr<COxaChannel>> m_ownedChannels;
};

}  // namespace OxaDaq
