/*
 * Turns an analog-output record and the engine's samples into the words the board takes. The
 * worker's ring path packs whole buffers through PackMultifunction, which picks a 12-bit packer by
 * the channel list; its block path calls PackChannelWord for each sample.
 */
#include <algorithm>
#include <cmath>

#include "AnalogOutputConfig.h"
#include "BoardTable.h"
#include "corvane/cv_clocks.h"

namespace corvane {
namespace {

constexpr std::uint32_t kMidScale12 = 0x800;
// Flipping the sign bit turns two's complement into offset binary: 0 becomes 0x800, and -1 (0xFFF)
// becomes 0x7FF.
constexpr std::uint32_t Offset12(std::uint32_t code) { return (code & 0xFFF) ^ kMidScale12; }

}  // namespace

DWORD OutputConfigurationWord(const AnalogOutputConfig& c) {
  const auto b = [](LONG v) { return static_cast<DWORD>(v); };
  DWORD word = b(c.clockSource) | b(c.extEdge) << 2 | b(c.autoRegen) << 13;
  // The two class tests are independent, so a board class in both masks gets both bits.
  if (c.boardClass & kClassesWithAnalogIn) word |= 0x8000;
  if (c.boardClass & kClassesWithAnalogOut) word |= 0x4000;
  return word;
}

DWORD OutputClockDivisor(LONG sampleRate) {
  return cv::DivisorFromRate(cv::kSlowBaseClockHz, static_cast<double>(sampleRate));
}

std::uint32_t PackTwoChannels(std::uint32_t x) { return Offset12(x) | Offset12(x >> 16) << 12; }
std::uint32_t PackOnChannel0(std::uint32_t sample) { return Offset12(sample) | kMidScale12 << 12; }
std::uint32_t PackOnChannel1(std::uint32_t sample) { return Offset12(sample) << 12 | kMidScale12; }

std::uint32_t PackChannelWord(LONG hwChannel, std::uint16_t sample) {
  // Channel 2 with code 0 gives 0x28000.
  return static_cast<std::uint32_t>(hwChannel) << 16 | static_cast<std::uint32_t>(sample ^ 0x8000u);
}

std::size_t PackMultifunction(const std::uint16_t* samples, std::size_t points, const AnalogOutputConfig& c,
                              std::uint32_t* out, std::size_t room) {
  if (c.channelCount >= 2) {
    // Each sample goes to the output its list entry names, whichever comes first in the list:
    // packed by list place, channels listed [1, 0] would swap the two outputs' samples.
    const bool swapped = c.channels[0] == 1 && c.channels[1] == 0;
    // A word needs a sample pair, so an odd last sample is left out: 5 points make 2 words.
    const std::size_t words = std::min(points / 2, room);
    for (std::size_t k = 0; k < words; ++k) {
      const std::uint32_t first = samples[2 * k], second = samples[2 * k + 1];
      out[k] = PackTwoChannels(swapped ? second | first << 16 : first | second << 16);
    }
    return words;
  }
  // A single channel other than 1 goes to output 0.
  const auto pack = c.channels[0] == 1 ? &PackOnChannel1 : &PackOnChannel0;
  const std::size_t words = std::min(points, room);
  for (std::size_t k = 0; k < words; ++k) out[k] = pack(samples[k]);
  return words;
}

}  // namespace corvane
