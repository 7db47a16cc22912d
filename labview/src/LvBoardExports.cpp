// The board-level exports.
#include <limits>

#include "CLvDriver.h"
#include "LvExport.h"
#include "LvString.h"

namespace cvlv {

namespace {

// The gain set named by the third of the board's four analog-input gains.
std::int32_t GainSet(float third_gain) {
  if (third_gain == 4.0f) return 0;
  if (third_gain == 100.0f) return 1;
  if (third_gain == 5.0f) return 2;
  return 3;
}

std::int32_t Saturated(std::uint32_t value) {
  constexpr auto kMax = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
  return static_cast<std::int32_t>(value < kMax ? value : kMax);
}

}  // namespace

}  // namespace cvlv

using namespace cvlv;

extern "C" {

CVAQLV32_API int32_t CVGetCapabilities(uint32_t board, uint32_t, uint8_t* model_name, uint8_t* serial_number,
                                       uint8_t* calibration_date, uint8_t* manufacture_date, int32_t* ai_channels,
                                       int32_t* gain_set, int32_t* ao_channels, int32_t* digital_lines,
                                       int32_t* counters, int32_t* max_ai_rate, int32_t* ao_rate,
                                       int32_t* board_class) {
  return Guarded([&] {
    const BoardLookup found = Driver().BoardFromNumber32(board);
    if (!found) return found.error;
    const void* outputs[] = {model_name, serial_number, calibration_date, manufacture_date, ai_channels, gain_set,
                             ao_channels, digital_lines, counters, max_ai_rate, ao_rate, board_class};
    for (const void* output : outputs)
      if (output == nullptr) return kErrInvalidNumeric;
    const CLvBoard& b = *found.board;
    WritePStr(model_name, b.ModelName());
    WritePStr(serial_number, b.SerialNumber());
    WritePStr(calibration_date, b.CalibrationDate());
    WritePStr(manufacture_date, b.ManufactureDate());
    *ai_channels = Saturated(b.AnalogIn()->BoardChannels());
    *gain_set = GainSet(b.AIGains()[2]);
    *ao_channels = Saturated(b.AnalogOut()->Channels());
    *ao_rate = Saturated(b.AnalogOut()->MaxRate());
    *digital_lines = b.DigitalIn()->BoardLines();
    *counters = Saturated(b.CounterTimer()->Counters());
    *max_ai_rate = Saturated(b.AnalogIn()->BoardMaxRate());
    *board_class = static_cast<int32_t>(b.BoardClass());
    return 0;
  });
}

}  // extern "C"
