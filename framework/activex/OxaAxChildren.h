// The session's device, timing and trigger children: thin faces of the core objects, one core
// call per method. The same trigger class serves the start and the stop trigger.
#pragma once

#include <oxadaq/OxaDevice.h>
#include <oxadaq/OxaTiming.h>

#include "OxaAxCoreLink.h"
#include "OxaAxLibrary.h"

namespace oxadaqax {

// COM face of the core device, read-only: it has getters but no setters. It is the one child here
// whose core object may be absent at binding and found later.
class COxaDeviceCom : public com::Dual<IOxaDevice, kOxaDeviceDesc>, public com::SupportErrorInfo<IOxaDevice> {
 public:
  using Interfaces = com::Interfaces<IOxaDevice, ISupportErrorInfo>;
  // Declared because link_ needs its fallback at construction; the timing and trigger classes do
  // without one and keep the implicit constructor.
  COxaDeviceCom();
  // A null device is allowed and selects the fallback on later calls. A non-null one is kept for
  // good, even if the session later reports another device.
  void Bind(const CoreSession& session, OxaDaq::COxaDevice* device) { link_.Bind(session, device); }

  HRESULT GetDeviceName(BSTR* name) override;
  HRESULT GetSerialNumber(BSTR* serialnumber) override;
  HRESULT GetIndex(int* index) override;
  HRESULT GetNumberOfAIChannels(int* numChannels) override;
  HRESULT GetNumberOfAOChannels(int* numChannels) override;
  HRESULT GetNumberOfDIChannels(int* numChannels) override;
  HRESULT GetNumberOfDOChannels(int* numChannels) override;
  HRESULT GetNumberOfCIChannels(int* numChannels) override;
  HRESULT GetNumberOfCOChannels(int* numChannels) override;
  HRESULT GetMaxAIRate(int* rate) override;
  HRESULT GetMaxAORate(int* rate) override;
  HRESULT GetMaxDIRate(int* rate) override;
  HRESULT GetMaxDORate(int* rate) override;
  HRESULT GetMaxCIRate(int* rate) override;
  HRESULT GetMaxCORate(int* rate) override;
  HRESULT GetAIResolution(int* resolution) override;
  HRESULT GetAOResolution(int* resolution) override;
  HRESULT GetDIResolution(int* resolution) override;
  HRESULT GetDOResolution(int* resolution) override;
  HRESULT GetCIResolution(int* resolution) override;
  HRESULT GetCOResolution(int* resolution) override;
  HRESULT GetAIDataSize(LONG* datasize) override;
  HRESULT GetAODataSize(LONG* datasize) override;
  HRESULT GetDIDataSize(LONG* datasize) override;
  HRESULT GetDODataSize(LONG* datasize) override;
  HRESULT GetCIDataSize(LONG* datasize) override;
  HRESULT GetCODataSize(LONG* datasize) override;
  HRESULT IsAISimultaneous(int* simultaneous) override;
  HRESULT IsAOSimultaneous(int* simultaneous) override;

 private:
  // Holds the session weakly, so a client that keeps this child does not keep the session alive.
  CoreLink<OxaDaq::COxaDevice> link_;
};

// COM face of the session's timing settings, as getter and setter pairs. No setting is stored in
// this class, so two children bound to the same core timing object see each other's changes.
class COxaTimingCom : public com::Dual<IOxaTiming, kOxaTimingDesc>, public com::SupportErrorInfo<IOxaTiming> {
 public:
  using Interfaces = com::Interfaces<IOxaTiming, ISupportErrorInfo>;
  // Pass the timing object that belongs to this very session: the link keeps a raw pointer to it
  // and relies on the session's lifetime to keep it valid. A null pointer makes later calls fail
  // with OXADAQ_ERR_DEVICE_NOT_FOUND even while the session lives.
  void Bind(const CoreSession& session, OxaDaq::COxaTiming* timing) { link_.Bind(session, timing); }

  HRESULT GetMode(_tOxaTimingMode* mode) override;
  HRESULT SetMode(_tOxaTimingMode mode) override;
  HRESULT GetConvertClockSource(_tOxaTimingClockSource* src) override;
  HRESULT SetConvertClockSource(_tOxaTimingClockSource src) override;
  HRESULT GetScanClockSource(_tOxaTimingClockSource* src) override;
  HRESULT SetScanClockSource(_tOxaTimingClockSource src) override;
  HRESULT GetConvertRate(double* rate) override;
  HRESULT SetConvertRate(double rate) override;
  HRESULT GetScanRate(double* rate) override;
  HRESULT SetScanRate(double rate) override;
  HRESULT GetConvertEdge(_tOxaDigitalEdge* edge) override;
  HRESULT SetConvertEdge(_tOxaDigitalEdge edge) override;
  HRESULT GetScanEdge(_tOxaDigitalEdge* edge) override;
  HRESULT SetScanEdge(_tOxaDigitalEdge edge) override;
  HRESULT GetDuration(_tOxaTimingDuration* duration) override;
  HRESULT SetDuration(_tOxaTimingDuration duration) override;
  HRESULT GetTimeout(int* timeout) override;
  HRESULT SetTimeout(int timeout) override;

 private:
  CoreLink<OxaDaq::COxaTiming> link_;
};

// COM face of one core trigger. A start and a stop trigger are two instances that differ in their
// binding alone.
class COxaTriggerCom : public com::Dual<IOxaTrigger, kOxaTriggerDesc>, public com::SupportErrorInfo<IOxaTrigger> {
 public:
  using Interfaces = com::Interfaces<IOxaTrigger, ISupportErrorInfo>;
  // The role is fixed here and cannot be read back through the interface, so the session must pass
  // the trigger that fits the property it fills.
  void Bind(const CoreSession& session, OxaDaq::COxaTrigger* trigger) { link_.Bind(session, trigger); }

  HRESULT GetTriggerSource(_tOxaTriggerSource* src) override;
  HRESULT SetTriggerSource(_tOxaTriggerSource src) override;
  HRESULT GetTriggerEdge(_tOxaDigitalEdge* edge) override;
  HRESULT SetTriggerEdge(_tOxaDigitalEdge edge) override;

 private:
  // Default-constructed without a fallback, so before Bind a call fails with the invalid session
  // error.
  CoreLink<OxaDaq::COxaTrigger> link_;
};

}  // namespace oxadaqax
