/*
 * Turns COM calls on the session's device, timing and trigger children into calls on the core
 * objects, and describes the three interfaces to the COM layer. The tables pair a member pointer
 * with its public name, help text and parameter, and the descriptors are built from them. The
 * method bodies keep no values: they hand an out pointer or a value, with the matching core
 * member, to link_, which finds the live core object, makes the call and returns the HRESULT. Bind
 * has to come first, since an unbound link_ has no session to lock.
 */
#include "OxaAxChildren.h"

namespace oxadaqax {

using OxaDaq::COxaDevice;
using OxaDaq::COxaTiming;
using OxaDaq::COxaTrigger;

namespace {

// One getter per subsystem kind, in the order AI, AO, DI, DO, CI, CO.
#define OXADAQAX_KINDS(GETTER) \
  GETTER(AI, "Analog Input", "Analog input"), GETTER(AO, "Analog Output", "Analog output"), \
      GETTER(DI, "Digital Input", "Digital input"), GETTER(DO, "Digital Output", "Digital output"), \
      GETTER(CI, "Counter Input", "Counter input"), GETTER(CO, "Counter Output", "Counter output")
// Builds one table entry from a kind: ## pastes it into the member name and # turns it into text.
// With K = AI the entry points at IOxaDevice::GetNumberOfAIChannels and its help reads "Get the
// number of Analog Input channels supported by the device". The four row macros share one
// parameter list, whether or not they use all of it, because OXADAQAX_KINDS passes three arguments
// to whichever macro it is given.
#define OXADAQAX_COUNT(K, title, lower)                                                              \
  com::Method<&IOxaDevice::GetNumberOf##K##Channels>("GetNumberOf" #K "Channels",                    \
                                                     "Get the number of " title " channels supported by the device", \
                                                     {com::RetVal("numChannels")})
// Member pointer and public name come from the same K, so they cannot drift apart: AO gives
// GetMaxAORate in both. A kind without such a member on IOxaDevice stops the build.
#define OXADAQAX_RATE(K, title, lower) \
  com::Method<&IOxaDevice::GetMax##K##Rate>("GetMax" #K "Rate", "Get the maximum rate of the " title " subsystem", {com::RetVal("rate")})
#define OXADAQAX_RESOLUTION(K, title, lower)                                                              \
  com::Method<&IOxaDevice::Get##K##Resolution>("Get" #K "Resolution", "Get the bit resolution of the " title " subsystem", \
                                               {com::RetVal("resolution")})
// Takes the third argument for its help text: DI reads "each Digital input sample" here, where the
// other row macros would write "Digital Input".
#define OXADAQAX_DATASIZE(K, title, lower)                                                                   \
  com::Method<&IOxaDevice::Get##K##DataSize>("Get" #K "DataSize",                                           \
                                             "Get the number of bytes needed to store each " lower " sample", \
                                             {com::RetVal("datasize")})

// Expands to 29 entries: 3 for identity, 4 groups of 6 kinds, and 2 for simultaneous update, in
// the order in which COxaDeviceCom declares its methods. A kind added to OXADAQAX_KINDS lands in
// all four groups at once, so IOxaDevice then needs its count, rate, resolution and data size
// getters together.
constexpr com::MethodDesc kDeviceMethods[] = {
    com::Method<&IOxaDevice::GetDeviceName>("GetDeviceName", "Get the name from the device database", {com::RetVal("name")}),
    com::Method<&IOxaDevice::GetSerialNumber>("GetSerialNumber", "Get the serial number from the device EEPROM",
                                              {com::RetVal("serialnumber")}),
    com::Method<&IOxaDevice::GetIndex>("GetIndex", "Get the index of this device in the device list", {com::RetVal("index")}),
    OXADAQAX_KINDS(OXADAQAX_COUNT),
    OXADAQAX_KINDS(OXADAQAX_RATE),
    OXADAQAX_KINDS(OXADAQAX_RESOLUTION),
    OXADAQAX_KINDS(OXADAQAX_DATASIZE),
    com::Method<&IOxaDevice::IsAISimultaneous>("IsAISimultaneous", "Check if the device can do simultaneous analog input update",
                                               {com::RetVal("simultaneous")}),
    com::Method<&IOxaDevice::IsAOSimultaneous>("IsAOSimultaneous",
                                               "Check if the device can do simultaneous analog output update",
                                               {com::RetVal("simultaneous")}),
};
#undef OXADAQAX_KINDS
#undef OXADAQAX_COUNT
#undef OXADAQAX_RATE
#undef OXADAQAX_RESOLUTION
#undef OXADAQAX_DATASIZE

// A getter and a setter of one setting, the getter first.
#define OXADAQAX_SETTING(I, Name, param, getHelp, setHelp)                            \
  com::Method<&I::Get##Name>("Get" #Name, getHelp, {com::RetVal(param)}),             \
      com::Method<&I::Set##Name>("Set" #Name, setHelp, {com::In(param)})

// Nine settings make 18 entries. One parameter string serves both halves of a pair: "rate" names
// the return value of GetScanRate and the input of SetScanRate.
constexpr com::MethodDesc kTimingMethods[] = {
    OXADAQAX_SETTING(IOxaTiming, Mode, "mode", "Get the timing mode", "Set the timing mode"),
    OXADAQAX_SETTING(IOxaTiming, ConvertClockSource, "src", "Get the source of the A/D conversion clock",
                     "Set the source of the A/D conversion clock"),
    OXADAQAX_SETTING(IOxaTiming, ScanClockSource, "src", "Get the source of the scan clock", "Set the source of the scan clock"),
    OXADAQAX_SETTING(IOxaTiming, ConvertRate, "rate", "Get the rate of the conversion clock", "Set the rate of the conversion clock"),
    OXADAQAX_SETTING(IOxaTiming, ScanRate, "rate", "Get the rate of the scan clock", "Set the rate of the scan clock"),
    OXADAQAX_SETTING(IOxaTiming, ConvertEdge, "edge", "Get the active edge of the conversion clock.",
                     "Set the active edge of the conversion clock."),
    OXADAQAX_SETTING(IOxaTiming, ScanEdge, "edge", "Get the active edge of the scan clock.", "Set the active edge of the scan clock."),
    OXADAQAX_SETTING(IOxaTiming, Duration, "duration", "Get the duration of the timed operation.",
                     "Set the duration of the timed operation."),
    OXADAQAX_SETTING(IOxaTiming, Timeout, "timeout", "Get the delay after which the session is aborted.",
                     "Set the delay after which the session is aborted."),
};

// Two settings make 4 entries. The help says "start/stop" because one table describes the trigger
// in either role.
constexpr com::MethodDesc kTriggerMethods[] = {
    OXADAQAX_SETTING(IOxaTrigger, TriggerSource, "src",
                     "Get the source of the signal that will trigger the start/stop of the session",
                     "Set the source of the signal that will trigger the start/stop of the session"),
    OXADAQAX_SETTING(IOxaTrigger, TriggerEdge, "edge", "Get the active edge of the trigger signal",
                     "Set the active edge of the trigger signal"),
};
#undef OXADAQAX_SETTING

}  // namespace

// A const at namespace scope is local to its source file unless declared extern beforehand. The
// header names this object as a template argument of a base class, so it has to keep the external
// linkage of that earlier declaration, and its name and namespace must match it.
const com::InterfaceDesc kOxaDeviceDesc = com::DualInterface("IOxaDevice", IOxaDevice::iid, "IOxaDevice Interface", kDeviceMethods);
// The interface id and the method table are separate arguments, and the tables share the element
// type MethodDesc, which does not record the interface. Name, iid and table must therefore be kept
// in step by hand.
const com::InterfaceDesc kOxaTimingDesc = com::DualInterface("IOxaTiming", IOxaTiming::iid, "IOxaTiming Interface", kTimingMethods);
const com::InterfaceDesc kOxaTriggerDesc =
    com::DualInterface("IOxaTrigger", IOxaTrigger::iid, "IOxaTrigger Interface", kTriggerMethods);

// A device child bound before the session had a device answers with the session's device of
// the moment, so that a failed first channel creation does not leave it without one for good.
COxaDeviceCom::COxaDeviceCom() : link_([](OxaDaq::COxaSession& s) { return s.GetDevice(); }) {}

// Picks the BSTR overload of Get, since a non-template function wins over an equally good
// template. The out value is set to null before the core is reached, so a failed call leaves null
// there. On success the caller owns the new string and releases it with SysFreeString.
HRESULT COxaDeviceCom::GetDeviceName(BSTR* name) { return link_.Get(name, &COxaDevice::GetDeviceName); }
HRESULT COxaDeviceCom::GetSerialNumber(BSTR* serialnumber) { return link_.Get(serialnumber, &COxaDevice::GetSerialNumber); }
// Numbers go through the template overload. A null pointer returns E_POINTER before the session is
// looked up, and the out value is written last, after the core getter has returned.
HRESULT COxaDeviceCom::GetIndex(int* index) { return link_.Get(index, &COxaDevice::GetIndex); }
// Calls are independent of one another: the session is locked anew for this one and let go at its
// end. A client that reads several counts can thus see the first succeed and the next fail if the
// session ends in between.
HRESULT COxaDeviceCom::GetNumberOfAIChannels(int* n) { return link_.Get(n, &COxaDevice::GetNumberOfAIChannels); }
HRESULT COxaDeviceCom::GetNumberOfAOChannels(int* n) { return link_.Get(n, &COxaDevice::GetNumberOfAOChannels); }
HRESULT COxaDeviceCom::GetNumberOfDIChannels(int* n) { return link_.Get(n, &COxaDevice::GetNumberOfDIChannels); }
HRESULT COxaDeviceCom::GetNumberOfDOChannels(int* n) { return link_.Get(n, &COxaDevice::GetNumberOfDOChannels); }
HRESULT COxaDeviceCom::GetNumberOfCIChannels(int* n) { return link_.Get(n, &COxaDevice::GetNumberOfCIChannels); }
HRESULT COxaDeviceCom::GetNumberOfCOChannels(int* n) { return link_.Get(n, &COxaDevice::GetNumberOfCOChannels); }
// With a live session that has no device, the link's stored pointer is null, the constructor's
// lambda asks the session and gets null too, and the call fails with OXADAQ_ERR_DEVICE_NOT_FOUND,
// leaving rate as it was. Once the session has a device, the same call reaches it without a new
// Bind.
HRESULT COxaDeviceCom::GetMaxAIRate(int* rate) { return link_.Get(rate, &COxaDevice::GetMaxAIRate); }
HRESULT COxaDeviceCom::GetMaxAORate(int* rate) { return link_.Get(rate, &COxaDevice::GetMaxAORate); }
HRESULT COxaDeviceCom::GetMaxDIRate(int* rate) { return link_.Get(rate, &COxaDevice::GetMaxDIRate); }
HRESULT COxaDeviceCom::GetMaxDORate(int* rate) { return link_.Get(rate, &COxaDevice::GetMaxDORate); }
HRESULT COxaDeviceCom::GetMaxCIRate(int* rate) { return link_.Get(rate, &COxaDevice::GetMaxCIRate); }
HRESULT COxaDeviceCom::GetMaxCORate(int* rate) { return link_.Get(rate, &COxaDevice::GetMaxCORate); }
HRESULT COxaDeviceCom::GetAIResolution(int* bits) { return link_.Get(bits, &COxaDevice::GetAIResolution); }
HRESULT COxaDeviceCom::GetAOResolution(int* bits) { return link_.Get(bits, &COxaDevice::GetAOResolution); }
HRESULT COxaDeviceCom::GetDIResolution(int* bits) { return link_.Get(bits, &COxaDevice::GetDIResolution); }
HRESULT COxaDeviceCom::GetDOResolution(int* bits) { return link_.Get(bits, &COxaDevice::GetDOResolution); }
HRESULT COxaDeviceCom::GetCIResolution(int* bits) { return link_.Get(bits, &COxaDevice::GetCIResolution); }
HRESULT COxaDeviceCom::GetCOResolution(int* bits) { return link_.Get(bits, &COxaDevice::GetCOResolution); }
// The sizes use LONG where the other numbers use int. These are distinct C++ types even at equal
// width, so the signature must keep LONG to override the interface method; Get deduces it and
// casts the core's result to it.
HRESULT COxaDeviceCom::GetAIDataSize(LONG* bytes) { return link_.Get(bytes, &COxaDevice::GetAIDataSize); }
HRESULT COxaDeviceCom::GetAODataSize(LONG* bytes) { return link_.Get(bytes, &COxaDevice::GetAODataSize); }
HRESULT COxaDeviceCom::GetDIDataSize(LONG* bytes) { return link_.Get(bytes, &COxaDevice::GetDIDataSize); }
HRESULT COxaDeviceCom::GetDODataSize(LONG* bytes) { return link_.Get(bytes, &COxaDevice::GetDODataSize); }
HRESULT COxaDeviceCom::GetCIDataSize(LONG* bytes) { return link_.Get(bytes, &COxaDevice::GetCIDataSize); }
HRESULT COxaDeviceCom::GetCODataSize(LONG* bytes) { return link_.Get(bytes, &COxaDevice::GetCODataSize); }
// A Boolean true arrives as 1, not as the -1 of VARIANT_TRUE, so clients should test for non-zero.
HRESULT COxaDeviceCom::IsAISimultaneous(int* yes) { return link_.Get(yes, &COxaDevice::IsAISimultaneous); }
HRESULT COxaDeviceCom::IsAOSimultaneous(int* yes) { return link_.Get(yes, &COxaDevice::IsAOSimultaneous); }

// Unlike the device, the timing link has no fallback: it works on the object given to Bind or
// fails.
HRESULT COxaTimingCom::GetMode(_tOxaTimingMode* mode) { return link_.Get(mode, &COxaTiming::GetMode); }
// Put deduces the core's parameter type from the setter and casts the client's value to it, so the
// interface's enumeration and the core's must agree number by number.
HRESULT COxaTimingCom::SetMode(_tOxaTimingMode mode) { return link_.Put(&COxaTiming::SetMode, mode); }
HRESULT COxaTimingCom::GetConvertClockSource(_tOxaTimingClockSource* src) { return link_.Get(src, &COxaTiming::GetConvertClockSource); }
HRESULT COxaTimingCom::SetConvertClockSource(_tOxaTimingClockSource src) { return link_.Put(&COxaTiming::SetConvertClockSource, src); }
HRESULT COxaTimingCom::GetScanClockSource(_tOxaTimingClockSource* src) { return link_.Get(src, &COxaTiming::GetScanClockSource); }
HRESULT COxaTimingCom::SetScanClockSource(_tOxaTimingClockSource src) { return link_.Put(&COxaTiming::SetScanClockSource, src); }
HRESULT COxaTimingCom::GetConvertRate(double* rate) { return link_.Get(rate, &COxaTiming::GetConvertRate); }
HRESULT COxaTimingCom::SetConvertRate(double rate) { return link_.Put(&COxaTiming::SetConvertRate, rate); }
// Reads the core's current value, not a copy of the last one set through COM, so a change made
// directly on the core object shows up here.
HRESULT COxaTimingCom::GetScanRate(double* rate) { return link_.Get(rate, &COxaTiming::GetScanRate); }
HRESULT COxaTimingCom::SetScanRate(double rate) { return link_.Put(&COxaTiming::SetScanRate, rate); }
HRESULT COxaTimingCom::GetConvertEdge(_tOxaDigitalEdge* edge) { return link_.Get(edge, &COxaTiming::GetConvertEdge); }
HRESULT COxaTimingCom::SetConvertEdge(_tOxaDigitalEdge edge) { return link_.Put(&COxaTiming::SetConvertEdge, edge); }
HRESULT COxaTimingCom::GetScanEdge(_tOxaDigitalEdge* edge) { return link_.Get(edge, &COxaTiming::GetScanEdge); }
HRESULT COxaTimingCom::SetScanEdge(_tOxaDigitalEdge edge) { return link_.Put(&COxaTiming::SetScanEdge, edge); }
HRESULT COxaTimingCom::GetDuration(_tOxaTimingDuration* duration) { return link_.Get(duration, &COxaTiming::GetDuration); }
HRESULT COxaTimingCom::SetDuration(_tOxaTimingDuration duration) { return link_.Put(&COxaTiming::SetDuration, duration); }
HRESULT COxaTimingCom::GetTimeout(int* timeout) { return link_.Get(timeout, &COxaTiming::GetTimeout); }
// The number is handed on without any unit conversion, so client and core must mean the same unit.
HRESULT COxaTimingCom::SetTimeout(int timeout) { return link_.Put(&COxaTiming::SetTimeout, timeout); }

// Whether this is the start or the stop trigger depends solely on the core object given to Bind.
HRESULT COxaTriggerCom::GetTriggerSource(_tOxaTriggerSource* src) { return link_.Get(src, &COxaTrigger::GetTriggerSource); }
HRESULT COxaTriggerCom::SetTriggerSource(_tOxaTriggerSource src) { return link_.Put(&COxaTrigger::SetTriggerSource, src); }
HRESULT COxaTriggerCom::GetTriggerEdge(_tOxaDigitalEdge* edge) { return link_.Get(edge, &COxaTrigger::GetTriggerEdge); }
HRESULT COxaTriggerCom::SetTriggerEdge(_tOxaDigitalEdge edge) { return link_.Put(&COxaTrigger::SetTriggerEdge, edge); }

}  // namespace oxadaqax
