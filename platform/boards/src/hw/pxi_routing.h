// The PXI trigger routing register behind DIO command 0xAFFFF0: a command read resets every
// connection and restarts the sequence; each command write passes the next of the five
// connection values. Writes past the fifth are counted and dropped.
#pragma once

#include <array>
#include <cstdint>

#include "corvane/emulator_control.h"

namespace cv::lvrt {

struct PxiRouting {
  static constexpr std::uint32_t kCommand = 0xAFFFF0;

  void reset() {
    probe.values.fill(0);
    probe.written = 0;
    ++probe.resets;
  }
  void write(std::uint32_t value) {
    if (probe.written < emu::kPxiRoutingValues) probe.values[static_cast<std::size_t>(probe.written)] = value;
    ++probe.written;
  }

  emu::PxiRoutingProbe probe;
};

}  // namespace cv::lvrt
