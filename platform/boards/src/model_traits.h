// What the emulator needs to know about a board model, read from the model table the driver
// serves (cv_models, models/), which the board API describes boards by too.
#pragma once

#include <array>
#include <cstdint>

#include "corvane/cv_adapter_info.h"

namespace cv::lvrt {

// A subsystem as the capability tokens describe it: channels (or ports, or counters) and bits.
struct SubsystemCaps {
  std::uint32_t channels = 0;
  std::uint32_t bits = 0;
};

struct ModelTraits {
  std::uint32_t model_id = 0;
  CvBoardClass board_class = CvClassNone;
  bool pxi = false;
  bool has_analog_in = false;
  bool has_analog_out = false;
  SubsystemCaps ai, ao, di, dout, ct;
  std::uint16_t data_xor = 0;   // analog-input coding of the model
  std::uint16_t data_mask = 0;
  std::uint32_t ai_rate = 0;    // Hz: the continuous conversion clock
  std::uint32_t ao_rate = 0;    // Hz: the continuous update clock
  std::array<float, 4> gains{1, 1, 1, 1};  // by channel-list gain code
  double ao_span_volts = 10.0;  // analog output swings from -span to +span
  std::uint8_t ai_fifo_kilo = 0;         // EEPROM byte 0: analog-input FIFO in units of 1024 samples
  std::uint8_t second_fifo_quarter = 0;  // EEPROM byte 1: channel-list FIFO in units of 256

  [[nodiscard]] bool is(CvBoardClass c) const { return (board_class & c) != 0; }
};

// False for ids outside the model range and for ids without a board class.
[[nodiscard]] bool is_known_model(std::uint32_t model_id);

[[nodiscard]] ModelTraits traits_of(std::uint32_t model_id);

}  // namespace cv::lvrt
