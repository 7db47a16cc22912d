/* libstepconv: converts a digital-input stream file (scans of 16-bit little-endian words, as the
 * LabVIEW function library's clocked digital input records them) into a tab-separated text table
 * of bits, for LabVIEW diagrams that call it by name.
 *
 * Strings are LabVIEW's: a count byte followed by that many characters. The call raises nothing
 * and shows nothing: any failure answers -10854 ("An error occurred accessing a file."). */
#ifndef STEPCONV_STEPCONV_H
#define STEPCONV_STEPCONV_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define STEPCONV_API __attribute__((visibility("default")))

/* Time-column modes. */
#define STEPCONV_MODE_CLOCK 0        /* 00:mm:ss.uuuuuu */
#define STEPCONV_MODE_NO_TIME 1
#define STEPCONV_MODE_CHANGES_ONLY 2 /* a line before and after each change, each bit with its time */
#define STEPCONV_MODE_SECONDS 3      /* seconds as a general number */

/* words_per_scan: 1..8 (more, or a negative count, is taken as 8; 0 is refused);
 * rate: words per second, above 0; input_file, output_file: count byte and characters;
 * scans: written with the scans read; select: negative for every bit of every word, k >= 0
 * for the four bits 4 (k mod 4) .. 4 (k mod 4) + 3 of word k / 4 (past the last group: the
 * last group); mode: one of the modes above.
 * Returns 0, or -10854. The output file is replaced; after a failure it may be incomplete. */
STEPCONV_API int32_t CVTSEQStreamConvert(int32_t words_per_scan, double start_time, double rate,
                                         const uint8_t* input_file, const uint8_t* output_file, int32_t* scans,
                                         int32_t select, int32_t mode);

#ifdef __cplusplus
}
#endif

#endif
