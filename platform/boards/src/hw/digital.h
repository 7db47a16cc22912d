// Digital input and output. Multifunction and analog-output boards have one output word and one
// input word (with change detection); digital boards have eight 16-bit banks reached through the
// DIO command words, each an input or an output. Loopback (on by default) feeds the output word
// to the input word, and on digital boards output bank b ^ 4 to input bank b.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "../model_traits.h"

namespace cv::lvrt {

class DigitalUnit {
 public:
  static constexpr int kBanks = 8;

  explicit DigitalUnit(const ModelTraits& traits);

  // Input word and output word.
  [[nodiscard]] std::uint32_t input_word() const;
  [[nodiscard]] std::uint32_t output_word() const { return output_; }
  void write_output(std::uint32_t value);
  void set_loopback(bool on);
  [[nodiscard]] bool loopback() const { return loopback_; }
  // Port 0: the input word's pins; on digital boards ports 0..7 the banks' pins.
  void set_stimulus(int port, std::uint32_t value);
  // Scripted input: each digital-input read takes the next word (masked to the input lines)
  // until the script runs out; the pins then count again. Change detection does not see them.
  void script_input(std::vector<std::uint32_t> words);
  [[nodiscard]] std::uint32_t read_input();

  // Change detection (912, 913, 915, 916): line b latches the input word on a rising edge when
  // bit 2b of the configuration is set, on a falling edge when bit 2b + 1 is.
  std::uint32_t input_config = 0;
  [[nodiscard]] std::uint32_t latched_change() const { return latched_; }
  void clear_latch() { latched_ = 0; }
  void reset_input() { input_config = 0; latched_ = 0; }

  // Banks of the digital boards.
  [[nodiscard]] std::uint16_t bank_live(int bank) const;
  [[nodiscard]] std::uint16_t bank_output(int bank) const { return bank_out_[bank & 7]; }
  void write_bank(int bank, std::uint16_t value);
  // Nibble-coded enables: half 0 or 4, nibble bit i for bank half + i, a set bit = input.
  void set_directions(int half, unsigned nibble);
  void set_prop(int half, unsigned nibble);
  void latch_half(int half);
  [[nodiscard]] std::uint16_t read_bank(int bank);  // a latched value once, else the pins
  void set_external_latch(int half, bool on);
  void strobe_external_latch();
  [[nodiscard]] std::uint32_t external_latched(int half) const;
  [[nodiscard]] std::uint8_t output_banks() const { return output_banks_; }
  [[nodiscard]] std::uint8_t prop_banks() const { return prop_banks_; }
  [[nodiscard]] std::uint8_t external_latch_halves() const { return ext_halves_; }

  // Stored words (1016-1019) and commands no facility decodes.
  std::array<std::uint32_t, 8> interrupt_masks{};
  std::array<std::uint32_t, 8> interrupt_values{};
  std::array<std::uint32_t, 8> interrupt_changes{};
  std::uint32_t interrupt_enable = 0;
  std::uint32_t digital_board_status = 0;  // the input status a digital board reports
  std::array<std::uint32_t, 3> dma{};
  std::map<std::uint32_t, std::uint32_t> stored_commands;

 private:
  void detect(std::uint32_t before);

  bool banked_;
  std::uint32_t input_mask_, output_mask_;
  bool loopback_ = true;
  std::uint32_t output_ = 0;
  std::uint32_t stimulus_ = 0;
  std::uint32_t latched_ = 0;
  std::deque<std::uint32_t> script_;
  std::array<std::uint16_t, kBanks> bank_out_{};
  std::array<std::uint16_t, kBanks> bank_stimulus_{};
  std::array<std::uint16_t, kBanks> snapshot_{};
  std::array<std::uint16_t, kBanks> ext_latched_{};
  std::uint8_t output_banks_ = 0;  // power-on: every bank an input
  std::uint8_t prop_banks_ = 0;
  std::uint8_t snapshot_pending_ = 0;
  std::uint8_t ext_halves_ = 0;
};

}  // namespace cv::lvrt
