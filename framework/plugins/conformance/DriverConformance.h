// The driver contract as one parameterised test suite, written against the framework's public
// classes (sessions, readers, writers) so that it runs unchanged against every plug-in. A plug-in's
// test program links this library and instantiates the suite with what its devices offer:
//
//   INSTANTIATE_TEST_SUITE_P(Simu, DriverConformance, ::testing::Values(MySimuCase()),
//                            DriverConformanceName);
//
// The plug-in must be loadable by the core from the program's plug-in folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <oxadaq/OxaException.h>

namespace conformance {

// The code a framework call threw; 0 when it did not throw.
template <typename Call>
int ErrorOf(Call call) {
  try {
    call();
  } catch (const OxaDaq::COxaException& error) {
    return error.GetError();
  }
  return 0;
}

struct ExpectedDevice {
  std::string resource;                // "simu://Dev0"
  std::string name;                    // the device name it reports
  std::vector<std::int32_t> channels;  // AI, AO, DI, DO, CI, CO
};

// Raw sample of frame k, scan i of a frame, for channel number c in a scan of n channels; nullopt
// when the value is not to be checked.
using SignalCheck = std::function<std::optional<std::uint32_t>(std::int64_t k, std::int32_t i, std::int32_t c, std::int32_t n)>;

// A buffered input the suite reads frame by frame and compares with `signal` exactly.
struct BufferedInput {
  std::string resource;  // channels of one input subsystem; empty: none
  bool analog = true;    // an analog input (else digital)
  double minimum = -10.0;
  double maximum = 10.0;
  double rate = 100000.0;
  std::int32_t scansPerFrame = 100;
  SignalCheck signal;
};

struct DriverConformanceCase {
  std::string name;  // the instance's name in test names
  std::string driver;
  std::string host;  // the host address the devices are enumerated on ("" for boards in this machine)
  std::vector<ExpectedDevice> devices;
  BufferedInput analogInput;  // also used for the asynchronous, reservation and error cases
  BufferedInput digitalInput;
  std::string simpleAnalogOutput;   // one channel, simple I/O
  std::string bufferedAnalogOutput; // one channel, buffered
  double outputRate = 1000.0;
  std::int32_t outputScansPerFrame = 100;
  // An output code and the input that echoes it in simple I/O, when the plug-in has a loopback.
  std::string loopbackOutput;
  std::string loopbackInput;
  std::uint16_t loopbackCode = 0;
  // One digital input and one digital output channel in simple I/O, for a plug-in whose digital
  // subsystems have no buffered transfer; empty: none.
  std::string simpleDigitalInput;
  std::string simpleDigitalOutput;
  std::string unknownDevice;   // a resource of a device the driver does not have
  std::string unknownChannel;  // a resource naming a channel the device does not have
  // What Stop answers in the Configured state (a plug-in may treat it as nothing to do).
  int stopWhileConfigured = OxaDaq::OXADAQ_ERR_INVALID_STATE;
  // False for a plug-in whose read wait is lengthened at slow rates, so that a 1-Hz run is not
  // timed out by the session's time-out alone; such a plug-in tests its time-out by itself.
  bool slowReadTimesOut = true;
  // A ring beyond memory is refused when the session is configured (else only at Start).
  bool oversizedRingRefusedAtConfigure = false;
  // For a plug-in whose devices can run on a manual clock: switches it on or off, and moves it
  // on (returning once the devices have seen the new time). Cases that wait for data to pile up
  // then move time frame by frame instead of waiting on the wall clock.
  std::function<void(bool)> useManualClock;
  std::function<void(std::chrono::nanoseconds)> advanceClock;
};

// A case is shown by its name: its own bytes hold the heap's addresses and padding.
inline void PrintTo(const DriverConformanceCase& c, std::ostream* os) { *os << c.name; }

class DriverConformance : public ::testing::TestWithParam<DriverConformanceCase> {};

std::string DriverConformanceName(const ::testing::TestParamInfo<DriverConformanceCase>& info);

}  // namespace conformance
