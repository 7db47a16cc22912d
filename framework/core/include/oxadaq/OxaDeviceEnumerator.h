// Lists the devices that one loaded driver serves for one host address, and finds the device
// that a device resource string names.
#pragma once

#include <memory>
#include <string>

#include <oxadaq/OxaDaqExport.h>
#include <oxadaq/OxaDevice.h>

namespace OxaDaq {

struct COxaDeviceEnumeratorImpl;

class OXADAQ_API COxaDeviceEnumerator {
 public:
  // `driverName` is looked up exactly (lower case, see FindDriver): COxaException 0x8029000A
  // when no loaded driver has it. `hostAddress` is dotted-quad text, converted as inet_addr does
  // (a text it cannot read gives its failure value, which the driver gets unchanged); drivers of
  // local hardware ignore it.
  COxaDeviceEnumerator(std::string driverName, std::string hostAddress);
  virtual ~COxaDeviceEnumerator();  // the devices stay with their driver
  COxaDeviceEnumerator(const COxaDeviceEnumerator&) = delete;
  COxaDeviceEnumerator& operator=(const COxaDeviceEnumerator&) = delete;

  int GetNumberOfDevices() const;
  COxaDevice* GetDevice(int index) const;  // null when out of range

  // The device of "driver://[host/]devN[/...]": null for a text that is not a device resource
  // or a device number the driver does not have; COxaException 0x8029000A for an unknown driver.
  static COxaDevice* GetDeviceFromResource(std::string deviceResource);

 private:
  std::unique_ptr<COxaDeviceEnumeratorImpl> m_impl;
};

}  // namespace OxaDaq
