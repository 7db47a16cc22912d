// Everything a board keeps in its registers, built at power-on from the model and the EEPROM.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>

#include "../eeprom.h"
#include "../model_traits.h"
#include "analog_in.h"
#include "analog_out.h"
#include "counter8254.h"
#include "digital.h"
#include "dsp_space.h"
#include "dsp_timers.h"
#include "essi.h"
#include "pxi_routing.h"
#include "waveform_player.h"

namespace cv::lvrt {

struct Hardware {
  Hardware(const ModelTraits& traits, int board, const EepromImage& eeprom);

  // Brings every clocked unit up to `now`.
  void catch_up(std::chrono::nanoseconds now);
  [[nodiscard]] std::uint32_t board_status() const;

  // The DSP's register space as requests 622/623 reach it: the timers and serial ports, else
  // the memory. False / nullopt for addresses >= 2^24. `consume`: a bus read (probes look only).
  [[nodiscard]] bool dsp_write(std::uint32_t address, std::uint32_t value, std::chrono::nanoseconds now);
  [[nodiscard]] std::optional<std::uint32_t> dsp_read(std::uint32_t address, std::chrono::nanoseconds now,
                                                      bool consume);
  [[nodiscard]] bool dsp_preset(std::uint32_t address, std::uint32_t value, std::chrono::nanoseconds now);

  std::uint32_t interrupt_enable = 0;  // 615
  std::uint32_t board_events1 = 0;     // 618
  std::uint32_t board_events2 = 0;     // 619
  std::array<std::uint8_t, 64> calibration_dacs{};  // chip * 8 + dac

  AnalogOutUnit ao;
  AnalogInUnit ai;
  DigitalUnit digital;
  Counter8254 counters;
  DspSpace dsp;
  DspTimers timers;
  EssiPorts essi;
  PxiRouting pxi;
  WaveformPlayer player;  // analog-output boards
};

// The DIO command interface (1014, 1015), decoded by board class. Commands are 24-bit.
inline constexpr std::uint32_t kDioCommandLimit = 1u << 24;
void dio_command_write(Hardware& hw, const ModelTraits& traits, std::uint32_t command, std::uint32_t value);
[[nodiscard]] std::uint32_t dio_command_read(Hardware& hw, const ModelTraits& traits, std::uint32_t command);

}  // namespace cv::lvrt
