/* The enumerations of the framework, in one header that C and C++ share: the values that the flat
 * function interface (OxaDaqFlat.h) passes as 32-bit integers, and its result codes. C++ finds
 * them in namespace OxaDaq (through OxaTiming.h, OxaChannels.h, OxaTemperature.h and OxaError.h
 * as well), C at file scope. */
#ifndef OXADAQ_OXADAQVALUES_H
#define OXADAQ_OXADAQVALUES_H

#include <stdint.h>

#ifdef __cplusplus
/* A fixed underlying type keeps each enumeration at 32 bits in C++ and makes every int32_t a valid
   value of it, so a code outside the list can be converted without undefined behaviour. The C
   branch leaves this empty, because C before C23 has no such syntax. */
#define OXADAQ_ENUM_I32 : int32_t
/* The cast is needed because 0x80290001u does not fit int32_t, and C++ rejects a narrowing
   enumerator value under a fixed type. It keeps the bit pattern: 0x80290001 becomes -2144796671. */
#define OXADAQ_I32(value) static_cast<int32_t>(value)
namespace OxaDaq {
#else
#define OXADAQ_ENUM_I32
#define OXADAQ_I32(value) ((int32_t)(value))
#endif

/* These are unscoped enumerations without typedefs. C code has to write the enum keyword before
   the tag, while C++ converts a value to int32_t implicitly but needs a cast to come back. The
   enumerators land in the enclosing scope, so their long prefixes keep them apart. */
enum _tOxaTimingMode OXADAQ_ENUM_I32 {
  OxaTimingModeSimpleIO = 0,
  OxaTimingModeBufferedIO = 1,
  OxaTimingModeChangeDetection = 2,
  OxaTimingModeTimeSequencing = 3,
};

enum _tOxaTimingClockSource OXADAQ_ENUM_I32 {
  OxaTimingClockSourceInternal = 0,
  OxaTimingClockSourceExternal = 1,
  OxaTimingClockSourceContinuous = 2,
  OxaTimingClockSourceSoftware = 3,
  OxaTimingClockSourceSlave = 4,
};

enum _tOxaDigitalEdge OXADAQ_ENUM_I32 {
  OxaDigitalEdgeRising = 0,
  OxaDigitalEdgeFalling = 1,
  OxaDigitalEdgeBoth = 2,
};

/* Zero means continuous here, so a zero-initialised duration does not select a single shot. */
enum _tOxaTimingDuration OXADAQ_ENUM_I32 {
  OxaTimingDurationContinuous = 0,
  OxaTimingDurationSingleShot = 1,
};

enum _tOxaTriggerSource OXADAQ_ENUM_I32 {
  OxaTriggerSourceImmediate = 0,
  OxaTriggerSourceSoftware = 1,
  OxaTriggerSourceExternal = 2,
};

enum _tOxaAIChannelInputMode OXADAQ_ENUM_I32 {
  OxaAIChannelInputModeDifferential = 0,
  OxaAIChannelInputModeSingleEnded = 1,
};

enum _tOxaCounterSource OXADAQ_ENUM_I32 {
  OxaCounterSourceClock = 0,
  OxaCounterSourceClockDiv2 = 1,
  OxaCounterSourceInput = 2,
  OxaCounterSourceCounter0Out = 3,
  OxaCounterSourceCounter1Out = 4,
  OxaCounterSourceCounter2Out = 5,
};

/* One enumeration serves both counter directions: the flat interface takes a counterMode for CI
   and for CO channels. */
enum _tOxaCounterMode OXADAQ_ENUM_I32 {
  OxaCounterModeCountEvents = 0,
  OxaCounterModeMeasurePulseWidth = 1,
  OxaCounterModeMeasurePeriod = 2,
  OxaCounterModeGeneratePulse = 3,
  OxaCounterModeGeneratePulseTrain = 4,
};

enum _tOxaCounterGate OXADAQ_ENUM_I32 {
  OxaCounterGateInternal = 0,
  OxaCounterGateExternal = 1,
};

enum _tOxaColdJunctionCompensationType OXADAQ_ENUM_I32 {
  OxaCJCTypeBuiltIn = 0,
  OxaCJCTypeConstant = 1,
  OxaCJCTypeChannel = 2,
};

enum _tOxaTemperatureScale OXADAQ_ENUM_I32 {
  OxaTemperatureScaleCelsius = 0,
  OxaTemperatureScaleFahrenheit = 1,
  OxaTemperatureScaleKelvin = 2,
  OxaTemperatureScaleRankine = 3,
};

/* The numbers do not follow the alphabet: B is 6, after T, so a value cannot be computed from the
   type's letter. */
enum _tOxaThermocoupleType OXADAQ_ENUM_I32 {
  OxaThermocoupleTypeE = 0,
  OxaThermocoupleTypeJ = 1,
  OxaThermocoupleTypeK = 2,
  OxaThermocoupleTypeR = 3,
  OxaThermocoupleTypeS = 4,
  OxaThermocoupleTypeT = 5,
  OxaThermocoupleTypeB = 6,
  OxaThermocoupleTypeN = 7,
};

/* As int32_t the listed failures are all negative. Printed as signed decimals they look unlike the
   hexadecimal here, so compare against the names. */
enum _oxaError OXADAQ_ENUM_I32 {
  OXADAQ_SUCCESS = 0,
  OXADAQ_ERR_ATTRIBUTE_NOT_FOUND = OXADAQ_I32(0x80290001u),
  OXADAQ_ERR_ATTRIBUTE_TYPE = OXADAQ_I32(0x80290002u),
  OXADAQ_ERR_TIMEOUT = OXADAQ_I32(0x80290003u),
  OXADAQ_ERR_INVALID_PARAMETER = OXADAQ_I32(0x80290004u),
  OXADAQ_ERR_DEVICE_NOT_FOUND = OXADAQ_I32(0x80290005u),
  OXADAQ_ERR_CHANNEL_NOT_FOUND = OXADAQ_I32(0x80290006u),
  OXADAQ_ERR_OUT_OF_RANGE = OXADAQ_I32(0x80290007u),
  OXADAQ_ERR_NOT_CAPABLE = OXADAQ_I32(0x80290008u),
  OXADAQ_ERR_BAD_RESOURCE = OXADAQ_I32(0x80290009u),
  OXADAQ_ERR_DRIVER_NOT_FOUND = OXADAQ_I32(0x8029000Au),
  OXADAQ_ERR_INVALID_SESSION = OXADAQ_I32(0x8029000Bu),
  OXADAQ_ERR_SUBSYSTEM_RESERVED = OXADAQ_I32(0x8029000Cu),
  OXADAQ_ERR_INVALID_STATE = OXADAQ_I32(0x8029000Du),
  OXADAQ_ERR_OVERRUN = OXADAQ_I32(0x8029000Eu),
  OXADAQ_ERR_UNDERRUN = OXADAQ_I32(0x8029000Fu),
  OXADAQ_ERR_SUBSYSTEM_IN_USE = OXADAQ_I32(0x80290010u),
  OXADAQ_ERR_PLUGIN = OXADAQ_I32(0x80290011u),
  OXADAQ_ERR_BUFFER = OXADAQ_I32(0x80290012u),
  OXADAQ_ERR_DEVICE_ACCESS = OXADAQ_I32(0x80290013u),
  OXADAQ_ERR_NO_BUFFERED_IO = OXADAQ_I32(0x80290014u),
  OXADAQ_ERR_OUT_OF_MEMORY = OXADAQ_I32(0x80290015u),
  OXADAQ_ERR_DATA_TYPE = OXADAQ_I32(0x80290016u),
  OXADAQ_ERR_NO_MORE_DATA = OXADAQ_I32(0x80290017u),
  OXADAQ_ERR_INCOMPATIBLE = OXADAQ_I32(0x80290018u),
  OXADAQ_ERR_NOT_ENOUGH_DATA = OXADAQ_I32(0x80290019u),
  OXADAQ_ERR_THERMOCOUPLE_TYPE = OXADAQ_I32(0x8029001Au),
  OXADAQ_ERR_TEMPERATURE_SCALE = OXADAQ_I32(0x8029001Bu),
  OXADAQ_ERR_BRIDGE_CONFIGURATION = OXADAQ_I32(0x8029001Cu),
  OXADAQ_ERR_RTD_CONVERSION = OXADAQ_I32(0x8029001Du),
  OXADAQ_ERR_DIVISION_BY_ZERO = OXADAQ_I32(0x8029001Eu),
  OXADAQ_ERR_UNIT_CONVERSION = OXADAQ_I32(0x8029001Fu),
  /* This one lies outside the 0x8029 block; its bit pattern is 0xFFFFFFFF. */
  OXADAQ_ERR_UNKNOWN = -1,
};

#ifdef __cplusplus
/* Checked for C++ only, where the fixed type guarantees it. In C the compiler may choose the size,
   which is why the flat functions take int32_t instead of the enumerations. */
static_assert(sizeof(_oxaError) == 4);
}  /* namespace OxaDaq */
#endif

#endif /* OXADAQ_OXADAQVALUES_H */
