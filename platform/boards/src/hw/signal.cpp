/*
 * Synthesises each channel's voltage purely from its settings and a sample index, then turns
 * voltages into raw codes under a range and a coding. Since no state advances between samples, any
 * index can be computed alone and in any order. The reported whole period has to match how the
 * voltage is computed, because callers may replay one period in place of the rest.
 */
#include "signal.h"

#include <cmath>
#include <numbers>

#include "../model_traits.h"

namespace cv::lvrt {
namespace {

// A stable hash of (board, channel, index), mapped to [-1, 1).
double noise(int board, int channel, std::uint64_t index) {
  // Channel and board enter at bits 32 and 40, so channels below 256 don't run into the board
  // number.
  std::uint64_t x = index * 0x9E3779B97F4A7C15ull ^ (static_cast<std::uint64_t>(board) << 40) ^
                    (static_cast<std::uint64_t>(channel) << 32);
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53ull;
  x ^= x >> 33;
  // The top 53 bits divided by 2^52 give [0, 2), and subtracting 1 gives [-1, 1).
  return static_cast<double>(x >> 11) / static_cast<double>(1ull << 52) - 1.0;
}

// A period that is a whole number of samples, or 0.
std::uint64_t integral_period(const emu::AnalogSignal& s) {
  constexpr double kLongest = 9007199254740992.0;  // 2^53: every index below it is exact
  // The negated comparison also turns away NaN.
  if (!(s.period >= 1.0) || s.period > kLongest || s.period != std::floor(s.period)) return 0;
  return static_cast<std::uint64_t>(s.period);
}

}  // namespace

std::uint16_t AiCoding::encode(double volts, const AiRange& range) const {
  const double span = range.max - range.min;
  const double fs = full_scale();
  // Rounds to the nearest step. With -10 to 10 V and a full scale of 65536, 0 V gives 32768, which
  // an xor of 0x8000 turns into code 0.
  double value = span > 0 ? std::floor((volts - range.min) / span * fs + 0.5) : 0.0;
  if (!(value >= 0)) value = 0;  // also NaN
  // The top of the range would give full scale itself, one past the largest code.
  if (value > fs - 1) value = fs - 1;
  const auto v = static_cast<std::uint32_t>(value);
  return static_cast<std::uint16_t>((v & data_mask) ^ data_xor);
}

AiCoding coding_of(const ModelTraits& traits) {
  if (traits.data_mask == 0) return {};  // no analog input: plain 16-bit offset coding
  return {traits.data_xor, traits.data_mask};
}

AiRange range_of(const ModelTraits& traits, std::uint32_t config, std::uint32_t entry) {
  const double gain = traits.gains[(entry >> kEntryGainShift) & 3];
  // With config bit 0x4 set and a gain of 2 the limit is 10 / 2 = 5 V, so the range is -5 to 5 V,
  // or 0 to 5 V without bit 0x2.
  const double full = ((config & 0x4) != 0 ? 10.0 : 5.0) / (gain > 0 ? gain : 1.0);
  return (config & 0x2) != 0 ? AiRange{-full, full} : AiRange{0.0, full};
}

SignalBank::SignalBank(int board) : board_(board) {
  for (int c = 0; c < emu::kAnalogInputChannels; ++c) signals_[static_cast<std::size_t>(c)] = emu::default_signal(c);
}

double SignalBank::volts(int channel, std::uint64_t index) const {
  const emu::AnalogSignal& s = signals_[static_cast<std::size_t>(channel) % signals_.size()];
  if (s.waveform == emu::Waveform::Noise) return s.offset + s.amplitude * noise(board_, channel, index);
  if (s.waveform == emu::Waveform::Dc || !(s.period > 0)) return s.offset;
  // A whole period repeats exactly: the index is reduced first, so sample i and i + period agree.
  const std::uint64_t whole = integral_period(s);
  const double at = static_cast<double>(whole != 0 ? index % whole : index);
  double cycle = at / s.period + s.phase;
  cycle -= std::floor(cycle);
  switch (s.waveform) {
    case emu::Waveform::Square: return s.offset + (cycle < 0.5 ? s.amplitude : -s.amplitude);
    case emu::Waveform::Triangle:
      // Rises from -1 at cycle 0 to 1 at 0.5, then falls back; both halves give 1 at the midpoint.
      return s.offset + s.amplitude * (cycle < 0.5 ? 4 * cycle - 1 : 3 - 4 * cycle);
    default: return s.offset + s.amplitude * std::sin(2 * std::numbers::pi * cycle);
  }
}

std::uint64_t SignalBank::whole_period(int channel) const {
  const emu::AnalogSignal& s = signals_[static_cast<std::size_t>(channel) % signals_.size()];
  if (s.waveform == emu::Waveform::Noise) return 0;
  // A constant repeats after one sample. These tests mirror those in `volts` and must change with
  // them.
  if (s.waveform == emu::Waveform::Dc || !(s.period > 0)) return 1;
  return integral_period(s);
}

}  // namespace cv::lvrt
