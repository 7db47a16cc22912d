// Flat getters and setters of channel, data stream, timing and trigger properties. Each forwards
// to the property of the same name; the objects store what they are given.
#include <oxadaq/OxaChannels.h>
#include <oxadaq/OxaDataStream.h>
#include <oxadaq/OxaTiming.h>

#include "OxaFlatShell.h"

using namespace OxaDaq;

extern "C" {

// ---- channels

int32_t OxaDaqGetChannelResourceName(OxaDaqHandle channel, char* buffer, uint32_t* length) {
  // With a NULL buffer the call only stores the text's size in *length, so a caller can ask first
  // and allocate afterwards. Otherwise *length gives the room on entry and the bytes copied on
  // return. For an 8-byte name, room for 5 yields the first 5 bytes and a length of 5, still with
  // OXADAQ_SUCCESS; room for 16 yields the 8 bytes, 8 zero bytes and a length of 8. No terminator
  // is counted, and none is written when the text fills the buffer.
  return Flat::GetText<COxaChannel>(channel, buffer, length, [](COxaChannel& c) { return c.GetResourceName(); });
}

// A dead handle is reported before a NULL name: with both wrong, the result is
// OXADAQ_ERR_INVALID_SESSION. An empty name passes both tests and reaches the channel as an empty
// string.
int32_t OxaDaqSetChannelResourceName(OxaDaqHandle channel, const char* name) {
  // SetText builds the std::string inside Guard, so running out of memory for the copy comes back
  // as OXADAQ_ERR_OUT_OF_MEMORY. The caller's own buffer is free for reuse once the call returns,
  // because the channel is handed the copy.
  return Flat::SetText<COxaChannel>(channel, name, [](COxaChannel& c, std::string text) { c.SetResourceName(std::move(text)); });
}

// The handle may name a COxaChannel or an object of a class derived from it, which Live finds by
// dynamic_cast. A live object of any other class gets OXADAQ_ERR_INVALID_SESSION, the same code as
// a freed handle.
int32_t OxaDaqGetChannelAliasName(OxaDaqHandle channel, char* buffer, uint32_t* length) {
  // *length is overwritten on each successful call, so a caller that reuses the variable must set
  // the room again: after a 3-byte text it holds 3, and a longer text would then be cut to 3
  // bytes.
  return Flat::GetText<COxaChannel>(channel, buffer, length, [](COxaChannel& c) { return c.GetAliasName(); });
}

int32_t OxaDaqSetChannelAliasName(OxaDaqHandle channel, const char* name) {
  return Flat::SetText<COxaChannel>(channel, name, [](COxaChannel& c, std::string text) { c.SetAliasName(std::move(text)); });
}

// Each OXADAQ_FLAT_PROPERTY defines two C functions, so the two function names in it are symbols
// that callers link to. The first type crosses the C interface, the last is what the class setter
// takes; where that is an enumeration, the int32_t is cast with no range test here.
// OxaDaqSetChannelIndex(h, 3) becomes SetIndex(3) on the live channel behind h. The macros expand
// to whole function bodies and so need no semicolon.
OXADAQ_FLAT_PROPERTY(COxaChannel, OxaDaqGetChannelIndex, OxaDaqSetChannelIndex, int32_t, GetIndex, SetIndex, int32_t)

OXADAQ_FLAT_PROPERTY(COxaAIChannel, OxaDaqGetAIChannelMinimum, OxaDaqSetAIChannelMinimum, double, GetMinimum,
                     SetMinimum, double)
OXADAQ_FLAT_PROPERTY(COxaAIChannel, OxaDaqGetAIChannelMaximum, OxaDaqSetAIChannelMaximum, double, GetMaximum,
                     SetMaximum, double)
OXADAQ_FLAT_PROPERTY(COxaAIChannel, OxaDaqGetAIChannelInputMode, OxaDaqSetAIChanelInputMode, int32_t, GetInputMode,
                     SetInputMode, _tOxaAIChannelInputMode)

OXADAQ_FLAT_PROPERTY(COxaDIChannel, OxaDaqGetDIChannelEdgeMask, OxaDaqSetDIChannelEdgeMask, uint32_t, GetEdgeMask,
                     SetEdgeMask, uint32_t)

OXADAQ_FLAT_PROPERTY(COxaCIChannel, OxaDaqGetCIChannelCounterSource, OxaDaqSetCIChannelCounterSource, int32_t,
                     GetCounterSource, SetCounterSource, _tOxaCounterSource)
OXADAQ_FLAT_PROPERTY(COxaCIChannel, OxaDaqGetCIChannelCounterMode, OxaDaqSetCIChannelCounterMode, int32_t,
                     GetCounterMode, SetCounterMode, _tOxaCounterMode)
OXADAQ_FLAT_PROPERTY(COxaCIChannel, OxaDaqGetCIChannelCounterGate, OxaDaqSetCIChannelCounterGate, int32_t,
                     GetCounterGate, SetCounterGate, _tOxaCounterGate)
OXADAQ_FLAT_PROPERTY(COxaCIChannel, OxaDaqGetCIChannelInverted, OxaDaqSetCIChannelInverted, int32_t, GetInverted,
                     SetInverted, int32_t)

OXADAQ_FLAT_PROPERTY(COxaCOChannel, OxaDaqGetCOChannelCounterSource, OxaDaqSetCOChannelCounterSource, int32_t,
                     GetCounterSource, SetCounterSource, _tOxaCounterSource)
OXADAQ_FLAT_PROPERTY(COxaCOChannel, OxaDaqGetCOChannelCounterMode, OxaDaqSetCOChannelCounterMode, int32_t,
                     GetCounterMode, SetCounterMode, _tOxaCounterMode)
OXADAQ_FLAT_PROPERTY(COxaCOChannel, OxaDaqGetCOChannelCounterGate, OxaDaqSetCOChannelCounterGate, int32_t,
                     GetCounterGate, SetCounterGate, _tOxaCounterGate)
OXADAQ_FLAT_PROPERTY(COxaCOChannel, OxaDaqGetCOChannelInverted, OxaDaqSetCOChannelInverted, int32_t, GetInverted,
                     SetInverted, int32_t)
OXADAQ_FLAT_PROPERTY(COxaCOChannel, OxaDaqGetCOChannelTick1, OxaDaqSetCOChannelTick1, int32_t, GetTick1, SetTick1,
                     int32_t)
OXADAQ_FLAT_PROPERTY(COxaCOChannel, OxaDaqGetCOChannelTick2, OxaDaqSetCOChannelTick2, int32_t, GetTick2, SetTick2,
                     int32_t)

// ---- data stream

OXADAQ_FLAT_PROPERTY(COxaDataStream, OxaDaqGetDataStreamNumberOfScans, OxaDaqSetDataStreamNumberOfScans, int32_t,
                     GetNumberOfScans, SetNumberOfScans, int32_t)
OXADAQ_FLAT_PROPERTY(COxaDataStream, OxaDaqGetDataStreamScanSize, OxaDaqSetDataStreamScanSize, int32_t, GetScanSize,
                     SetScanSize, int32_t)
OXADAQ_FLAT_GETTER(COxaDataStream, OxaDaqGetDataStreamSampleSize, int32_t, GetSampleSize)
OXADAQ_FLAT_PROPERTY(COxaDataStream, OxaDaqGetDataStreamNumberOfFrames, OxaDaqSetDataStreamNumberOfFrames, int32_t,
                     GetNumberOfFrames, SetNumberOfFrames, int32_t)
OXADAQ_FLAT_PROPERTY(COxaDataStream, OxaDaqGetDataStreamRegenerate, OxaDaqSetDataStreamRegenerate, int32_t,
                     GetRegenerate, SetRegenerate, int32_t)
OXADAQ_FLAT_PROPERTY(COxaDataStream, OxaDaqGetDataStreamOverUnderRun, OxaDaqSetDataStreamOverUnderRun, int32_t,
                     GetOverUnderRun, SetOverUnderRun, int32_t)
OXADAQ_FLAT_GETTER(COxaDataStream, OxaDaqGetDataStreamCurrentScan, int32_t, GetCurrentScan)
OXADAQ_FLAT_GETTER(COxaDataStream, OxaDaqGetDataStreamAvailableScans, int32_t, GetAvailableScans)
OXADAQ_FLAT_GETTER(COxaDataStream, OxaDaqGetDataStreamTotalScans, int32_t, GetTotalScans)
OXADAQ_FLAT_SETTER(COxaDataStream, OxaDaqSetDataStreamOffset, int32_t, SetOffset, int32_t)
OXADAQ_FLAT_PROPERTY(COxaDataStream, OxaDaqGetDataStreamRelativeTo, OxaDaqSetDataStreamRelativeTo, int32_t,
                     GetRelativeTo, SetRelativeTo, int32_t)

// ---- timing

OXADAQ_FLAT_PROPERTY(COxaTiming, OxaDaqGetTimingMode, OxaDaqSetTimingMode, int32_t, GetMode, SetMode, _tOxaTimingMode)
OXADAQ_FLAT_PROPERTY(COxaTiming, OxaDaqGetTimingConvertClockSource, OxaDaqSetTimingConvertClockSource, int32_t,
                     GetConvertClockSource, SetConvertClockSource, _tOxaTimingClockSource)
OXADAQ_FLAT_PROPERTY(COxaTiming, OxaDaqGetTimingScanClockSource, OxaDaqSetTimingScanClockSource, int32_t,
                     GetScanClockSource, SetScanClockSource, _tOxaTimingClockSource)
OXADAQ_FLAT_PROPERTY(COxaTiming, OxaDaqGetTimingConvertRate, OxaDaqSetTimingConvertRate, double, GetConvertRate,
                     SetConvertRate, double)
OXADAQ_FLAT_PROPERTY(COxaTiming, OxaDaqGetTimingScanRate, OxaDaqSetTimingScanRate, double, GetScanRate, SetScanRate,
                     double)
OXADAQ_FLAT_PROPERTY(COxaTiming, OxaDaqGetTimingConvertEdge, OxaDaqSetTimingConvertEdge, int32_t, GetConvertEdge,
                     SetConvertEdge, _tOxaDigitalEdge)
OXADAQ_FLAT_PROPERTY(COxaTiming, OxaDaqGetTimingScanEdge, OxaDaqSetTimingScanEdge, int32_t, GetScanEdge, SetScanEdge,
                     _tOxaDigitalEdge)
OXADAQ_FLAT_PROPERTY(COxaTiming, OxaDaqGetTimingDuration, OxaDaqSettimingDuration, int32_t, GetDuration, SetDuration,
                     _tOxaTimingDuration)
OXADAQ_FLAT_PROPERTY(COxaTiming, OxaDaqGetTimingTimeout, OxaDaqSetTimingTimeout, int32_t, GetTimeout, SetTimeout,
                     int32_t)

// ---- triggers

OXADAQ_FLAT_PROPERTY(COxaTrigger, OxaDaqGetTriggerSource, OxaDaqSetTriggerSource, int32_t, GetTriggerSource,
                     SetTriggerSource, _tOxaTriggerSource)
OXADAQ_FLAT_PROPERTY(COxaTrigger, OxaDaqGetTriggerEdge, OxaDaqSetTriggerEdge, int32_t, GetTriggerEdge, SetTriggerEdge,
                     _tOxaDigitalEdge)

}  // extern "C"
