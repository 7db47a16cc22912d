/*
 * Joins the board's units into one register space and one time line. DSP accesses are offered to
 * the timers first, then the serial ports, and whatever neither owns falls through to the general
 * DSP memory, whose result becomes the caller's.
 */
#include "hardware.h"

#include "corvane/cv_protocol.h"

namespace cv::lvrt {
namespace {

// A nonzero EEPROM byte wins over the model's figure, and 1 is the last resort, so the size is
// never zero. A byte of 8 gives 8 * 1024 = 8192 samples.
std::size_t fifo_samples(const ModelTraits& traits, const EepromImage& eeprom) {
  const std::uint8_t kilo = eeprom_byte(eeprom, eeprom::kAiFifoByte);
  return static_cast<std::size_t>(kilo != 0 ? kilo : traits.ai_fifo_kilo != 0 ? traits.ai_fifo_kilo : 1) * 1024;
}

}  // namespace

Hardware::Hardware(const ModelTraits& traits, int board, const EepromImage& eeprom)
    : ao(traits), ai(traits, board, fifo_samples(traits, eeprom)), digital(traits), dsp(traits) {
  for (std::size_t i = 0; i < calibration_dacs.size(); ++i) {
    calibration_dacs[i] = calibration_dac_byte(eeprom, i);
  }
}

// Analog output goes first because analog input is handed that unit and has to find it already at
// `now`.
void Hardware::catch_up(std::chrono::nanoseconds now) {
  ao.catch_up(now);
  ai.catch_up(now, ao);
  counters.catch_up(now);
  timers.catch_up(now);
}

std::uint32_t Hardware::board_status() const {
  std::uint32_t s = 0;
  if (interrupt_enable != 0) s |= status::kBoardInterrupts;
  if (ai.running()) s |= status::kBoardAInRunning;
  if (ao.running()) s |= status::kBoardAOutRunning;
  return s;
}

bool Hardware::dsp_write(std::uint32_t address, std::uint32_t value, std::chrono::nanoseconds now) {
  if (DspTimers::owns(address)) {
    timers.write(address, value, now);
    return true;
  }
  if (EssiPorts::owns(address)) {
    essi.write(address, value);
    return true;
  }
  return dsp.write(address, value);
}

// Only the serial ports take `consume`, as reading their receive data changes status.
std::optional<std::uint32_t> Hardware::dsp_read(std::uint32_t address, std::chrono::nanoseconds now, bool consume) {
  if (DspTimers::owns(address)) return timers.read(address, now);
  if (EssiPorts::owns(address)) return essi.read(address, consume);
  return dsp.read(address);
}

bool Hardware::dsp_preset(std::uint32_t address, std::uint32_t value, std::chrono::nanoseconds now) {
  if (DspTimers::owns(address)) {
    timers.preset(address, value, now);
    return true;
  }
  if (EssiPorts::owns(address)) {
    essi.preset(address, value);
    return true;
  }
  return dsp.preset(address, value);
}

}  // namespace cv::lvrt
