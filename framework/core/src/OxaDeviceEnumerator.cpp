/*
 * Finds the devices of one driver on one host. The constructor settles both, and each query then
 * passes the stored address on to that driver.
 */
#include <oxadaq/OxaDeviceEnumerator.h>

#include <arpa/inet.h>

#include <cstdint>
#include <utility>

#include <oxadaq/OxaDriverRegistry.h>
#include <oxadaq/OxaException.h>

#include "ResourceParser.h"

namespace OxaDaq {

struct COxaDeviceEnumeratorImpl {
  IOxaDaqDriver* driver;
  std::uint32_t hostAddress;  // IPv4, network byte order
};

// Throws when no driver has that name, so a constructed enumerator has a driver. inet_addr reads a
// numeric IPv4 address and looks up no host names.
COxaDeviceEnumerator::COxaDeviceEnumerator(std::string driverName, std::string hostAddress) {
  IOxaDaqDriver* driver = FindDriver(driverName);
  if (driver == nullptr) throw COxaException(OXADAQ_ERR_DRIVER_NOT_FOUND);
  m_impl = std::make_unique<COxaDeviceEnumeratorImpl>(COxaDeviceEnumeratorImpl{driver, inet_addr(hostAddress.c_str())});
}

COxaDeviceEnumerator::~COxaDeviceEnumerator() = default;

int COxaDeviceEnumerator::GetNumberOfDevices() const { return m_impl->driver->GetNumberOfDevices(m_impl->hostAddress); }

COxaDevice* COxaDeviceEnumerator::GetDevice(int index) const { return m_impl->driver->GetDevice(m_impl->hostAddress, index); }

// Null means a text that did not parse or the driver's own answer; an unknown driver throws
// instead.
COxaDevice* COxaDeviceEnumerator::GetDeviceFromResource(std::string deviceResource) {
  CResourceParser parser;
  if (!parser.ParseDeviceResource(std::move(deviceResource))) return nullptr;
  const COxaDeviceEnumerator enumerator(parser.GetDriverName(), parser.GetHostName());
  return enumerator.GetDevice(parser.GetDeviceNumber());
}

}  // namespace OxaDaq
