// Finding a device by its resource, for the flat functions that take one.
#pragma once

#include <oxadaq/OxaDevice.h>

namespace OxaDaq::Flat {

// The device "driver://[host/]devN" names. Throws COxaException: OXADAQ_ERR_BAD_RESOURCE for a
// text that is not a device resource, OXADAQ_ERR_DRIVER_NOT_FOUND for a driver that is not
// loaded, OXADAQ_ERR_NO_MORE_DATA when the driver has no such device.
COxaDevice* FindDevice(const char* resource);

}  // namespace OxaDaq::Flat
