// The 82C54 counter-timer exports: find the board by number, check the caller's pointers, call the
// board's counter-timer task.
#include <array>

#include "CLvDriver.h"
#include "LvExport.h"

using namespace cvlv;

extern "C" {

// The two unnamed arguments are never read. The board is looked up before value is checked, so a
// bad board number is the error reported even when the pointer is null as well.
CVAQLV32_API int32_t CVUCTControl(uint16_t board, uint32_t, uint32_t counter, int16_t code, uint32_t count,
                                  uint32_t count_format, uint32_t, int16_t* value, uint16_t clock_source,
                                  uint16_t gate_mode, uint16_t gate_level) {
  return Guarded([&] {
    const BoardLookup found = Driver().BoardFromNumber16u(board);
    if (!found) return found.error;
    if (value == nullptr) return kErrInvalidNumeric;
    std::uint16_t reading = 0;
    // The reading is handed back whatever Run returns, so after an error the caller finds what Run
    // left in it, or the 0 it started from. It is 16 bits unsigned in a signed parameter: 40000
    // arrives as -25536, and the caller gets it back by reading the same bits as unsigned.
    const int32_t result = found.board->CounterTimer()->Run(
        {counter, code, count, count_format, clock_source, gate_mode, gate_level}, reading);
    *value = static_cast<int16_t>(reading);
    return result;
  });
}

CVAQLV32_API int32_t CVUCTFreqStart(uint16_t board, uint32_t, uint8_t counter0, uint8_t counter1, uint8_t counter2) {
  return Guarded([&] {
    const BoardLookup found = Driver().BoardFromNumber16u(board);
    if (!found) return found.error;
    return found.board->CounterTimer()->StartMeasurement(counter0 != 0, counter1 != 0, counter2 != 0);
  });
}

CVAQLV32_API int32_t CVUCTFreqReady(uint16_t board, uint32_t) {
  return Guarded([&] {
    const BoardLookup found = Driver().BoardFromNumber16u(board);
    if (!found) return found.error;
    // The task's answer and a failed board lookup share the return value, so a caller has to tell
    // them apart by value.
    return found.board->CounterTimer()->MeasurementDone();
  });
}

CVAQLV32_API int32_t CVUCTFreqGet(uint16_t board, uint32_t, int16_t* counter0, int16_t* counter1,
                                  int16_t* counter2) {
  return Guarded([&] {
    const BoardLookup found = Driver().BoardFromNumber16u(board);
    if (!found) return found.error;
    if (counter0 == nullptr || counter1 == nullptr || counter2 == nullptr) return kErrInvalidNumeric;
    // The task fills a local array, so a failed call leaves all three of the caller's counters as
    // they were.
    std::array<std::uint16_t, CLvCounterTimer::kCounters> values{};
    const int32_t result = found.board->CounterTimer()->Measured(values);
    if (result != 0) return result;
    *counter0 = static_cast<int16_t>(values[0]);
    *counter1 = static_cast<int16_t>(values[1]);
    *counter2 = static_cast<int16_t>(values[2]);
    return 0;
  });
}

CVAQLV32_API int32_t CVUCTGetTimebase(int16_t board, uint32_t, double* timebase) {
  return Guarded([&] {
    const BoardLookup found = Driver().BoardFromNumber16(board);
    if (!found) return found.error;
    if (timebase == nullptr) return kErrInvalidNumeric;
    // The result is written through the dereferenced pointer, which is why the null test has to
    // come first.
    return found.board->CounterTimer()->Timebase(*timebase);
  });
}

}  // extern "C"
