// The analog-output configuration record: what the engine's properties set, what the board is
// programmed from, and what the worker copies at its start; with the arithmetic of the output.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include <corvane/corvane32.h>

#include "toolbox/interfaces.h"

namespace corvane {

inline constexpr std::size_t kMaxOutputChannels = 32;
// Clock sources of the "ClockSource" property, in the board's configuration field.
inline constexpr LONG kClockSoftware = 0, kClockInternal = 1, kClockExternal = 2;

struct AnalogOutputConfig {
  HANDLE adapter = nullptr;
  DWORD fifoSize = 0;
  LONG sampleRate = 1000;
  LONG channelCount = 0;
  std::array<LONG, kMaxOutputChannels> channels{};  // hardware channels in list order
  LONG triggerType = 0;
  LONG clockSource = kClockInternal;
  LONG extEdge = 0;
  LONG singleValueState = 0;  // 1: prepared for single values
  LONG autoRegen = 0;
  IDaqEngine* engine = nullptr;  // the object's reference; the worker takes its own
  LONG bufferSize = 0;           // scans per engine buffer
  LONG bufferCount = 0;
  CvBoardClass boardClass = 0;
};

// The board's configuration word of a buffered output.
DWORD OutputConfigurationWord(const AnalogOutputConfig& c);
// round(11 MHz / rate) - 1, ties to even.
DWORD OutputClockDivisor(LONG sampleRate);

// Engine codes are two's complement; the board takes offset binary. Each 12-bit field of a
// multifunction board's word is masked, so that a negative code cannot carry into its
// neighbour.
// Two channels: one engine word (channel list entry 0 low, entry 1 high) makes one board word.
std::uint32_t PackTwoChannels(std::uint32_t x);
// One channel: each 16-bit half of an engine word makes a board word, the other output held at
// mid-scale.
std::uint32_t PackOnChannel0(std::uint32_t sample);
std::uint32_t PackOnChannel1(std::uint32_t sample);
// An analog-output board's FIFO word: the channel above a 16-bit code.
std::uint32_t PackChannelWord(LONG hwChannel, std::uint16_t sample);

// Packs `points` 16-bit engine samples of a multifunction board's buffer into board words, by
// the channel list (one or two channels); the number of words made, at most `room`.
std::size_t PackMultifunction(const std::uint16_t* samples, std::size_t points, const AnalogOutputConfig& c,
                              std::uint32_t* out, std::size_t room);

}  // namespace corvane
