// The digital-I/O device object: the framework device's digital-input channels as input ports
// 0 to NDI - 1 and its digital-output channels as output ports NDI to NDI + NDO - 1, read and
// written one scan at a time through a session per direction that is kept while the port list
// stays the same; the lines the engine adds are named after their port; the device's counters
// are properties of the object.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <oxadaq/OxaDevice.h>
#include <oxadaq/OxaSession.h>

#include "CounterProperties.h"
#include "OxadaqmDevices.h"

namespace oxadaqm {

class OxadaqmDIO : public FrameworkDevice, public ImwDIO {
 public:
  using Interfaces = com::Interfaces<ImwDevice, ImwDIO>;
  OxadaqmDIO();
  ~OxadaqmDIO();

  // Binds the engine, writes the hardware information and creates the counter properties.
  HRESULT Open(IUnknown* engine, OxaDaq::COxaDevice* device);

  // ImwDevice
  HRESULT SetProperty(LONG user, VARIANT* value) override;
  HRESULT GetStatus(LONGLONG*, LONG*) override { return E_NOTIMPL; }
  HRESULT ChildChange(ULONG change, NESTABLEPROP* line) override;

  // ImwDIO. Each port value is one word; a write changes only the bits of its mask, the others
  // keep what this object last wrote to the port (0 before its first write).
  HRESULT ReadValues(LONG count, LONG* ports, ULONG* data) override;
  HRESULT WriteValues(LONG count, LONG* ports, ULONG* data, ULONG* mask) override;
  // Directions are the device's: asking a port for its own direction succeeds, any other fails.
  HRESULT SetPortDirection(LONG port, ULONG direction) override;

 private:
  // The session of one direction and the port list it was built for; its scan buffers hold one
  // sample per listed port.
  struct PortSession {
    std::unique_ptr<OxaDaq::COxaSession> session;
    std::vector<LONG> ports;     // empty: the next call builds the session
    std::vector<LONG> channels;  // each listed port's channel number
    std::vector<std::uint16_t> narrow;
    std::vector<std::uint32_t> wide;
  };
  HRESULT WriteHardwareInformation();
  // Keeps the session when `ports` is its list, else builds it anew for them.
  HRESULT Prepare(PortSession& s, LONG count, const LONG* ports, bool input);

  std::map<LONG, LONG> inputPorts_;   // port id to DI channel
  std::map<LONG, LONG> outputPorts_;  // port id to DO channel
  PortSession input_;
  PortSession output_;
  CounterProperties counters_;
};

}  // namespace oxadaqm
