// What the layout plug-in reports of the shared records, as its own compiled view sees them.
#pragma once

#include <cstdint>

#include <oxadaq/OxaSessionImpl.h>

struct ObjectsSessionProbe {
  int32_t stream[11];  // the stream record's integers, in member order
  const void* streamDriverSession;
  size_t channelCount;
  int32_t firstChannelIndex;
  const void* device;
  const void* driverSession;
  const void* driver;
  int32_t kind;
  double scanRate;
  int32_t stopTriggerSource;
  ptrdiff_t offsets[9];  // channels, timing, start, stop, stream, device, driver session, driver, kind
};

struct ObjectsDeviceProbe {
  int32_t index;
  int32_t perKind[3][OxaDaq::OxaSubsystemKindCount];  // channels, rates, resolutions
  int32_t fifoSizes[2];
  size_t rangeCount;
  double lastRangeMaximum;
  size_t gainCount;
  bool aiSimultaneous;
  bool aoSimultaneous;
  char deviceName[32];
};

// The type information the plug-in uses for the interfaces, to find the library it comes from.
enum { ObjectsTypeInfoCount = 7 };

extern "C" {
typedef void (*ObjectsProbeSessionFunction)(OxaDaq::COxaSessionImpl*, ObjectsSessionProbe*);
typedef void (*ObjectsProbeDeviceFunction)(const OxaDaq::COxaDevice*, ObjectsDeviceProbe*);
typedef void (*ObjectsProbeTypeInfoFunction)(const void** typeInfos);
}
