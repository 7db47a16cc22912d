// The analog-input configuration record: what the engine's properties set, what the board is
// programmed from, and what the worker copies at its start.
#pragma once

#include <array>
#include <cstdint>

#include <corvane/corvane32.h>

#include "toolbox/interfaces.h"

namespace corvane {

inline constexpr std::size_t kMaxAnalogChannels = 256;

struct AnalogInputConfig {
  HANDLE adapter = nullptr;
  DWORD fifoSize = 0;
  LONG sampleRate = 1000;
  LONG channelCount = 0;
  LONG samplesPerTrigger = 1000;
  LONG defaultGain = 0;
  std::array<LONG, kMaxAnalogChannels> channels{};
  bool changed = false;
  std::array<LONG, kMaxAnalogChannels> gains{};
  LONG inputType = 0;  // 0 single-ended, 1 differential
  LONG inputMode = 1;
  LONG inputRange = 1;
  LONG triggerDelay = 0;  // the pre-trigger scan count
  LONG postTriggerScans = 0;
  LONG clStartClock = 1;
  LONG cvStartClock = 3;
  LONG clBase = 1;
  LONG cvBase = 1;
  LONG clEdge = 0;
  LONG cvEdge = 0;
  LONG startTrigger = 0;
  LONG stopTrigger = 0;
  LONG scansPerFrame = 1000;
  LONG frames = 0;
  void* driverBuffer = nullptr;
  IDaqEngine* engine = nullptr;  // the object's reference; the worker takes its own
};

// The board's configuration word of a record.
DWORD ConfigurationWord(const AnalogInputConfig& c);
// The input's own rule: round(base / rate - 1), ties to even, at least 27 on the 33-MHz base. The
// one is taken before rounding: where the ticks are k and a half, the divisor is the even one of
// k - 1 and k, where cv::DivisorFromRate (the ticks rounded, then the one taken) gives the odd
// one: one above it for an even k, one below it for an odd k.
DWORD TicksLessOneHalfEvenDivisor(LONG base, LONG sampleRate);
// The worker's FIFO factor by FIFO size; 0 for a size it refuses.
int FifoFactor(DWORD fifoSize);
// Whether the immediate-update timer runs: the FIFO would fill slower than the factor allows.
bool WantsTimer(const AnalogInputConfig& c, int factor);
// How long the worker waits for a driver event, in ms; INFINITE for external starts.
DWORD WaitTime(const AnalogInputConfig& c);

}  // namespace corvane
