/* The LabVIEW function library cvaqlv32 (libcvaqlv32.so): the functions LabVIEW diagrams call by
 * name. Plain C; every export has C linkage and returns an int32 library code (0 or a negative
 * code of the library's error set) unless it says otherwise.
 *
 * Caller contract, as for LabVIEW's call-library nodes:
 * - Strings are length-prefixed: one count byte (0..255), then that many bytes, no terminator.
 *   An input string is taken as exactly its counted bytes. An output string needs room for 256
 *   bytes (count byte and 255 characters); the library writes the text, then its count byte.
 * - Arrays are pointers to their first element. Where a call has no length argument, the caller
 *   sizes the array as the call's counts imply; the library writes no more than that.
 * - Numbers the library returns are written through pointers; a refused call leaves them as they
 *   were unless the call says otherwise.
 * - Board numbers count from 1 to 8. Task handles are the values the configuration calls hand out;
 *   0 is never a handle.
 * Calls for different tasks may come from different threads at once; two calls on the same task
 * are the caller's to serialise. */
#ifndef CVAQLV32_CVAQLV32_H
#define CVAQLV32_CVAQLV32_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CVAQLV32_API __attribute__((visibility("default")))

/* Room of an output string: the count byte and 255 characters. */
#define CVAQLV32_PSTR_BYTES 256

/* ---- Error texts ---------------------------------------------------------------------------
 * "Source : " + source + " ; Message : " + the code's text ("Unknown error" outside the set), at
 * most 255 characters, into `out`; returns 0. Code 0 leaves `out` untouched. */
CVAQLV32_API int32_t CVError(int32_t code, const uint8_t* source, uint8_t* out);
/* Builds the same text and hands it to nobody; returns 0. */
CVAQLV32_API int32_t CVErrorEx(int32_t code, const uint8_t* source);
/* Does nothing; returns 1. */
CVAQLV32_API int32_t CVOpenWebBrowser(const uint8_t* address);
/* Not offered by this library (the digital-stream converter is a separate library): -10240. */
CVAQLV32_API int32_t CVTSEQStreamConvert(int32_t words_per_scan, double start_time, double rate,
                                         const uint8_t* input_file, const uint8_t* output_file, int32_t* scans,
                                         int32_t select, int32_t mode);

/* ---- Board level ---------------------------------------------------------------------------
 * Board `board` (1..8; a value of 0x1000000 or more first loses 0xFFFFFF, so an analog-input
 * handle names its own board). The texts are the model name, serial number, calibration and
 * manufacture dates; the gain set is 0 for gains 1, 2, 4, 8; 1 for 1, 10, 100, 1000; 2 for 1, 2,
 * 5, 10; 3 for others. -10240 library not ready, -10402 no such board, -10003 a null output. */
CVAQLV32_API int32_t CVGetCapabilities(uint32_t board, uint32_t ignored, uint8_t* model_name, uint8_t* serial_number,
                                       uint8_t* calibration_date, uint8_t* manufacture_date, int32_t* ai_channels,
                                       int32_t* gain_set, int32_t* ao_channels, int32_t* digital_lines,
                                       int32_t* counters, int32_t* max_ai_rate, int32_t* ao_rate,
                                       int32_t* board_class);

#ifdef __cplusplus
}
#endif

#endif
