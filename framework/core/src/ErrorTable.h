// The one table of codes and messages. Lookups walk it from the top, so the row order is fixed;
// the last row is also the answer for any code the table does not hold.
#pragma once

#include <array>
#include <oxadaq/OxaError.h>

namespace OxaDaq {

// Has no constructor and holds only a code and a pointer, so the whole table can be a compile-time
// constant, readable even while other static objects are still being constructed.
struct ErrorRow {
  _oxaError code;
  // Has to be a string literal and not null: exceptions keep this bare pointer without copying the
  // text, and TranslateError promises a non-null result. The compiler checks neither.
  const char* message;
};

// The size is written out and has to change with the rows. One row too many does not compile, but
// one too few does: with 32 rows left, the 33rd is filled in as code 0 with a null message, and
// the assertion below has to catch it. Being inline, the table is one object for all sources that
// include it.
inline constexpr std::array<ErrorRow, 33> kErrorTable{{
    {OXADAQ_SUCCESS, "Success"},
    {OXADAQ_ERR_ATTRIBUTE_NOT_FOUND, "The specified attribute doesn't exist"},
    {OXADAQ_ERR_ATTRIBUTE_TYPE, "The specified attribute exists but the type is wrong"},
    {OXADAQ_ERR_TIMEOUT, "Timeout occurred"},
    {OXADAQ_ERR_INVALID_PARAMETER, "One of the specified parameter(s) is invalid"},
    {OXADAQ_ERR_DEVICE_NOT_FOUND, "The specified device doesn't exist"},
    {OXADAQ_ERR_CHANNEL_NOT_FOUND, "The specified channel doesn't exist"},
    {OXADAQ_ERR_OUT_OF_RANGE, "The specified attribute's value is out of range"},
    {OXADAQ_ERR_NOT_CAPABLE, "The device is not capable of such an operation"},
    {OXADAQ_ERR_BAD_RESOURCE, "The resource string is incorrectly formatted"},
    {OXADAQ_ERR_DRIVER_NOT_FOUND, "The specified driver doesn't exist"},
    {OXADAQ_ERR_INVALID_SESSION, "The session is invalid"},
    {OXADAQ_ERR_SUBSYSTEM_RESERVED, "The subsystem is already reserved by another session"},
    {OXADAQ_ERR_INVALID_STATE, "The session is not in a state allowing this operation"},
    {OXADAQ_ERR_OVERRUN, "Data was lost because it was not read fast enough"},
    {OXADAQ_ERR_UNDERRUN, "Not enough data was available to keep the generation running"},
    {OXADAQ_ERR_SUBSYSTEM_IN_USE,
     "The subsystem associated with this session is already used by another session"},
    {OXADAQ_ERR_PLUGIN, "An unknown error occurred in the plugin"},
    {OXADAQ_ERR_BUFFER, "An error occurred while reading/writing the buffer"},
    {OXADAQ_ERR_DEVICE_ACCESS, "An error occurred while accessing the device"},
    {OXADAQ_ERR_NO_BUFFERED_IO, "This subsystem doesn't support buffered IO"},
    {OXADAQ_ERR_OUT_OF_MEMORY, "There was not enough memory to complete this operation"},
    {OXADAQ_ERR_DATA_TYPE, "The specified data type doesn't match the device capability"},
    {OXADAQ_ERR_NO_MORE_DATA, "There is no more data available"},
    {OXADAQ_ERR_INCOMPATIBLE, "The operation is incompatible with the current session"},
    {OXADAQ_ERR_NOT_ENOUGH_DATA, "There were not enough data passed to complete the operation"},
    {OXADAQ_ERR_THERMOCOUPLE_TYPE, "The thermocouple type is invalid"},
    {OXADAQ_ERR_TEMPERATURE_SCALE, "The temperature scale is invalid"},
    {OXADAQ_ERR_BRIDGE_CONFIGURATION, "The strain gauge bridge configuration is invalid"},
    {OXADAQ_ERR_RTD_CONVERSION, "The RTD conversion is invalid"},
    {OXADAQ_ERR_DIVISION_BY_ZERO, "Division by zero"},
    {OXADAQ_ERR_UNIT_CONVERSION, "An error happened while converting units"},
    {OXADAQ_ERR_UNKNOWN, "Unknown Error"},
}};

// Keeps the fallback row at the end. A new code goes above it; appended below, its message would
// become the answer for unknown codes.
static_assert(kErrorTable.back().code == OXADAQ_ERR_UNKNOWN);

}  // namespace OxaDaq
