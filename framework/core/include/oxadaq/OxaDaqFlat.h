/* The framework core's flat function interface, for callers that cannot use its classes (C
 * programs, LabVIEW diagrams, the DASYLab module driver). Plain C.
 *
 * Results: 0 for success, else the failure's _oxaError code (OxaError.h), passed on unchanged
 * from plug-ins. A handle that is not a live framework object of the class a function needs, or
 * NULL, gives OXADAQ_ERR_INVALID_SESSION (0x8029000B) and nothing is written. A NULL output
 * pointer or input text gives OXADAQ_ERR_INVALID_PARAMETER (0x80290004) unless the function says
 * it may be NULL; nothing is written then either.
 *
 * Enumerated values pass as 32-bit integers with the values of OxaDaqValues.h, which also names the
 * result codes.
 *
 * Text out by length (channel and device names): `length` holds the room of `buffer` on entry.
 * A NULL buffer stores the text's length (without terminator) in `length`. Otherwise at most
 * `length` characters are copied, the rest of the room is zero-filled (so a text shorter than
 * the room ends with a zero; one that fills it has none), and `length` becomes the number copied.
 */
#ifndef OXADAQ_OXADAQFLAT_H
#define OXADAQ_OXADAQFLAT_H

#include <stdint.h>

#include <oxadaq/OxaDaqExport.h>
#include <oxadaq/OxaDaqValues.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The address of a framework object: a session, device, timing, trigger, data stream or channel. */
typedef void* OxaDaqHandle;

/* Room that OxaDaqEnumDriver's name buffer needs: the longest driver name the core loads,
 * "://" and the terminator. */
#define OXADAQ_DRIVER_PREFIX_ROOM 64

/* ---- sessions: the caller owns a session until OxaDaqCloseSession. Under LabVIEW a session left
 * open is closed when the calling diagram is reset. */
OXADAQ_API int32_t OxaDaqCreateSession(OxaDaqHandle* session);
OXADAQ_API int32_t OxaDaqCloseSession(OxaDaqHandle session);
/* Channel creation binds the session to the resource's driver, device and subsystem; the new
 * channels are reached through OxaDaqGetChannelHandle. */
OXADAQ_API int32_t OxaDaqCreateAIChannel(OxaDaqHandle session, const char* resource, double minimum, double maximum,
                                         int32_t inputMode);
OXADAQ_API int32_t OxaDaqCreateAOChannel(OxaDaqHandle session, const char* resource);
OXADAQ_API int32_t OxaDaqCreateDIChannel(OxaDaqHandle session, const char* resource);
OXADAQ_API int32_t OxaDaqCreateDOChannel(OxaDaqHandle session, const char* resource);
OXADAQ_API int32_t OxaDaqCreateCIChannel(OxaDaqHandle session, const char* resource, int32_t counterSource,
                                         int32_t counterMode, int32_t counterGate, int32_t inverted);
OXADAQ_API int32_t OxaDaqCreateCOChannel(OxaDaqHandle session, const char* resource, int32_t counterSource,
                                         int32_t counterMode, int32_t counterGate, uint32_t tick1, uint32_t tick2,
                                         int32_t inverted);
/* The range is given in `temperatureScale`; the cold-junction channel text may be empty. */
OXADAQ_API int32_t OxaDaqCreateTCChannel(OxaDaqHandle session, const char* resource, double minimum, double maximum,
                                         int32_t thermocoupleType, int32_t temperatureScale, int32_t cjcType,
                                         double cjcConstant, const char* cjcChannel, int32_t inputMode);
OXADAQ_API int32_t OxaDaqConfigureTimingForSimpleIO(OxaDaqHandle session);
OXADAQ_API int32_t OxaDaqConfigureTimingForBufferedIO(OxaDaqHandle session, int32_t samplesPerChannel,
                                                      int32_t scanClockSource, double rate, int32_t edge,
                                                      int32_t duration);
OXADAQ_API int32_t OxaDaqConfigureTimingForEdgeDetection(OxaDaqHandle session, int32_t edge);
OXADAQ_API int32_t OxaDaqConfigureTimingForTimeSequencing(OxaDaqHandle session, int32_t count, int32_t duration);
OXADAQ_API int32_t OxaDaqConfigureStartDigitalTrigger(OxaDaqHandle session, int32_t source, int32_t edge);
OXADAQ_API int32_t OxaDaqConfigureStopDigitalTrigger(OxaDaqHandle session, int32_t source, int32_t edge);
OXADAQ_API int32_t OxaDaqStartSession(OxaDaqHandle session);
OXADAQ_API int32_t OxaDaqIsSessionRunning(OxaDaqHandle session, int32_t* running);
/* `done` becomes 1 once the session no longer runs, 0 when `timeout` ms pass first. */
OXADAQ_API int32_t OxaDaqWaitUntilSessionIsDone(OxaDaqHandle session, int32_t timeout, int32_t* done);
OXADAQ_API int32_t OxaDaqStopSession(OxaDaqHandle session);
OXADAQ_API int32_t OxaDaqCleanUpSession(OxaDaqHandle session);
/* `value` may be NULL only when `size` is 0 or less. */
OXADAQ_API int32_t OxaDaqSetSessionCustomProperty(OxaDaqHandle session, const char* name, int32_t size, void* value);
OXADAQ_API int32_t OxaDaqGetSessionCustomProperty(OxaDaqHandle session, const char* name, int32_t size, void* value);

/* ---- handles reached from a session; they stay the session's. A device handle is NULL until
 * the session is bound or a device is attached to it. */
OXADAQ_API int32_t OxaDaqGetDeviceHandle(OxaDaqHandle session, OxaDaqHandle* device);
OXADAQ_API int32_t OxaDaqGetTimingHandle(OxaDaqHandle session, OxaDaqHandle* timing);
OXADAQ_API int32_t OxaDaqGetDataStreamHandle(OxaDaqHandle session, OxaDaqHandle* stream);
OXADAQ_API int32_t OxaDaqGetStartTriggerHandle(OxaDaqHandle session, OxaDaqHandle* trigger);
OXADAQ_API int32_t OxaDaqGetStopTriggerHandle(OxaDaqHandle session, OxaDaqHandle* trigger);
OXADAQ_API int32_t OxaDaqGetNumberOfChannels(OxaDaqHandle session, int32_t* count);
/* NULL, with result 0, for an index outside 0 to count - 1. */
OXADAQ_API int32_t OxaDaqGetChannelHandle(OxaDaqHandle session, int32_t index, OxaDaqHandle* channel);

/* ---- synchronous transfers of `scans` scans through the session's data stream; `reserved` is
 * not read. */
OXADAQ_API int32_t OxaDaqReadRawData16(OxaDaqHandle session, int32_t reserved, int32_t scans, uint16_t* buffer);
OXADAQ_API int32_t OxaDaqReadRawData32(OxaDaqHandle session, int32_t reserved, int32_t scans, uint32_t* buffer);
OXADAQ_API int32_t OxaDaqReadScaledData(OxaDaqHandle session, int32_t reserved, int32_t scans, double* buffer);
OXADAQ_API int32_t OxaDaqWriteRawData16(OxaDaqHandle session, int32_t reserved, int32_t scans, uint16_t* buffer);
OXADAQ_API int32_t OxaDaqWriteRawData32(OxaDaqHandle session, int32_t reserved, int32_t scans, uint32_t* buffer);
OXADAQ_API int32_t OxaDaqWriteScaledData(OxaDaqHandle session, int32_t reserved, int32_t scans, double* buffer);

/* ---- channel properties (channel handles; the AI, DI, CI and CO ones need that kind, and a
 * thermocouple channel is an AI channel) */
OXADAQ_API int32_t OxaDaqGetChannelResourceName(OxaDaqHandle channel, char* buffer, uint32_t* length);
OXADAQ_API int32_t OxaDaqSetChannelResourceName(OxaDaqHandle channel, const char* name);
OXADAQ_API int32_t OxaDaqGetChannelAliasName(OxaDaqHandle channel, char* buffer, uint32_t* length);
OXADAQ_API int32_t OxaDaqSetChannelAliasName(OxaDaqHandle channel, const char* name);
OXADAQ_API int32_t OxaDaqGetChannelIndex(OxaDaqHandle channel, int32_t* index);
OXADAQ_API int32_t OxaDaqSetChannelIndex(OxaDaqHandle channel, int32_t index);
OXADAQ_API int32_t OxaDaqGetAIChannelMinimum(OxaDaqHandle channel, double* minimum);
OXADAQ_API int32_t OxaDaqSetAIChannelMinimum(OxaDaqHandle channel, double minimum);
OXADAQ_API int32_t OxaDaqGetAIChannelMaximum(OxaDaqHandle channel, double* maximum);
OXADAQ_API int32_t OxaDaqSetAIChannelMaximum(OxaDaqHandle channel, double maximum);
OXADAQ_API int32_t OxaDaqGetAIChannelInputMode(OxaDaqHandle channel, int32_t* mode);
OXADAQ_API int32_t OxaDaqSetAIChanelInputMode(OxaDaqHandle channel, int32_t mode);
OXADAQ_API int32_t OxaDaqGetDIChannelEdgeMask(OxaDaqHandle channel, uint32_t* mask);
OXADAQ_API int32_t OxaDaqSetDIChannelEdgeMask(OxaDaqHandle channel, uint32_t mask);
OXADAQ_API int32_t OxaDaqGetCIChannelCounterSource(OxaDaqHandle channel, int32_t* source);
OXADAQ_API int32_t OxaDaqSetCIChannelCounterSource(OxaDaqHandle channel, int32_t source);
OXADAQ_API int32_t OxaDaqGetCIChannelCounterMode(OxaDaqHandle channel, int32_t* mode);
OXADAQ_API int32_t OxaDaqSetCIChannelCounterMode(OxaDaqHandle channel, int32_t mode);
OXADAQ_API int32_t OxaDaqGetCIChannelCounterGate(OxaDaqHandle channel, int32_t* gate);
OXADAQ_API int32_t OxaDaqSetCIChannelCounterGate(OxaDaqHandle channel, int32_t gate);
OXADAQ_API int32_t OxaDaqGetCIChannelInverted(OxaDaqHandle channel, int32_t* inverted);
OXADAQ_API int32_t OxaDaqSetCIChannelInverted(OxaDaqHandle channel, int32_t inverted);
OXADAQ_API int32_t OxaDaqGetCOChannelCounterSource(OxaDaqHandle channel, int32_t* source);
OXADAQ_API int32_t OxaDaqSetCOChannelCounterSource(OxaDaqHandle channel, int32_t source);
OXADAQ_API int32_t OxaDaqGetCOChannelCounterMode(OxaDaqHandle channel, int32_t* mode);
OXADAQ_API int32_t OxaDaqSetCOChannelCounterMode(OxaDaqHandle channel, int32_t mode);
OXADAQ_API int32_t OxaDaqGetCOChannelCounterGate(OxaDaqHandle channel, int32_t* gate);
OXADAQ_API int32_t OxaDaqSetCOChannelCounterGate(OxaDaqHandle channel, int32_t gate);
OXADAQ_API int32_t OxaDaqGetCOChannelInverted(OxaDaqHandle channel, int32_t* inverted);
OXADAQ_API int32_t OxaDaqSetCOChannelInverted(OxaDaqHandle channel, int32_t inverted);
OXADAQ_API int32_t OxaDaqGetCOChannelTick1(OxaDaqHandle channel, int32_t* ticks);
OXADAQ_API int32_t OxaDaqSetCOChannelTick1(OxaDaqHandle channel, int32_t ticks);
OXADAQ_API int32_t OxaDaqGetCOChannelTick2(OxaDaqHandle channel, int32_t* ticks);
OXADAQ_API int32_t OxaDaqSetCOChannelTick2(OxaDaqHandle channel, int32_t ticks);

/* ---- data stream properties (stream handles) */
OXADAQ_API int32_t OxaDaqGetDataStreamNumberOfScans(OxaDaqHandle stream, int32_t* scans);
OXADAQ_API int32_t OxaDaqSetDataStreamNumberOfScans(OxaDaqHandle stream, int32_t scans);
OXADAQ_API int32_t OxaDaqGetDataStreamScanSize(OxaDaqHandle stream, int32_t* samples);
OXADAQ_API int32_t OxaDaqSetDataStreamScanSize(OxaDaqHandle stream, int32_t samples);
OXADAQ_API int32_t OxaDaqGetDataStreamSampleSize(OxaDaqHandle stream, int32_t* bytes);
OXADAQ_API int32_t OxaDaqGetDataStreamNumberOfFrames(OxaDaqHandle stream, int32_t* frames);
OXADAQ_API int32_t OxaDaqSetDataStreamNumberOfFrames(OxaDaqHandle stream, int32_t frames);
OXADAQ_API int32_t OxaDaqGetDataStreamRegenerate(OxaDaqHandle stream, int32_t* regenerate);
OXADAQ_API int32_t OxaDaqSetDataStreamRegenerate(OxaDaqHandle stream, int32_t regenerate);
OXADAQ_API int32_t OxaDaqGetDataStreamOverUnderRun(OxaDaqHandle stream, int32_t* overUnderRun);
OXADAQ_API int32_t OxaDaqSetDataStreamOverUnderRun(OxaDaqHandle stream, int32_t overUnderRun);
OXADAQ_API int32_t OxaDaqGetDataStreamCurrentScan(OxaDaqHandle stream, int32_t* scan);
OXADAQ_API int32_t OxaDaqGetDataStreamAvailableScans(OxaDaqHandle stream, int32_t* scans);
OXADAQ_API int32_t OxaDaqGetDataStreamTotalScans(OxaDaqHandle stream, int32_t* scans);
OXADAQ_API int32_t OxaDaqSetDataStreamOffset(OxaDaqHandle stream, int32_t offset);
OXADAQ_API int32_t OxaDaqGetDataStreamRelativeTo(OxaDaqHandle stream, int32_t* relativeTo);
OXADAQ_API int32_t OxaDaqSetDataStreamRelativeTo(OxaDaqHandle stream, int32_t relativeTo);

/* ---- timing properties (timing handles) */
OXADAQ_API int32_t OxaDaqGetTimingMode(OxaDaqHandle timing, int32_t* mode);
OXADAQ_API int32_t OxaDaqSetTimingMode(OxaDaqHandle timing, int32_t mode);
OXADAQ_API int32_t OxaDaqGetTimingConvertClockSource(OxaDaqHandle timing, int32_t* source);
OXADAQ_API int32_t OxaDaqSetTimingConvertClockSource(OxaDaqHandle timing, int32_t source);
OXADAQ_API int32_t OxaDaqGetTimingScanClockSource(OxaDaqHandle timing, int32_t* source);
OXADAQ_API int32_t OxaDaqSetTimingScanClockSource(OxaDaqHandle timing, int32_t source);
OXADAQ_API int32_t OxaDaqGetTimingConvertRate(OxaDaqHandle timing, double* rate);
OXADAQ_API int32_t OxaDaqSetTimingConvertRate(OxaDaqHandle timing, double rate);
OXADAQ_API int32_t OxaDaqGetTimingScanRate(OxaDaqHandle timing, double* rate);
OXADAQ_API int32_t OxaDaqSetTimingScanRate(OxaDaqHandle timing, double rate);
OXADAQ_API int32_t OxaDaqGetTimingConvertEdge(OxaDaqHandle timing, int32_t* edge);
OXADAQ_API int32_t OxaDaqSetTimingConvertEdge(OxaDaqHandle timing, int32_t edge);
OXADAQ_API int32_t OxaDaqGetTimingScanEdge(OxaDaqHandle timing, int32_t* edge);
OXADAQ_API int32_t OxaDaqSetTimingScanEdge(OxaDaqHandle timing, int32_t edge);
OXADAQ_API int32_t OxaDaqGetTimingDuration(OxaDaqHandle timing, int32_t* duration);
OXADAQ_API int32_t OxaDaqSettimingDuration(OxaDaqHandle timing, int32_t duration);
OXADAQ_API int32_t OxaDaqGetTimingTimeout(OxaDaqHandle timing, int32_t* milliseconds);
OXADAQ_API int32_t OxaDaqSetTimingTimeout(OxaDaqHandle timing, int32_t milliseconds);

/* ---- trigger properties (start or stop trigger handles) */
OXADAQ_API int32_t OxaDaqGetTriggerSource(OxaDaqHandle trigger, int32_t* source);
OXADAQ_API int32_t OxaDaqSetTriggerSource(OxaDaqHandle trigger, int32_t source);
OXADAQ_API int32_t OxaDaqGetTriggerEdge(OxaDaqHandle trigger, int32_t* edge);
OXADAQ_API int32_t OxaDaqSetTriggerEdge(OxaDaqHandle trigger, int32_t edge);

/* ---- device properties, read only (device handles; devices stay their driver's) */
OXADAQ_API int32_t OxaDaqGetDeviceName(OxaDaqHandle device, char* buffer, uint32_t* length);
OXADAQ_API int32_t OxaDaqGetDeviceSerialNumber(OxaDaqHandle device, char* buffer, uint32_t* length);
OXADAQ_API int32_t OxaDaqGetDeviceIndex(OxaDaqHandle device, int32_t* index);
OXADAQ_API int32_t OxaDaqGetDeviceNumberOfAIChannels(OxaDaqHandle device, int32_t* count);
OXADAQ_API int32_t OxaDaqGetDeviceNumberOfAOChannels(OxaDaqHandle device, int32_t* count);
OXADAQ_API int32_t OxaDaqGetDeviceNumberOfDIChannels(OxaDaqHandle device, int32_t* count);
OXADAQ_API int32_t OxaDaqGetDeviceNumberOfDOChannels(OxaDaqHandle device, int32_t* count);
OXADAQ_API int32_t OxaDaqGetDeviceNumberOfCIChannels(OxaDaqHandle device, int32_t* count);
OXADAQ_API int32_t OxaDaqGetDeviceNumberOfCOChannels(OxaDaqHandle device, int32_t* count);
OXADAQ_API int32_t OxaDaqGetDeviceMaxAIRate(OxaDaqHandle device, int32_t* rate);
OXADAQ_API int32_t OxaDaqGetDeviceMaxAORate(OxaDaqHandle device, int32_t* rate);
OXADAQ_API int32_t OxaDaqGetDeviceMaxDIRate(OxaDaqHandle device, int32_t* rate);
OXADAQ_API int32_t OxaDaqGetDeviceMaxDORate(OxaDaqHandle device, int32_t* rate);
OXADAQ_API int32_t OxaDaqGetDeviceMaxCIRate(OxaDaqHandle device, int32_t* rate);
OXADAQ_API int32_t OxaDaqGetDeviceMaxCORate(OxaDaqHandle device, int32_t* rate);
OXADAQ_API int32_t OxaDaqGetDeviceAIResolution(OxaDaqHandle device, int32_t* bits);
OXADAQ_API int32_t OxaDaqGetDeviceAOResolution(OxaDaqHandle device, int32_t* bits);
OXADAQ_API int32_t OxaDaqGetDeviceDIResolution(OxaDaqHandle device, int32_t* bits);
OXADAQ_API int32_t OxaDaqGetDeviceDOResolution(OxaDaqHandle device, int32_t* bits);
OXADAQ_API int32_t OxaDaqGetDeviceCIResolution(OxaDaqHandle device, int32_t* bits);
OXADAQ_API int32_t OxaDaqGetDeviceCOResolution(OxaDaqHandle device, int32_t* bits);

/* ---- library level */
/* The message of a code ("Unknown Error" for one the table lacks); constant, never freed. */
OXADAQ_API const char* OxaDaqTranslateError(int32_t code);
/* The index-th loaded driver's resource prefix, "simu://" say, terminated, into `name` (room:
 * OXADAQ_DRIVER_PREFIX_ROOM); OXADAQ_ERR_NO_MORE_DATA past the last driver. */
OXADAQ_API int32_t OxaDaqEnumDriver(int32_t index, char* name);
/* The device a device resource ("simu://dev0") names; OXADAQ_ERR_NO_MORE_DATA when its driver
 * has no such device. */
OXADAQ_API int32_t OxaDaqEnumDevice(const char* resource, OxaDaqHandle* device);
/* Only tests the handle: devices are never freed by their users. */
OXADAQ_API int32_t OxaDaqCloseDevice(OxaDaqHandle device);
/* The version text, cut to size - 1 characters and always terminated; nothing for a size below 1. */
OXADAQ_API int32_t OxaDaqGetVersion(char* buffer, int32_t size);
/* Splits a channel or device resource. Every output may be NULL. `driver` and `host` need room
 * for the resource's length plus one, and `host` at least 16 bytes. `count` holds the room of
 * `channels` on entry and the length of the resource's channel list on return. */
OXADAQ_API int32_t OxaDaqParseResource(const char* resource, char* driver, char* host, int32_t* device,
                                       int32_t* subsystem, int32_t* channels, int32_t* count);

/* ---- attributes by number, for LabVIEW diagrams: OxaDaqAttributes.h */
OXADAQ_API int32_t OxaDaqGetAttribute(OxaDaqHandle handle, int32_t attribute, void* value);
OXADAQ_API int32_t OxaDaqSetAttribute(OxaDaqHandle handle, int32_t attribute, void* value);
OXADAQ_API int32_t OxaDaqEnumDeviceFromSession(OxaDaqHandle session, const char* deviceResource);

/* ---- temperature conversion: OxaTemperature.h */
OXADAQ_API int OxaDaqConvertTempScale(int fromScale, double value, int toScale, double* result);
OXADAQ_API int OxaDaqVoltsToTemp(int tcType, double volts, double* temperature);
OXADAQ_API int OxaDaqTempToVolts(int tcType, double temperature, double* volts);
OXADAQ_API int OxaDaqConvertMultipleVoltsToThermocoupleTemp(int tcType, int scale, double cjcTemperature, int count,
                                                            const double* volts, double* temperatures);
OXADAQ_API int OxaDaqConvertVoltToThermocoupleTemp(int tcType, int scale, double cjcTemperature, double volts,
                                                   double* temperature);

#ifdef __cplusplus
}
#endif

#endif
