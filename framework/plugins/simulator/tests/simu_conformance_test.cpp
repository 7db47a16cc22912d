// The driver conformance suite on the simulated plug-in, with its signals checked exactly.
#include <cmath>
#include <cstdint>

#include "DriverConformance.h"

namespace {

using conformance::DriverConformanceCase;

// Sine frames of the 12-bit device 0; channel 1 echoes the analog output, which is idle here.
std::optional<std::uint32_t> SimuSine(std::int64_t k, std::int32_t i, std::int32_t c, std::int32_t, std::int32_t scansPerFrame) {
  if (c == 1) return 0u;
  // Integer division, so frames 0, 1 and 2 peak at 2048, 1024 and 682, and frame 10 is back at
  // 2048.
  const std::int64_t amplitude = 2048 / (k % 10 + 1);
  const auto value = static_cast<std::int32_t>(std::trunc(static_cast<double>(amplitude) * std::sin((c + 1) * 6.283 * i / scansPerFrame)));
  // Negative codes keep their two's complement bits in 16 bits: -2048 becomes 0xF800.
  return static_cast<std::uint16_t>(value);
}

// The walking bit of device 2's digital input.
std::optional<std::uint32_t> SimuWalkingBit(std::int64_t k, std::int32_t i, std::int32_t, std::int32_t n, std::int32_t scansPerFrame) {
  const auto amplitude = static_cast<std::int32_t>(15 / (k % 10 + 1));
  // Maps the sine from -1..1 to 0..amplitude, rounded to nearest. Scan 0 of frame 0 gives 7.5 +
  // 0.5, so bit 8; x stays within 0 to 15, so the bit fits a 16-bit word.
  const auto x = static_cast<std::int32_t>(std::floor((std::sin(i * n * 6.28 / scansPerFrame) + 1) / 2 * amplitude + 0.5));
  return 1u << x;
}

DriverConformanceCase SimuCase() {
  DriverConformanceCase c;
  c.name = "Simu";
  c.driver = "simu";
  c.devices = {
      {"simu://Dev0", "Simu-Multi16-12", {16, 2, 1, 1, 3, 3}},
      {"simu://Dev1", "Simu-MultiSim64-18", {64, 2, 1, 1, 3, 3}},
      {"simu://Dev2", "Simu-Digital64", {0, 0, 8, 8, 3, 3}},
  };
  c.analogInput.resource = "simu://Dev0/ai0:3";
  c.analogInput.rate = 20000.0;
  c.analogInput.scansPerFrame = 200;
  // The signal callback is not told the frame length, so the 200 here must change together with
  // scansPerFrame above.
  c.analogInput.signal = [](std::int64_t k, std::int32_t i, std::int32_t ch, std::int32_t n) { return SimuSine(k, i, ch, n, 200); };
  c.digitalInput.resource = "simu://Dev2/di0";
  c.digitalInput.analog = false;
  c.digitalInput.rate = 10000.0;
  c.digitalInput.scansPerFrame = 100;
  // The 100 must likewise match this input's scansPerFrame.
  c.digitalInput.signal = [](std::int64_t k, std::int32_t i, std::int32_t ch, std::int32_t n) { return SimuWalkingBit(k, i, ch, n, 100); };
  c.simpleAnalogOutput = "simu://Dev0/ao0";
  c.bufferedAnalogOutput = "simu://Dev1/ao0";
  c.outputRate = 10000.0;
  c.outputScansPerFrame = 100;
  c.loopbackOutput = "simu://Dev0/ao1";
  // Device 0's ai1 reads back what ao1 was last given, so the two must stay paired.
  c.loopbackInput = "simu://Dev0/ai1";
  c.loopbackCode = 1000;
  c.unknownDevice = "simu://Dev3/ai0";
  // Device 0 has 16 analog inputs, ai0 to ai15, so this is the first number past them.
  c.unknownChannel = "simu://Dev0/ai16";
  c.oversizedRingRefusedAtConfigure = true;
  return c;
}

}  // namespace

namespace conformance {
INSTANTIATE_TEST_SUITE_P(Simu, DriverConformance, ::testing::Values(SimuCase()), DriverConformanceName);
}  // namespace conformance
