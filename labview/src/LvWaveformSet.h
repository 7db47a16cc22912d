// Software waveform sets: the record of one channel's waveform, the waveform-set INI file, and
// the host's three blocks that the DSP's waveform player is loaded with (parameters, waveform
// memory, decay table), computed here without any board.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "cvaqlv32/cvaqlv32.h"

namespace cvlv {

// One channel of one set, as the public header lays it out.
using LvSWFParams = ::LvSWFParams;
static_assert(sizeof(LvSWFParams) == 16 * sizeof(double));

inline constexpr std::size_t kSwfFields = 16;
inline constexpr std::size_t kSwfSets = 8;
inline constexpr std::size_t kSwfChannels = 80;

// The field names of the file, in the record's order.
extern const std::array<std::string_view, kSwfFields> kSwfFieldNames;

// --- The waveform-set INI file --------------------------------------------------------------
// Reads the file at `path` into `records` (sets x channels of them, set-major): sections
// "[s:cc]" select a record when s < sets and cc < channels (digits required); "Key=value" lines
// set a field (key compared as a prefix from the line's start, value a decimal number read
// independently of the locale; an empty value changes nothing). Lines longer than 254
// characters are cut there (the rest is dropped); CRLF and LF both end a line; a NUL byte ends
// its line's text. 0, or -10854 when the path names no regular file or the file cannot be read:
// then no record changes.
std::int32_t ReadWaveformSetFile(std::string_view path, std::int32_t sets, std::int32_t channels,
                                 std::span<LvSWFParams> records);
// The same over text already in memory (the file's parser).
std::int32_t ParseWaveformSetText(std::string_view text, std::int32_t sets, std::int32_t channels,
                                  std::span<LvSWFParams> records);

// --- The player's blocks ----------------------------------------------------------------------
inline constexpr std::size_t kSwfParameterWords = 3200;
inline constexpr std::size_t kSwfWaveformWords = 65536;
inline constexpr std::size_t kSwfDecayWords = 4096;
inline constexpr std::uint32_t kSwfParameterTag = 0x80000000;
inline constexpr std::uint32_t kSwfWaveformTag = 0x40000000;
inline constexpr std::uint32_t kSwfDecayTag = 0x20000000;
inline constexpr std::uint32_t kSwfParameterCommand = 0x10E100;
inline constexpr std::uint32_t kSwfWaveformCommand = 0x100000;
inline constexpr std::uint32_t kSwfRecordWords = 5;
inline constexpr std::uint32_t kSwfSetStride = 400;  // parameter words of one set (80 channels)
inline constexpr double kSwfTwoPi = 6.2831853;

struct LvWaveformSet {
  std::vector<std::uint32_t> parameters = std::vector<std::uint32_t>(kSwfParameterWords, 0);
  std::vector<std::uint32_t> waveform = std::vector<std::uint32_t>(kSwfWaveformWords, 0);
  std::vector<std::uint32_t> decay = std::vector<std::uint32_t>(kSwfDecayWords, 0);
  std::uint32_t points = 0;  // N, points per period

  // N from the caller's points per period: 256 or more 255, negative 128.
  static std::uint32_t PointsFrom(std::int32_t points);
  // The waveform and parameter record of set `set`, channel `channel` of `channels`.
  void Synthesize(std::uint32_t set, std::uint32_t channel, std::uint32_t channels, double update_rate,
                  const LvSWFParams& record);
  void BuildDecayTable();
  // The words of the waveform block that are sent: N x channels x 8, at most the memory.
  std::size_t WaveformWordsSent(std::uint32_t channels) const;
};

// The playback edits' words.
std::uint32_t SwfPhaseWord(double phase, std::uint32_t points);  // no rounding term
std::uint32_t SwfFrequencyWord(double frequency, std::uint32_t points, std::uint32_t channels, double update_rate);
std::uint32_t SwfDecayStepWord(double time_constant, std::uint32_t channels, double update_rate);
std::uint32_t SwfDecayAmplitudeWord(double amplitude);

// --- Host-only conversions --------------------------------------------------------------------
// Volts to 16-bit offset codes: (floor(v x 3276.7) - 0x8000) & 0xFFFF, v held to -10..10 V.
std::int32_t ScaledToBinary(double volts);

}  // namespace cvlv
