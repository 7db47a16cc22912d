/* A program's part linked to the stream converter, whose CVTSEQStreamConvert the LabVIEW function
 * library carries too (answering that it does not convert). */
#include <stdint.h>

#include "stepconv/stepconv.h"

/* What CVTSEQStreamConvert answers for a file that is not there. */
__attribute__((visibility("default"))) int ConvertMissingStream(void) {
  static const uint8_t input[] = "\x0Bno-such.dat";
  static const uint8_t output[] = "\x0Bno-such.txt";
  int32_t scans = 0;
  return CVTSEQStreamConvert(1, 0.0, 1000.0, input, output, &scans, -1, 0);
}
