// What the emulator needs to know about a board model: its class and the FIFO sizes its factory
// EEPROM records. The one place that knows model ids; the board API's model table is to feed it.
#pragma once

#include <cstdint>

namespace cv::lvrt {

// The board classes as the board description reports them.
enum class BoardClass : std::uint32_t {
  None = 0,
  Multifunction = 0x1,
  Simultaneous = 0x2,
  FirstGenMultifunction = 0x4,
  FirstGenSimultaneous = 0x8,
  AnalogOut = 0x10,
  DigitalIo = 0x20,
};

inline constexpr std::uint32_t kFirstModelId = 0x101;
inline constexpr std::uint32_t kLastModelId = 0x28E;

struct ModelTraits {
  std::uint32_t model_id = 0;
  BoardClass board_class = BoardClass::None;
  bool pxi = false;
  bool has_analog_in = false;
  bool has_analog_out = false;
  std::uint8_t ai_fifo_kilo = 0;       // EEPROM byte 0: analog-input FIFO in units of 1024 samples
  std::uint8_t second_fifo_quarter = 0;  // EEPROM byte 1: channel-list FIFO in units of 256
};

// The class of a model id (PXI forms take their PCI twin's class); None for ids without a board.
[[nodiscard]] BoardClass board_class_of(std::uint32_t model_id);

// False for ids outside the model range and for ids without a board class.
[[nodiscard]] bool is_known_model(std::uint32_t model_id);

[[nodiscard]] ModelTraits traits_of(std::uint32_t model_id);

}  // namespace cv::lvrt
