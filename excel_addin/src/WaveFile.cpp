/*
 * Walks the chunks of a RIFF image in memory up to its data chunk, and writes a wave back behind a
 * fixed 44-byte header. Numbers pass byte by byte, lowest first, so the host's byte order plays no
 * part.
 */
#include "WaveFile.h"

#include <algorithm>
#include <cstring>

namespace quillon {
namespace {

std::uint32_t LittleEndian(std::span<const std::uint8_t> b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= std::uint32_t(b[at + std::size_t(i)]) << (8 * i);
  return v;
}

bool Is(std::span<const std::uint8_t> b, std::size_t at, const char* id) { return std::memcmp(b.data() + at, id, 4) == 0; }

}  // namespace

std::optional<PcmWave> ReadPcmWave(std::span<const std::uint8_t> file) {
  if (file.size() < 12 || !Is(file, 0, "RIFF") || !Is(file, 8, "WAVE")) return std::nullopt;
  std::optional<PcmWave> format;
  for (std::size_t at = 12; file.size() - at >= 8;) {
    const std::size_t size = LittleEndian(file, at + 4, 4), body = at + 8;
    // Clamped to what the file holds: a size word of 0xFFFFFFFF with 1000 bytes left after the
    // chunk header gives 1000.
    const std::size_t held = std::min(size, file.size() - body);
    if (Is(file, at, "fmt ")) {
      if (held < 16 || LittleEndian(file, body, 2) != 1) return std::nullopt;  // integer PCM only
      PcmWave w;
      w.channels = std::uint16_t(LittleEndian(file, body + 2, 2));
      w.sampleRate = LittleEndian(file, body + 4, 4);
      w.bitsPerSample = std::uint16_t(LittleEndian(file, body + 14, 2));
      if (w.channels < 1 || w.channels > 8 || w.sampleRate == 0 || w.sampleRate > 384000 ||
          (w.bitsPerSample != 8 && w.bitsPerSample != 16 && w.bitsPerSample != 24 && w.bitsPerSample != 32))
        return std::nullopt;
      format = std::move(w);
    } else if (Is(file, at, "data")) {
      if (!format) return std::nullopt;
      // Drops a cut last frame: 16-bit stereo has 4-byte frames, so 1002 held bytes give 1000. The
      // format checks above keep BlockAlign at 1 or more.
      const std::size_t whole = held - held % format->BlockAlign();
      format->data.assign(file.begin() + std::ptrdiff_t(body), file.begin() + std::ptrdiff_t(body + whole));
      return format;
    }
    if (held < size) break;
    at = body + held + (held & 1);  // chunks are padded to even sizes
    // An odd last chunk without its pad byte puts `at` one past the end, where the loop's unsigned
    // subtraction would wrap.
    if (at > file.size()) break;
  }
  return std::nullopt;
}

std::vector<std::uint8_t> WritePcmWave(const PcmWave& wave) {
  const auto data = std::uint32_t(wave.data.size());
  std::vector<std::uint8_t> b(44 + wave.data.size());
  const auto put = [&b](std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
  };
  std::memcpy(b.data(), "RIFF", 4);
  // The RIFF size leaves out its own 8-byte chunk header: 44 - 8 = 36 plus the data.
  put(4, 36 + data, 4);
  std::memcpy(b.data() + 8, "WAVEfmt ", 8);
  put(16, 16, 4);
  put(20, 1, 2);  // PCM
  put(22, wave.channels, 2);
  put(24, wave.sampleRate, 4);
  put(28, wave.ByteRate(), 4);
  put(32, wave.BlockAlign(), 2);
  put(34, wave.bitsPerSample, 2);
  std::memcpy(b.data() + 36, "data", 4);
  put(40, data, 4);
  std::copy(wave.data.begin(), wave.data.end(), b.begin() + 44);
  return b;
}

}  // namespace quillon
