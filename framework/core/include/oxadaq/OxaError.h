// The framework's failure codes. The values are shared with plug-ins, the flat function interface
// and the COM type library, so they never change. The enumeration is a fixed 32-bit type: a
// plug-in may return any 32-bit value and the core passes it on unchanged.
#pragma once

#include <cstdint>

namespace OxaDaq {

enum _oxaError : std::int32_t {
  OXADAQ_SUCCESS = 0,
  OXADAQ_ERR_ATTRIBUTE_NOT_FOUND = static_cast<std::int32_t>(0x80290001u),
  OXADAQ_ERR_ATTRIBUTE_TYPE = static_cast<std::int32_t>(0x80290002u),
  OXADAQ_ERR_TIMEOUT = static_cast<std::int32_t>(0x80290003u),
  OXADAQ_ERR_INVALID_PARAMETER = static_cast<std::int32_t>(0x80290004u),
  OXADAQ_ERR_DEVICE_NOT_FOUND = static_cast<std::int32_t>(0x80290005u),
  OXADAQ_ERR_CHANNEL_NOT_FOUND = static_cast<std::int32_t>(0x80290006u),
  OXADAQ_ERR_OUT_OF_RANGE = static_cast<std::int32_t>(0x80290007u),
  OXADAQ_ERR_NOT_CAPABLE = static_cast<std::int32_t>(0x80290008u),
  OXADAQ_ERR_BAD_RESOURCE = static_cast<std::int32_t>(0x80290009u),
  OXADAQ_ERR_DRIVER_NOT_FOUND = static_cast<std::int32_t>(0x8029000Au),
  OXADAQ_ERR_INVALID_SESSION = static_cast<std::int32_t>(0x8029000Bu),
  OXADAQ_ERR_SUBSYSTEM_RESERVED = static_cast<std::int32_t>(0x8029000Cu),
  OXADAQ_ERR_INVALID_STATE = static_cast<std::int32_t>(0x8029000Du),
  OXADAQ_ERR_OVERRUN = static_cast<std::int32_t>(0x8029000Eu),
  OXADAQ_ERR_UNDERRUN = static_cast<std::int32_t>(0x8029000Fu),
  OXADAQ_ERR_SUBSYSTEM_IN_USE = static_cast<std::int32_t>(0x80290010u),
  OXADAQ_ERR_PLUGIN = static_cast<std::int32_t>(0x80290011u),
  OXADAQ_ERR_BUFFER = static_cast<std::int32_t>(0x80290012u),
  OXADAQ_ERR_DEVICE_ACCESS = static_cast<std::int32_t>(0x80290013u),
  OXADAQ_ERR_NO_BUFFERED_IO = static_cast<std::int32_t>(0x80290014u),
  OXADAQ_ERR_OUT_OF_MEMORY = static_cast<std::int32_t>(0x80290015u),
  OXADAQ_ERR_DATA_TYPE = static_cast<std::int32_t>(0x80290016u),
  OXADAQ_ERR_NO_MORE_DATA = static_cast<std::int32_t>(0x80290017u),
  OXADAQ_ERR_INCOMPATIBLE = static_cast<std::int32_t>(0x80290018u),
  OXADAQ_ERR_NOT_ENOUGH_DATA = static_cast<std::int32_t>(0x80290019u),
  OXADAQ_ERR_THERMOCOUPLE_TYPE = static_cast<std::int32_t>(0x8029001Au),
  OXADAQ_ERR_TEMPERATURE_SCALE = static_cast<std::int32_t>(0x8029001Bu),
  OXADAQ_ERR_BRIDGE_CONFIGURATION = static_cast<std::int32_t>(0x8029001Cu),
  OXADAQ_ERR_RTD_CONVERSION = static_cast<std::int32_t>(0x8029001Du),
  OXADAQ_ERR_DIVISION_BY_ZERO = static_cast<std::int32_t>(0x8029001Eu),
  OXADAQ_ERR_UNIT_CONVERSION = static_cast<std::int32_t>(0x8029001Fu),
  OXADAQ_ERR_UNKNOWN = -1,
};

static_assert(sizeof(_oxaError) == 4);

}  // namespace OxaDaq
