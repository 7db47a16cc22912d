// Analog-input content: what a channel shows at a sample index, and how a voltage becomes the
// board's raw code. Pure functions, so a buffered transfer can reuse them as they are.
#pragma once

#include <array>
#include <cstdint>

#include "corvane/emulator_control.h"

namespace cv::lvrt {

struct ModelTraits;

// The input range a conversion uses: from the configuration word (bipolar, 10-V span) and the
// channel-list entry's gain code.
struct AiRange {
  double min = -10.0;
  double max = 10.0;
};

// The model's analog-input coding: value = (code & mask) ^ xor, volts = value * lsb + min,
// with lsb = span / full_scale and full_scale = (mask | 0xF) + 1.
struct AiCoding {
  std::uint16_t data_xor = 0x8000;
  std::uint16_t data_mask = 0xFFFF;

  [[nodiscard]] std::uint32_t full_scale() const { return (data_mask | 0xFu) + 1u; }
  [[nodiscard]] std::uint16_t encode(double volts, const AiRange& range) const;
};

[[nodiscard]] AiCoding coding_of(const ModelTraits& traits);
[[nodiscard]] AiRange range_of(const ModelTraits& traits, std::uint32_t config, std::uint32_t entry);

// Channel-list entry fields.
inline constexpr std::uint32_t kEntryChannelMask = 0x3F;
inline constexpr unsigned kEntryGainShift = 6;

// The per-channel signals of one board.
class SignalBank {
 public:
  explicit SignalBank(int board);
  void set(int channel, const emu::AnalogSignal& s) {
    signals_[static_cast<std::size_t>(channel)] = s;
    ++generation_;
  }
  [[nodiscard]] double volts(int channel, std::uint64_t index) const;
  // The whole number of samples after which the channel's values repeat exactly, or 0 when
  // there is none (noise, a period that is not a whole number).
  [[nodiscard]] std::uint64_t whole_period(int channel) const;
  // Changes whenever a signal does.
  [[nodiscard]] std::uint64_t generation() const { return generation_; }

 private:
  int board_;
  std::uint64_t generation_ = 0;
  std::array<emu::AnalogSignal, emu::kAnalogInputChannels> signals_;
};

}  // namespace cv::lvrt
