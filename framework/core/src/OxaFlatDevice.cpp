// Flat functions of devices: their read-only properties, and finding one by resource.
#include <oxadaq/OxaDevice.h>
#include <oxadaq/OxaDeviceEnumerator.h>

#include "OxaFlatShell.h"
#include "OxaFlatDevice.h"
#include "ResourceParser.h"

using namespace OxaDaq;

namespace OxaDaq::Flat {

// Resolves in three steps: parse the text, open an enumerator for its driver and host, then ask
// for the device number. The enumerator's constructor raises the error for an unknown driver, so
// no check appears here. The enumerator ends with this call, but the pointer comes from the driver
// and does not depend on it.
COxaDevice* FindDevice(const char* resource) {
  CResourceParser parser;
  if (!parser.ParseDeviceResource(resource)) throw COxaException(OXADAQ_ERR_BAD_RESOURCE);
  const COxaDeviceEnumerator enumerator(parser.GetDriverName(), parser.GetHostName());
  COxaDevice* device = enumerator.GetDevice(parser.GetDeviceNumber());
  if (device == nullptr) throw COxaException(OXADAQ_ERR_NO_MORE_DATA);
  return device;
}

}  // namespace OxaDaq::Flat

// Fixes the class and the int32_t result, so each use below names just the exported function and
// its getter.
#define OXADAQ_FLAT_DEVICE(name, getter) OXADAQ_FLAT_GETTER(COxaDevice, name, int32_t, getter)

extern "C" {

// The lambda only fetches the text; handle, buffer and length are left to GetText.
int32_t OxaDaqGetDeviceName(OxaDaqHandle device, char* buffer, uint32_t* length) {
  return Flat::GetText<COxaDevice>(device, buffer, length, [](COxaDevice& d) { return d.GetDeviceName(); });
}

int32_t OxaDaqGetDeviceSerialNumber(OxaDaqHandle device, char* buffer, uint32_t* length) {
  return Flat::GetText<COxaDevice>(device, buffer, length, [](COxaDevice& d) { return d.GetSerialNumber(); });
}

// These stand inside the extern "C" block so that the exported names stay unmangled.
OXADAQ_FLAT_DEVICE(OxaDaqGetDeviceIndex, GetIndex)
OXADAQ_FLAT_DEVICE(OxaDaqGetDeviceNumberOfAIChannels, GetNumberOfAIChannels)
OXADAQ_FLAT_DEVICE(OxaDaqGetDeviceNumberOfAOChannels, GetNumberOfAOChannels)
OXADAQ_FLAT_DEVICE(OxaDaqGetDeviceNumberOfDIChannels, GetNumberOfDIChannels)
OXADAQ_FLAT_DEVICE(OxaDaqGetDeviceNumberOfDOChannels, GetNumberOfDOChannels)
OXADAQ_FLAT_DEVICE(OxaDaqGetDeviceNumberOfCIChannels, GetNumberOfCIChannels)
OXADAQ_FLAT_DEVICE(OxaDaqGetDeviceNumberOfCOChannels, GetNumberOfCOChannels)
OXADAQ_FLAT_DEVICE(OxaDaqGetDeviceMaxAIRate, GetMaxAIRate)
OXADAQ_FLAT_DEVICE(OxaDaqGetDeviceMaxAORate, GetMaxAORate)
OXADAQ_FLAT_DEVICE(OxaDaqGetDeviceMaxDIRate, GetMaxDIRate)
OXADAQ_FLAT_DEVICE(OxaDaqGetDeviceMaxDORate, GetMaxDORate)
OXADAQ_FLAT_DEVICE(OxaDaqGetDeviceMaxCIRate, GetMaxCIRate)
OXADAQ_FLAT_DEVICE(OxaDaqGetDeviceMaxCORate, GetMaxCORate)
OXADAQ_FLAT_DEVICE(OxaDaqGetDeviceAIResolution, GetAIResolution)
OXADAQ_FLAT_DEVICE(OxaDaqGetDeviceAOResolution, GetAOResolution)
OXADAQ_FLAT_DEVICE(OxaDaqGetDeviceDIResolution, GetDIResolution)
OXADAQ_FLAT_DEVICE(OxaDaqGetDeviceDOResolution, GetDOResolution)
OXADAQ_FLAT_DEVICE(OxaDaqGetDeviceCIResolution, GetCIResolution)
OXADAQ_FLAT_DEVICE(OxaDaqGetDeviceCOResolution, GetCOResolution)

int32_t OxaDaqEnumDevice(const char* resource, OxaDaqHandle* device) {
  // Tested ahead of the search, so neither the parser nor the assignment meets a null pointer.
  if (resource == nullptr || device == nullptr) return OXADAQ_ERR_INVALID_PARAMETER;
  // The handle is written only after the search succeeds; on failure the caller's variable keeps
  // its value.
  return Flat::Guard([&] { *device = Flat::HandleOf(Flat::FindDevice(resource)); });
}

// Releases nothing: it only reports whether the handle is a live device. The device stays usable
// afterwards, and closing it again gives the same answer while it lives.
int32_t OxaDaqCloseDevice(OxaDaqHandle device) {
  return Flat::Live<COxaDevice>(device) == nullptr ? OXADAQ_ERR_INVALID_SESSION : OXADAQ_SUCCESS;
}

}  // extern "C"
