/*
 * Keeps the timing and trigger settings in private structs that COxaTiming and COxaTrigger each
 * own through m_impl. Getters and setters copy one field and do nothing else: no value is checked
 * and the driver session is not told, so a change takes effect only when somebody reads it back.
 * No lock guards the fields, so threads sharing an object must synchronise themselves.
 */
#include <oxadaq/OxaTiming.h>

namespace OxaDaq {

// An object nobody has configured describes software-clocked, continuous simple I/O at a rate of
// 10000.0.
struct COxaTimingImpl {
  _tOxaTimingMode mode = OxaTimingModeSimpleIO;
  _tOxaTimingClockSource convertClockSource = OxaTimingClockSourceSoftware;
  _tOxaTimingClockSource scanClockSource = OxaTimingClockSourceSoftware;
  double convertRate = 10000.0;
  double scanRate = 10000.0;
  _tOxaDigitalEdge convertEdge = OxaDigitalEdgeRising;
  _tOxaDigitalEdge scanEdge = OxaDigitalEdgeRising;
  _tOxaTimingDuration duration = OxaTimingDurationContinuous;
  int32_t timeout = OxaTimingDefaultTimeout;
  // Borrowed: null until SetDriverSession is called, and not deleted with this struct.
  IOxaDaqDriverSession* driverSession = nullptr;
};

// The edge is stored whatever the source, so the two may be set in either order.
struct COxaTriggerImpl {
  _tOxaTriggerSource source = OxaTriggerSourceImmediate;
  _tOxaDigitalEdge edge = OxaDigitalEdgeRising;
  IOxaDaqDriverSession* driverSession = nullptr;
};

// The accessors dereference m_impl without a test, so it has to exist from construction on.
COxaTiming::COxaTiming() : m_impl(std::make_unique<COxaTimingImpl>()) {}
// Defaulted here because unique_ptr can delete COxaTimingImpl only where that type is complete.
COxaTiming::~COxaTiming() = default;

_tOxaTimingMode COxaTiming::GetMode() const { return m_impl->mode; }
_tOxaTimingDuration COxaTiming::GetDuration() const { return m_impl->duration; }
_tOxaTimingClockSource COxaTiming::GetConvertClockSource() const { return m_impl->convertClockSource; }
_tOxaTimingClockSource COxaTiming::GetScanClockSource() const { return m_impl->scanClockSource; }
double COxaTiming::GetConvertRate() const { return m_impl->convertRate; }
double COxaTiming::GetScanRate() const { return m_impl->scanRate; }
_tOxaDigitalEdge COxaTiming::GetConvertEdge() const { return m_impl->convertEdge; }
_tOxaDigitalEdge COxaTiming::GetScanEdge() const { return m_impl->scanEdge; }
int32_t COxaTiming::GetTimeout() const { return m_impl->timeout; }

void COxaTiming::SetMode(_tOxaTimingMode mode) { m_impl->mode = mode; }
void COxaTiming::SetDuration(_tOxaTimingDuration duration) { m_impl->duration = duration; }
void COxaTiming::SetConvertClockSource(_tOxaTimingClockSource source) { m_impl->convertClockSource = source; }
void COxaTiming::SetScanClockSource(_tOxaTimingClockSource source) { m_impl->scanClockSource = source; }
// The two rates are independent: after SetConvertRate(50000.0) on a new object, GetScanRate still
// returns 10000.0.
void COxaTiming::SetConvertRate(double rate) { m_impl->convertRate = rate; }
void COxaTiming::SetScanRate(double rate) { m_impl->scanRate = rate; }
void COxaTiming::SetConvertEdge(_tOxaDigitalEdge edge) { m_impl->convertEdge = edge; }
void COxaTiming::SetScanEdge(_tOxaDigitalEdge edge) { m_impl->scanEdge = edge; }
void COxaTiming::SetTimeout(int32_t milliseconds) { m_impl->timeout = milliseconds; }

IOxaDaqDriverSession* COxaTiming::GetDriverSession() const { return m_impl->driverSession; }
// Replaces the pointer without releasing the previous session.
void COxaTiming::SetDriverSession(IOxaDaqDriverSession* driverSession) { m_impl->driverSession = driverSession; }

COxaTrigger::COxaTrigger() : m_impl(std::make_unique<COxaTriggerImpl>()) {}
COxaTrigger::~COxaTrigger() = default;

_tOxaTriggerSource COxaTrigger::GetTriggerSource() const { return m_impl->source; }
_tOxaDigitalEdge COxaTrigger::GetTriggerEdge() const { return m_impl->edge; }
void COxaTrigger::SetTriggerSource(_tOxaTriggerSource source) { m_impl->source = source; }
void COxaTrigger::SetTriggerEdge(_tOxaDigitalEdge edge) { m_impl->edge = edge; }

IOxaDaqDriverSession* COxaTrigger::GetDriverSession() const { return m_impl->driverSession; }
void COxaTrigger::SetDriverSession(IOxaDaqDriverSession* driverSession) { m_impl->driverSession = driverSession; }

}  // namespace OxaDaq
