// Timing and trigger settings of a session. Plain records: the session's configuration calls and
// clients fill them, the plug-in's driver session reads them when it configures and starts.
#pragma once

#include <cstdint>
#include <memory>

#include <oxadaq/OxaDaqExport.h>
#include <oxadaq/OxaObject.h>
#include <oxadaq/OxaDaqValues.h>

namespace OxaDaq {

class IOxaDaqDriverSession;

// A new timing runs continuously with a one-second wait: plug-ins read both at Start even for
// simple and edge timing, which never set them.
inline constexpr int32_t OxaTimingDefaultTimeout = 1000;

struct COxaTimingImpl;
struct COxaTriggerImpl;

class OXADAQ_API COxaTiming : public COxaObject {
 public:
  COxaTiming();
  ~COxaTiming() override;
  COxaTiming(const COxaTiming&) = delete;
  COxaTiming& operator=(const COxaTiming&) = delete;

  _tOxaTimingMode GetMode() const;
  _tOxaTimingDuration GetDuration() const;
  _tOxaTimingClockSource GetConvertClockSource() const;
  _tOxaTimingClockSource GetScanClockSource() const;
  double GetConvertRate() const;
  double GetScanRate() const;
  _tOxaDigitalEdge GetConvertEdge() const;
  _tOxaDigitalEdge GetScanEdge() const;
  int32_t GetTimeout() const;

  void SetMode(_tOxaTimingMode mode);
  void SetDuration(_tOxaTimingDuration duration);
  void SetConvertClockSource(_tOxaTimingClockSource source);
  void SetScanClockSource(_tOxaTimingClockSource source);
  void SetConvertRate(double rate);
  void SetScanRate(double rate);
  void SetConvertEdge(_tOxaDigitalEdge edge);
  void SetScanEdge(_tOxaDigitalEdge edge);
  void SetTimeout(int32_t milliseconds);

  // The bound driver session, copied in by the session at every channel creation; the timing
  // itself never calls it.
  IOxaDaqDriverSession* GetDriverSession() const;
  void SetDriverSession(IOxaDaqDriverSession* driverSession);

 private:
  std::unique_ptr<COxaTimingImpl> m_impl;
};

class OXADAQ_API COxaTrigger : public COxaObject {
 public:
  COxaTrigger();
  ~COxaTrigger() override;
  COxaTrigger(const COxaTrigger&) = delete;
  COxaTrigger& operator=(const COxaTrigger&) = delete;

  _tOxaTriggerSource GetTriggerSource() const;
  _tOxaDigitalEdge GetTriggerEdge() const;
  void SetTriggerSource(_tOxaTriggerSource source);
  void SetTriggerEdge(_tOxaDigitalEdge edge);

  // As for the timing: a link kept for the plug-ins, not used by the trigger.
  IOxaDaqDriverSession* GetDriverSession() const;
  void SetDriverSession(IOxaDaqDriverSession* driverSession);

 private:
  std::unique_ptr<COxaTriggerImpl> m_impl;
};

}  // namespace OxaDaq
