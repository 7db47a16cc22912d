// The driver conformance suite on the Corvane plug-in over the default emulated boards.
#include <cstdint>
#include <optional>

#include "DriverConformance.h"
#include "corvane/emulator_control.h"

namespace {

using conformance::DriverConformanceCase;

DriverConformanceCase CorvaneCase() {
  DriverConformanceCase c;
  c.name = "Corvane";
  c.driver = "corvane";
  c.devices = {
      {"corvane://Dev0", "CV2-MF-16-250/12L", {16, 2, 1, 1, 3, 3}},
      {"corvane://Dev1", "DIZE-DIO-64", {0, 0, 4, 4, 3, 3}},
  };
  c.analogInput.resource = "corvane://Dev0/ai0:3";
  c.analogInput.rate = 2000.0;
  c.analogInput.scansPerFrame = 100;
  // The emulated signals are checked in volts by the plug-in's own tests.
  c.analogInput.signal = [](std::int64_t, std::int32_t, std::int32_t, std::int32_t) -> std::optional<std::uint32_t> { return std::nullopt; };
  // Clocked digital input on the digital board: its ports read 0 until something drives them.
  c.digitalInput.resource = "corvane://Dev1/di0:1";
  c.digitalInput.analog = false;
  c.digitalInput.rate = 1000.0;
  c.digitalInput.scansPerFrame = 100;
  c.digitalInput.signal = [](std::int64_t, std::int32_t, std::int32_t, std::int32_t) -> std::optional<std::uint32_t> { return 0u; };
  c.simpleAnalogOutput = "corvane://Dev0/ao0";
  c.bufferedAnalogOutput = "corvane://Dev0/ao1";
  c.outputRate = 1000.0;
  c.outputScansPerFrame = 100;
  c.unknownDevice = "corvane://Dev2/ai0";
  c.unknownChannel = "corvane://Dev0/ai16";
  c.stopWhileConfigured = 0;
  c.slowReadTimesOut = false;
  c.useManualClock = cv::emu::use_manual_clock;
  c.advanceClock = cv::emu::advance_clock;
  return c;
}

}  // namespace

namespace conformance {
INSTANTIATE_TEST_SUITE_P(Corvane, DriverConformance, ::testing::Values(CorvaneCase()), DriverConformanceName);
}  // namespace conformance
