/* A program's part linked to the LabVIEW function library: it calls the library's CVDIOConfig and
 * CVTSEQStreamConvert, names that the HP VEE driver and the stream converter carry too. */
#include <stdint.h>

#include "cvaqlv32/cvaqlv32.h"

/* 1 when the LabVIEW library's CVDIOConfig configured the digital board's clocked input (it
 * answers 0 and writes the task's handle), else 0. */
__attribute__((visibility("default"))) int ConfigureDigitalLines(void) {
  uint32_t flags[256] = {0};
  for (int line = 0; line < 8; ++line) flags[line] = 1;
  int32_t task = -7, values = -7, per_frame = -7, lines = -7;
  const int32_t result = CVDIOConfig(1, 0, 16, flags, 1, &task, &values, &per_frame, &lines);
  return result == 0 && task != -7 && task != 0 ? 1 : 0;
}

/* What CVTSEQStreamConvert answers for a file that is not there. */
__attribute__((visibility("default"))) int ConvertMissingStream(void) {
  static const uint8_t input[] = "\x0Bno-such.dat";
  static const uint8_t output[] = "\x0Bno-such.txt";
  int32_t scans = 0;
  return CVTSEQStreamConvert(1, 0.0, 1000.0, input, output, &scans, -1, 0);
}
