// PCM WAV clips: the format and samples of a RIFF file whatever chunks it carries, and the
// canonical 44-byte form, whose header words give the clip's true length (a clip written to a
// pipe carries placeholders there).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quillon {

struct PcmWave {
  std::uint16_t channels = 1;
  std::uint32_t sampleRate = 0;
  std::uint16_t bitsPerSample = 16;
  std::vector<std::uint8_t> data;  // whole frames only

  std::uint32_t BlockAlign() const { return std::uint32_t(channels) * bitsPerSample / 8; }
  std::uint32_t ByteRate() const { return sampleRate * BlockAlign(); }
};

// None for a file that is not RIFF/WAVE integer PCM (8, 16, 24 or 32 bits, 1 to 8 channels)
// with a format and a data chunk. A data chunk claiming more than the file holds gives what is
// there.
std::optional<PcmWave> ReadPcmWave(std::span<const std::uint8_t> file);
std::vector<std::uint8_t> WritePcmWave(const PcmWave& wave);

}  // namespace quillon
