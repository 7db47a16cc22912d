/*
 * Pure arithmetic over an analog-input record: the configuration word and clock divisor for the
 * board, and the FIFO factor, timer choice and event wait that the worker reads before it starts
 * the transfer.
 */
#include "AnalogInputConfig.h"

#include <algorithm>
#include <cmath>

#include "corvane/cv_clocks.h"
#include "win/winevent.h"

namespace corvane {

// Fields are shifted in unmasked, so each value must fit its own width; a default record gives
// 0x65E.
DWORD ConfigurationWord(const AnalogInputConfig& c) {
  const auto b = [](LONG v) { return static_cast<DWORD>(v); };
  return b(c.inputType) | b(c.inputMode) << 1 | b(c.inputRange) << 2 | b(c.cvStartClock) << 3 | b(c.cvEdge) << 5 |
         b(c.clStartClock) << 6 | b(c.clEdge) << 8 | b(c.cvBase) << 9 | b(c.clBase) << 10 | b(c.startTrigger) << 11 |
         b(c.stopTrigger) << 13;
}

DWORD TicksLessOneHalfEvenDivisor(LONG base, LONG sampleRate) {
  const double clock = base == 1 ? cv::kFastBaseClockHz : cv::kSlowBaseClockHz;
  // At 880000 Hz the 33-MHz base gives 37.5 ticks, and 36.5 rounds to the even 36.
  const double divisor = std::nearbyint(clock / static_cast<double>(std::max<LONG>(sampleRate, 1)) - 1);
  const double floor = base == 1 ? 27 : 0;
  return static_cast<DWORD>(std::clamp(divisor, floor, 4294967295.0));
}

int FifoFactor(DWORD fifoSize) {
  switch (fifoSize) {
    case 1024: return 8;
    case 4096: case 16384: case 32768: case 65536: return 2;
    default: return 0;
  }
}

bool WantsTimer(const AnalogInputConfig& c, int factor) {
  // Multiplied as doubles, since rate times channels can overflow a LONG.
  return static_cast<double>(c.sampleRate) * c.channelCount < static_cast<double>(c.fifoSize) * factor;
}

DWORD WaitTime(const AnalogInputConfig& c) {
  if (c.startTrigger != 0 || c.clStartClock == 2 || c.cvStartClock == 2) return INFINITE;
  const double perSecond = static_cast<double>(std::max<LONG>(c.sampleRate, 1)) * std::max<LONG>(c.channelCount, 1);
  // Three quarters of the FIFO's fill time: 65536 samples at 1000 a second wait 49152 ms.
  const double ms = std::nearbyint(static_cast<double>(c.fifoSize) / perSecond * 750);
  // The upper limit stays one below INFINITE, so a long finite wait cannot become an endless one.
  return static_cast<DWORD>(std::clamp(ms, 3000.0, 4294967294.0));
}

}  // namespace corvane
