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
/* Board events. `handle_or_board` is a task handle (its task answers) or a board number 1..8
 * (kinds 6, 7 and 8 then reach the board's counter-timer task). Kinds: 0 data ready, 1, 2 buffer
 * error, 3 time-out, 4 and 5 the digital-input interrupt, 6, 7, 8 the counter events, 9 all
 * events; others carry no event. Analog-input tasks answer -10403, analog-output handles -10003,
 * digital-output handles and board numbers with other kinds -10629; -10003 neither a handle nor a
 * board number, -10402 a board that is not there, -10240 library not ready. The digital-input
 * task waits `timeout_seconds` and answers -10800 when nothing came. */
CVAQLV32_API int32_t CVEnableEvent(uint32_t handle_or_board, int32_t event_kind);
CVAQLV32_API int32_t CVWaitForEvent(uint32_t handle_or_board, int32_t event_kind, float timeout_seconds);
CVAQLV32_API int32_t CVDisableEvent(uint32_t handle_or_board, int32_t event_kind);
/* PXI trigger routing of board `board` (as for CVGetCapabilities): connect (non-zero) signal 0..4
 * to trigger line `line` or disconnect it, apply the routing, and with `save` keep it on the board.
 * A failing step ends the call with the board API's own negative result (outside the library's
 * set; -1 for a board without routing or a signal above 4). A refused connection (a busy line)
 * answers 0: read the line back. */
CVAQLV32_API int32_t CVRoutePXISignal(uint32_t board, int32_t connect, int32_t signal, int32_t line, int32_t save);
/* The line signal `signal` is routed to, 255 when none; `restore` first reloads and applies the
 * saved routing. -10003 a null output. */
CVAQLV32_API int32_t CVGetPXISignalState(uint32_t board, int32_t restore, int32_t signal, int32_t* line);
/* No board needed. Thermocouple volts to whole degrees (type 1 J, any other K; unit 1 Celsius,
 * any other Fahrenheit): the table entry the search ends on, 9999 above the table, -9999 below it
 * (never converted). */
CVAQLV32_API double CVAIConvertVoltageToTemp(float volts, int16_t type, int16_t unit);
/* No board needed. A channel list ("1,3;105"; separators ',' and ';') to flags: n below 100 sets
 * flags[n] = 1, n of 100 or more flags[n - 100] = 101; positions outside 0..capacity - 1 are
 * skipped. On entry *count is the capacity of flags[] (nothing happens when it is 0 or less); on
 * return the number of flags set. The text "1" alone sets flags[index] (count 1); "0" alone
 * clears flags[0] when index is 0 (count 0). A null text or LabVIEW's -1 means no string:
 * count 0. */
CVAQLV32_API void CVStrToChannels(const uint8_t* text, int32_t* flags, int32_t* count, int32_t index);

/* ---- Digital I/O ---------------------------------------------------------------------------
 * Two tasks per board: input (direction 1, handle board index + 0x4000000) and output (2, board
 * index + 0x8000000). `line_flags` holds one flag per board line (the digital-line count of
 * CVGetCapabilities); a flag of 1 configures its line, on digital-I/O boards also 101 (the
 * array itself is never changed). -10612 another direction or the wrong kind of task, -10686 no
 * line configured, -10244 the subsystem cannot be held, -10629 port calls on boards without
 * ports, -10842 a board failure. */
CVAQLV32_API int32_t CVDIOConfig(int16_t board, uint32_t ignored, int32_t block_size, const uint32_t* line_flags,
                                 int16_t direction, int32_t* task_handle, int32_t* buffer_values,
                                 int32_t* values_per_frame, int32_t* line_count);
/* Polled (clocked 0): the poller of the task's direction at `rate` (0 or above 450000: 450000),
 * the whole rate into *actual_rate; total 0 continuous, negative the ring's size. Clocked:
 * digital-I/O boards only (else -10403). Input: with a non-empty path the stream file is created
 * and the stream worker started. Output: played from the stream file at `path` (its header
 * checked, -10854), or with an empty path from CVDOStreamBuffered; the whole rate (0: 20000) into
 * *actual_rate. The model-390 input is not offered (-10242). */
CVAQLV32_API int32_t CVDIOStart(uint32_t task_handle, double timeout_seconds, int32_t total, float rate,
                                const uint8_t* stream_path, int32_t stream_word, int8_t clocked, int8_t values_16bit,
                                int8_t use_list, float* actual_rate, uint32_t dsp_register_a,
                                uint32_t dsp_register_b);
/* Ends the task; *task_handle becomes 0. Reset: outputs to 0 (digital-I/O boards: reset). */
CVAQLV32_API int32_t CVDIOClear(int32_t* task_handle, int8_t reset_outputs);
CVAQLV32_API int32_t CVDIOSingleRead(uint32_t task_handle, uint32_t mask, int32_t* value);
CVAQLV32_API int32_t CVDIOSingleWrite(uint32_t task_handle, uint32_t value, int32_t mask);
/* Port `port & 7` of a digital-I/O board, 16 bits. */
CVAQLV32_API int32_t CVDIORead(uint32_t task_handle, int32_t port, int16_t* value);
CVAQLV32_API int32_t CVDIOWrite(uint32_t task_handle, int32_t port, int32_t value);
/* *count values (0 or less: the ring's size) from the input poller's ring into `values`, which
 * holds that many; waits up to the time-out (-1: as long as the count takes at the rate). Too
 * few values in time: -10800 with *count 0; the poller gone: status 3 and -10804. Status 2: the
 * total was passed. */
CVAQLV32_API int32_t CVDIOBufferRead(uint32_t task_handle, int32_t* count, int32_t* read_index, uint32_t ignored,
                                     float timeout_seconds, int32_t* write_index, int16_t* status, int16_t* values,
                                     uint32_t* remaining);
/* Fills the output poller's ring with the first `count` values of `values`, repeated; an offset
 * of 1 .. ring - 1 in *offset_count starts there. *offset_count gets the values taken; status 2,
 * or 4 once the total was passed. */
CVAQLV32_API int32_t CVDIOBufferWrite(uint32_t task_handle, int32_t* blocks_done, int32_t* offset_count,
                                      uint32_t ignored_a, uint32_t ignored_b, uint32_t ignored_c, int16_t* status,
                                      const int16_t* values, int32_t count);
/* The input task's configured line count; 0 for any other handle. */
CVAQLV32_API int32_t CVDIActiveChannels(uint32_t task_handle);

/* ---- Digital-input interrupts (input tasks; any other handle -10003) ------------------------
 * Arms the first min(count, 8) masks and starts the interrupt watcher; -10842 a board failure. */
CVAQLV32_API int32_t CVDIIRQMask(uint32_t task_handle, uint32_t count, int8_t re_enable, int8_t re_arm,
                                 const int32_t* masks);
/* Waits up to the time-out for the data of an interrupt; writes min(count, 8, lines) entries of
 * each output (zeros unless data came) and *timed_out 0 or 1; -10800 while timed out (at once
 * for a time-out of 0). */
CVAQLV32_API int32_t CVDIIRQStatus(uint32_t task_handle, double timeout_seconds, uint32_t count, int32_t* first,
                                   int32_t* second, uint8_t* timed_out);
/* The latched words now, 16 bits each; -10003 a board failure. */
CVAQLV32_API int32_t CVDIGetIRQData(uint32_t task_handle, int32_t* first, int32_t* second);

/* ---- Timed digital sequences (digital-I/O boards) -----------------------------------------
 * The sequence handle is board index + 0x80000; unknown handles -10003. */
CVAQLV32_API int32_t CVTSEQConfig(int16_t board, uint32_t ignored, int32_t* sequence_handle);
/* The two words of a double (low word first): the DSP clock of the next clocked input start. */
CVAQLV32_API int32_t CVTSEQAddParam(uint32_t sequence_handle, int32_t low_word, int32_t high_word);
/* Plays the first min(step_count, 128) steps of 16 words each; a board that refuses leaves the
 * sequence not running (the status records show it), the result is still 0. */
CVAQLV32_API int32_t CVTSEQStart(uint32_t sequence_handle, uint32_t step_count, const int32_t* steps);
/* min(count, 128) status records of 12 words: reading A, step number, reading B, read flag,
 * reading C, then zeros. */
CVAQLV32_API int32_t CVTSEQStatus(uint32_t sequence_handle, uint32_t count, uint32_t* records);

/* ---- Analog input ----------------------------------------------------------------------------
 * One task per board, handle board index + 0x1000000. The flag and gain arrays of a
 * configuration hold one entry per board channel (the analog-input count of CVGetCapabilities,
 * at most 64); a flag of exactly 1 lists its channel. Gain codes: 0 gain 1; 1, 2, 3 gains 2, 4,
 * 8; 4, 5, 6 gains 10, 100, 1000; 7, 8 gains 5, 10. Ranges: 0 unipolar 5 V, 1 unipolar 10 V,
 * 2 bipolar 5 V, 3 bipolar 10 V. Reads write `scans` x channel-count values into volts[] and
 * raw[] (either may be null), channels of a scan in list order. Unknown handles -10003,
 * -10686 no channel listed. */
CVAQLV32_API int32_t CVAIConfig(int16_t board, int32_t buffer_size, uint32_t ignored_a, int32_t* task_handle,
                                int32_t* channel_count, int16_t range, const int32_t* gain_codes, int32_t input_mode,
                                const int32_t* use_flags, int16_t configuration_code, uint32_t ignored_b);
/* Conversion clock 1 internal, 4 continuous, 0, 2, 3 external; scan clock 0 unbuffered, 1 at
 * scan_clock_rate, 2 and 3 external, above 3 continuous. *rate is clamped (2 Hz .. the board's
 * maximum) and written back; total below 1 is continuous. */
CVAQLV32_API int32_t CVAIStart(uint32_t task_handle, int32_t total_scans, int16_t conversion_clock, uint32_t ignored,
                               float* rate, int16_t scan_clock, float scan_clock_rate);
/* Waits for *scans scans (time-out negative: as long as they take at the rate, plus 1 s) and
 * writes back the scans delivered; *done 1 once the total was passed, *backlog the scans of the
 * last block not taken. */
CVAQLV32_API int32_t CVAIRead(uint32_t task_handle, uint32_t* scans, float timeout_seconds, uint32_t ignored,
                              uint8_t* done, int32_t* backlog, float* volts, uint16_t* raw, int32_t wait_mode);
/* Copies *scans scans the occurrence worker gathered (read modes 2 and 4 take whole blocks,
 * 1 and 4 jump ahead after an overrun); *scans 0 on a failure. -10600 without worker. */
CVAQLV32_API int32_t CVAIReadAsync(uint32_t task_handle, uint32_t* scans, float timeout_seconds, uint32_t ignored_a,
                                   uint32_t ignored_b, uint32_t ignored_c, float* volts, uint16_t* raw,
                                   int32_t read_mode);
/* Ends the task; *task_handle becomes 0. */
CVAQLV32_API int32_t CVAIClear(int32_t* task_handle);
/* Counts; 0 for an unknown handle. */
CVAQLV32_API int32_t CVAIActiveChannels(uint32_t task_handle);
CVAQLV32_API int32_t CVAIRecommendedScans(uint32_t task_handle);
CVAQLV32_API int32_t CVAIGetNbScansPerRead(uint32_t task_handle);
CVAQLV32_API int32_t CVAIGetDataCount(uint32_t task_handle, int32_t* count);
/* gain_codes: one per list position (-1 keeps), or null. */
CVAQLV32_API int32_t CVAIFineTune(uint32_t task_handle, int32_t stop_on_buffer_error, uint32_t scans_per_block,
                                  uint32_t stop_mode, int32_t worker_switch, const int32_t* gain_codes,
                                  int32_t double_fetch, uint32_t ignored_a, uint32_t ignored_b);
/* One scan: volts[] and raw[] hold one value per list position. */
CVAQLV32_API int32_t CVAISingleScan(uint32_t task_handle, int16_t output_selector, uint32_t ignored,
                                    float delay_seconds, float* volts, uint16_t* raw, int16_t* first_out,
                                    int16_t* second_out);
/* Type 0 none, 1 analog level, 2 and 3 digital lines, 4 hardware; -10087 for a handle that is
 * not an analog-input one. A level, hysteresis or delay out of range is written back as 0. */
CVAQLV32_API int32_t CVSetTrigger(uint32_t task_handle, int16_t trigger_type, int16_t edge, uint32_t ignored,
                                  const uint8_t* tokens, float* level, float* hysteresis, int16_t flag, float* delay,
                                  uint32_t trigger_count, float timeout_seconds, int32_t pre_trigger_scans,
                                  int32_t post_trigger_scans);
/* Action 1 with kinds 0..2 attaches *occurrence (fired by the worker once per block through the
 * host's Occur), action 0 detaches it. */
CVAQLV32_API int32_t CVOccurrence(uint32_t task_handle, int16_t action, int16_t event_kind, const uint8_t* ignored,
                                  uint32_t ignored_a, uint32_t ignored_b, uint32_t ignored_c, uint32_t ignored_d,
                                  uint32_t ignored_e, int32_t* occurrence);
/* The step-by-step style: group, hardware, clock, buffer, control, read. */
CVAQLV32_API int32_t CVAI_Group_Config(int16_t board, uint32_t ignored, const int32_t* channel_flags, int32_t count,
                                       int32_t* task_handle, int32_t* channel_count);
/* channel_flags and gain_codes hold `count` entries (gain_codes one when count is 0). */
CVAQLV32_API int32_t CVAI_Hardware_Config(uint32_t task_handle, const int32_t* channel_flags, int32_t count,
                                          int16_t range, int32_t input_mode, const int32_t* gain_codes,
                                          const uint8_t* ignored, uint32_t ignored_a, uint32_t ignored_b,
                                          uint32_t ignored_c, uint32_t ignored_d, uint32_t ignored_e,
                                          uint32_t ignored_f, uint32_t ignored_g, uint32_t ignored_h,
                                          uint32_t ignored_i);
/* Clock 1 scan, 2 conversion; source 0 internal, 1 external. */
CVAQLV32_API int32_t CVAI_Clock_Config(uint32_t task_handle, int16_t which_clock, int16_t source,
                                       const uint8_t* ignored, float rate, uint32_t ignored_a, uint32_t ignored_b,
                                       float* actual_rate, float* period, float* base_clock, int32_t* divisor);
CVAQLV32_API int32_t CVAI_Buffer_Config(uint32_t task_handle, int32_t scans, uint32_t ignored, int16_t action);
/* 0 start, 1 and 2 pause, 3 resume, 4 clear. */
CVAQLV32_API int32_t CVAI_Control(uint32_t task_handle, int16_t control_code, int32_t scans_per_read,
                                  uint32_t ignored, int32_t number_of_reads);
/* scans (-1 scans per read, 0 100, mode 2 counts reads) x channels values into volts[] and
 * raw[]; a time-out clears the task; -10805 once the reader was overrun. */
CVAQLV32_API int32_t CVAI_Buffer_Read(uint32_t task_handle, uint32_t scans, uint32_t ignored_a, uint32_t ignored_b,
                                      float timeout_seconds, int32_t mode, uint32_t ignored_c, uint32_t ignored_d,
                                      uint32_t ignored_e, uint32_t ignored_f, uint32_t ignored_g, uint32_t ignored_h,
                                      uint32_t ignored_i, uint32_t ignored_j, float* volts, uint16_t* raw,
                                      int32_t* values, int32_t* backlog, int16_t* status, uint32_t ignored_k,
                                      uint32_t ignored_l, uint32_t ignored_m, uint32_t ignored_n);
/* ---- Analog output (handle board index + 0x2000000) ---------------------------------------
 * Multifunction boards have two 12-bit outputs; analog-output boards (class 0x10) up to 32, 96
 * on models 337 and 340. `channel_flags` holds one flag per output (the analog-output count of
 * CVGetCapabilities); a flag of 1 lists its output. -10003 an unknown handle or a null pointer,
 * -10686 no output listed, -10244 the subsystem cannot be held, -10461 the board refused a start
 * or set-up, -10842 another board failure. */
CVAQLV32_API int32_t CVAOConfig(int16_t board, uint32_t buffer_bytes, int32_t* task_handle, int32_t* channel_count,
                                const int32_t* channel_flags, int32_t keep_outputs, int32_t update_channel,
                                int8_t trigger_code);
/* `volts` holds one value per listed output, in channel order. On multifunction boards an
 * output that is not listed goes to mid-scale. */
CVAQLV32_API int32_t CVAOWriteOneUpdate(int16_t board, const double* volts, const int32_t* channel_flags,
                                        int32_t keep_outputs, int32_t update_count, int8_t reset);
/* Modes 2, 3 refilled; 4 one regenerated frame; 5 repeated `repetitions` times; 6 DSP memory;
 * 7 waveform sets; others single updates. *rate in: Hz (0 or less 20000); out: the rate set. */
CVAQLV32_API int32_t CVAOStart(uint32_t task_handle, int32_t repetitions, int16_t mode, float* rate);
/* `data` holds *values words per output on analog-output boards, else *values packed words
 * (output 0 in bits 0-11, output 1 in bits 12-23). *values becomes the values per channel of a
 * frame. Mode 5 answers -10599 once started. -10003 a count of 0 or less. */
CVAQLV32_API int32_t CVAOWaveInit(uint32_t task_handle, int32_t* values, uint32_t ignored_a, const uint32_t* data,
                                  uint32_t ignored_b);
/* Waits for the board to play a frame, then refills up to *values scans from `data`; *values
 * becomes the scans taken (0 on a failure). -10800 timed out. */
CVAQLV32_API int32_t CVAOWave(uint32_t task_handle, int32_t* values, float timeout_seconds, const uint32_t* data,
                              uint32_t ignored);
/* Never blocks. *finished 1 once a mode-5 output has ended (its task then cleared: -10606). */
CVAQLV32_API int32_t CVAOWait(uint32_t task_handle, int8_t stop, uint8_t* finished);
CVAQLV32_API int32_t CVAOClock(uint32_t task_handle, uint32_t ignored_a, uint32_t ignored_b, uint32_t ignored_c,
                               uint32_t ignored_d, float* rate, float* period, float* base_clock, int32_t* divisor);
/* Ends the task; *task_handle becomes 0. Reset: outputs to mid-scale. */
CVAQLV32_API int32_t CVAOClear(int32_t* task_handle, int8_t reset);
CVAQLV32_API int32_t CVAOSWTrig(uint32_t task_handle, int8_t start, int8_t stop);
/* Mode 6 on analog-output boards. The update takes *values values per listed output (an offset
 * outside 0..65535) and answers the values taken, or *values values at that DSP offset. */
CVAQLV32_API int32_t CVAODSPMemWaveConfig(uint32_t task_handle, int32_t* values, int8_t flag_a, int8_t flag_b,
                                          int8_t flag_c);
CVAQLV32_API int32_t CVAODSPMemWaveUpdate(uint32_t task_handle, uint32_t* values, const int32_t* data,
                                          int32_t offset);
/* The buffered style. Group: the first min(count, outputs) flags; none listed answers 0 with no
 * handle. Buffer_Write: `count` volts, column j (one per listed output) from j x count /
 * outputs; held to -10..10 V. */
CVAQLV32_API int32_t CVAO_Group_Config(int16_t board, uint32_t ignored, const int32_t* channel_flags, int32_t count,
                                       int32_t* task_handle, int32_t* channel_count);
CVAQLV32_API int32_t CVAO_Hardware_Config(uint32_t task_handle, uint32_t ignored_a, uint32_t ignored_b,
                                          uint32_t ignored_c, const uint8_t* text, uint32_t ignored_d,
                                          uint32_t ignored_e, uint32_t ignored_f, uint32_t ignored_g);
CVAQLV32_API int32_t CVAO_Clock_Config(uint32_t task_handle, uint32_t ignored_a, uint32_t ignored_b, int32_t clock_type,
                                       float rate, const uint8_t* text, float* actual_rate, float* period,
                                       float* base_clock, int32_t* divisor);
/* Scans per frame of a 4-frame ring; action 2 releases the ring. */
CVAQLV32_API int32_t CVAO_Buffer_Config(uint32_t task_handle, uint32_t ignored_a, uint32_t ignored_b,
                                        uint32_t ignored_c, int32_t values_per_frame, int16_t action);
/* Code 0 starts (`writes` frames, -1 continuous), 4 stops. */
CVAQLV32_API int32_t CVAO_Control(uint32_t task_handle, int16_t code, uint32_t ignored, int32_t writes);
CVAQLV32_API int32_t CVAO_Buffer_Write(uint32_t task_handle, uint32_t ignored_a, uint32_t ignored_b, const float* volts,
                                       uint32_t count, uint32_t ignored_c, float timeout_seconds, uint32_t ignored_d,
                                       uint32_t ignored_e, uint32_t ignored_f, uint32_t ignored_g, uint32_t ignored_h,
                                       uint32_t ignored_i);

/* ---- Stream files -----------------------------------------------------------------------------
 * Raw analog-input stream: no header; per block the scans fetched, one 16-bit little-endian raw
 * code per list entry. Digital-input stream: no header; per block the scans of the frame, one
 * 16-bit value per line. Digital-output stream (read): u32 line count, u32 value count n, then
 * n u32 values, one per line per scan. The polling calls answer the stream result: 0 while blocks
 * arrive, the worker's final code once it has ended. */
/* Creates `path` for the raw stream; -10854 when a file is open already (it stays) or cannot be
 * created. A block limit of 0 means none. */
CVAQLV32_API int32_t CVAIStreamInit(uint32_t task_handle, int32_t block_limit, const uint8_t* path);
CVAQLV32_API int32_t CVAIStream(uint32_t task_handle, int32_t* blocks, int32_t* scans);
CVAQLV32_API int32_t CVDIStream(uint32_t task_handle, int32_t* blocks, int32_t* values);
/* *scans in: scans wanted (data holds scans x lines values); out: scans copied. -10803 while the
 * stream is not running (or overran), -10802 while fewer are there. */
CVAQLV32_API int32_t CVDIStreamRead(uint32_t task_handle, uint8_t* stopped, uint8_t* wait_failed, int32_t* blocks,
                                    int32_t* values, uint32_t* scans, int16_t* data);
CVAQLV32_API int32_t CVDOStream(uint32_t task_handle, float rate, int32_t* cycles, int32_t* blocks);
/* The first call takes *count values of `data` (more than the driver buffer holds, else -10944)
 * into the task's own storage; later calls append theirs. *count becomes the values taken. */
CVAQLV32_API int32_t CVDOStreamBuffered(uint32_t task_handle, float rate, int32_t* cycles, int32_t* blocks,
                                        uint32_t* count, const uint32_t* data);
/* Always -10003. */
CVAQLV32_API int32_t CVDOStreamWrite(uint32_t task_handle, uint32_t word_a, uint32_t word_b, uint32_t word_c,
                                     uint32_t word_d, uint32_t word_e);

/* ---- Software waveform sets and simulated waveforms ------------------------------------------
 * Up to 8 sets of up to 80 channels, one record each (set-major: set s, channel c at
 * s x channels + c), synthesised and loaded into the DSP's waveform player of analog-output
 * boards in mode 7. Playback calls answer -10242 on a board without a player, -10003 for a
 * channel above 79 or a set above 7 (a negative set: the active one). */
typedef struct LvSWFParams {
  double Amplitude, DCOffset, Phase, Frequency, WFType, DecDCAmplitude, DecDCTimeConst;
  double HarmANum, HarmAPhase, HarmAAmplitude;
  double HarmBNum, HarmBPhase, HarmBAmplitude;
  double HarmCNum, HarmCPhase, HarmCAmplitude;
} LvSWFParams;
/* Reads the waveform-set INI file `path` into `records` (sets x channels). -10854 when the file
 * cannot be opened or read as text; no record changes then. */
CVAQLV32_API int32_t CVAOSWFINIRead(int32_t sets, const uint8_t* path, int32_t channels, LvSWFParams* records);
/* Points per period 0..255 (256 and above 255, negative 128). -10003 more than 8 sets or 80
 * channels, or not mode 7 on an analog-output board; -10600 no update rate. */
CVAQLV32_API int32_t CVAOSWFConfig(uint32_t task_handle, int32_t points, uint8_t output_flag, uint8_t start,
                                   int32_t channels, int32_t sets, const LvSWFParams* records);
CVAQLV32_API int32_t CVAOSWFChangeWFSet(uint32_t task_handle, uint32_t set, uint8_t flag, uint32_t channel);
CVAQLV32_API int32_t CVAOSWFSetPhase(uint32_t task_handle, double phase, uint32_t channel, int32_t set);
CVAQLV32_API int32_t CVAOSWFSetFrequency(uint32_t task_handle, double frequency, uint32_t channel, int32_t set);
CVAQLV32_API int32_t CVAOSWFSetDecDCAmplitude(uint32_t task_handle, double amplitude, uint32_t channel, int32_t set);
CVAQLV32_API int32_t CVAOSWFSetDecDCTimeConst(uint32_t task_handle, double time_constant, uint32_t channel,
                                              int32_t set);
/* `count` samples from `offset` of the channel's waveform; -10003 past its points per period. */
CVAQLV32_API int32_t CVAOSWFInjectSamples(uint32_t task_handle, uint32_t channel, int32_t set, int32_t offset,
                                          uint32_t count, const int32_t* samples);
CVAQLV32_API int32_t CVAOSWFGetActiveWFSet(uint32_t task_handle, int32_t* set);
/* *count words of `samples` as set `set` (at most channels x points); *count becomes those sent. */
CVAQLV32_API int32_t CVAOSWFLoadBinaryWFSet(uint32_t task_handle, int32_t set, uint32_t* count,
                                            const uint32_t* samples);
/* At most points-per-period codes and volts of the board's copy; *count becomes those read. */
CVAQLV32_API int32_t CVAOSWFReadChWF(uint32_t task_handle, int32_t channel, int32_t set, uint32_t* count,
                                     int32_t* codes, double* volts);
CVAQLV32_API int32_t CVAOSetCVClk(uint32_t task_handle, float* clock);
CVAQLV32_API int32_t CVAOBufOffs(uint32_t task_handle, int32_t offset);
CVAQLV32_API int32_t CVAOBufLen(uint32_t task_handle, int32_t length);
/* No board needed: `out` holds samples x channels values (channel k of sample s at
 * s x channels + k); each other array one entry per channel. Returns 0. */
CVAQLV32_API int32_t CVAOSimData(int32_t samples, int32_t channels, double rate, double* out, const uint16_t* types,
                                 const double* offsets, const double* frequencies, const double* amplitudes,
                                 double* phases, double* delays, double* cycles);
/* rows x columns volts to 16-bit codes, held to -10..10 V. Returns 0. */
CVAQLV32_API int32_t CVAO32ScaledToBinary(int32_t rows, int32_t columns, const double* volts, int32_t* codes);

/* ---- 82C54 counter-timer --------------------------------------------------------------------
 * Board `board` (1..8). The counters (0..2) are taken on first use and held until code 7.
 * CVUCTControl codes: 0..5 program the counter in that mode (`count` is loaded, count format 0
 * BCD, 1 binary; clock source 1..3 and the gate mode 1 (gate level 2 enables, 1 clears, 0 keeps)
 * or 2 change the counter's clock and gate, 0 keeps them); 6 reads the counter; 7 resets the
 * counters and releases them, back to the defaults; 8 only takes them; 10 starts a frequency
 * measurement on `counter`; 11 reads its measured value. *value gets the reading for 6 and 11,
 * else 0. -10629 a counter above 2, -10003 a code or setting out of range or a null output,
 * -10842 a board failure. */
CVAQLV32_API int32_t CVUCTControl(uint16_t board, uint32_t ignored_a, uint32_t counter, int16_t code, uint32_t count,
                                  uint32_t count_format, uint32_t ignored_b, int16_t* value, uint16_t clock_source,
                                  uint16_t gate_mode, uint16_t gate_level);
/* Starts a frequency measurement on the counters whose flag is not 0; -10003 when none is. */
CVAQLV32_API int32_t CVUCTFreqStart(uint16_t board, uint32_t ignored, uint8_t counter0, uint8_t counter1,
                                    uint8_t counter2);
/* 0 once the measurement is done, -10802 before (and before any counter call). */
CVAQLV32_API int32_t CVUCTFreqReady(uint16_t board, uint32_t ignored);
/* The measured values of the three counters: timebase ticks in one period of the counter's input
 * (0xFFFF when out of range), so the frequency is the timebase over the value. -10802 while the
 * measurement runs; a refused call leaves the outputs as they were. */
CVAQLV32_API int32_t CVUCTFreqGet(uint16_t board, uint32_t ignored, int16_t* counter0, int16_t* counter1,
                                  int16_t* counter2);
/* The counters' timebase in Hz (1,000,000); -10629 on a board without counters. */
CVAQLV32_API int32_t CVUCTGetTimebase(int16_t board, uint32_t ignored, double* timebase);
/* ---- ESSI port tasks -------------------------------------------------------------------------
 * The board's two synchronous serial ports. Selector 0 configures the receive side (handle board
 * index + 0x200000 + 16 x port), 1 the transmit side (+ 0x100000 + 16 x port), any other a
 * register-access handle (+ 0x400000 + 16 x port) for the single register calls. Each "choice"
 * is 1 or 2; any other value keeps the register's bits. *bit_rate becomes the rate the divider
 * gives, *buffer_size the scans per frame rounded up (receive and port 1: 512, transmit port 0:
 * 1024) and *ring_words the ring's 16 frames. -10686 for a port other than 0 or 1, -10244 when
 * the port cannot be reached, -10444 for a frame beyond 1,048,576 words. Streaming (start, read,
 * write-init, write) is for port 0 only (-10003 otherwise). */
CVAQLV32_API int32_t CVESSIReConfig(int16_t board, uint32_t* buffer_size, int32_t* task_handle, uint8_t port,
                                    uint8_t selector, double* bit_rate, uint8_t frame_rate_divider, uint8_t choice_a1,
                                    uint8_t word_length, uint8_t choice_b1, uint8_t choice_b2,
                                    uint8_t frame_sync_length, uint8_t choice_b3, uint8_t choice_b4,
                                    uint8_t choice_b5, uint8_t choice_b6, uint8_t choice_b7, uint8_t choice_b8,
                                    uint8_t choice_b9, int32_t* ring_words, uint8_t auto_restart);
/* Receive side: the transfer and its reader worker start. Transmit side: the transfer is set
 * up; CVESSIWriteInit starts it. */
CVAQLV32_API int32_t CVESSIStart(uint32_t task_handle, uint32_t ignored_a, uint32_t ignored_b, uint32_t ignored_c);
/* `data` holds *count words. -10802 while fewer words have come in; *count becomes those read.
 * A reader that ended answers its code here (-10805 a buffer error without auto-restart). */
CVAQLV32_API int32_t CVESSIRead(uint32_t task_handle, uint32_t* count, uint16_t* data);
/* Fills the whole ring from `data` (*count words; zeros past them) and starts sending; *count
 * becomes the ring's words. -10600 before CVESSIStart. */
CVAQLV32_API int32_t CVESSIWriteInit(uint32_t task_handle, uint32_t* count, const uint16_t* data);
/* Waits for a sent frame (time-out in seconds, 1 s when not above 0) and refills it from `data`
 * (*count words); *count becomes the words written (0 when no frame was free). */
CVAQLV32_API int32_t CVESSIWrite(uint32_t task_handle, uint32_t* count, float timeout_seconds, const uint16_t* data);
/* One register of the handle's port; -10630 for a selector that names none. With `check`, receive
 * data answers -10802 while nothing was received, transmit data -10805 while it is not empty. */
CVAQLV32_API int32_t CVESSISingleRead(uint32_t task_handle, uint32_t selector, uint32_t* value, uint32_t check);
CVAQLV32_API int32_t CVESSISingleWrite(uint32_t task_handle, uint32_t selector, uint32_t value, uint32_t check);
/* *task_handle becomes 0 in every case. */
CVAQLV32_API int32_t CVESSIClear(int32_t* task_handle);
/* ---- DSP counters (handle board index + 0x800000; counters 0 to 2) -------------------------
 * Streamed acquisition of one or two DSP timers' counts. Set-up: rate 0 means 20 kHz (at most
 * 16.5 MHz); *scans_per_block below 1024 is replaced (rate / 4 from 16384 Hz, else 4096) and the
 * value used written back with *counters (1 or 2). A non-empty path creates the stream file: no
 * header, each block its scans x counters little-endian 16-bit words, counters of a scan side by
 * side. A task already set up is refused (-10854 when a path is given while its file is open,
 * else -10803) and left as it was. */
CVAQLV32_API int32_t CVDSPUCTStreamInit(uint16_t board, int32_t* task_handle, uint32_t rate, int32_t block_limit,
                                        uint8_t configuration_select, const uint8_t* path, uint8_t two_counters,
                                        int32_t* counters, uint32_t* scans_per_block);
/* Starts the stream worker on the first call; the blocks and scans handled, and the worker's last
 * result (0 while it runs, -10599 once the block limit is reached). */
CVAQLV32_API int32_t CVDSPUCTStream(uint32_t task_handle, int32_t* blocks, int32_t* scans);
/* One block of the driver (once the stream was started) into `destination`, which holds scans per
 * block x counters words. A time-out of 0 or less waits scans per block / rate + 1 s. */
CVAQLV32_API int32_t CVDSPUCTRead(uint32_t task_handle, uint32_t ignored, float timeout_seconds,
                                  uint8_t* limit_reached, int32_t* out, uint16_t* destination);
/* Stops and clears the stream and lets the subsystem go; *task_handle is not written. */
CVAQLV32_API int32_t CVDSPUCTClear(int32_t* task_handle);
/* Programs counter 0..2 (any other -10003, as in the calls below): clock source 0..4, mode 0..4 (others -1); A and B give
 * 24-bit register values (-10003 when they do not fit). */
CVAQLV32_API int32_t CVDspCtConfig(uint16_t board, int32_t counter, int32_t clock_source, int32_t mode,
                                   uint32_t prescale, int32_t value_a, int32_t value_b, int32_t invert);
/* Start, stop and read need the subsystem that CVDspCtConfig or the stream set-up holds. */
CVAQLV32_API int32_t CVDspCtStart(uint16_t board, int32_t counter);
CVAQLV32_API int32_t CVDspCtStop(uint16_t board, int32_t counter);
CVAQLV32_API int32_t CVDspCtRead(uint16_t board, int32_t counter, uint32_t* count);
/* Polls, without sleeping, for the compare flag (event_select not 0) or the overflow flag; -1
 * once timeout_ms has passed without it. */
CVAQLV32_API int32_t CVDspCtWaitForEvent(uint16_t board, int32_t counter, int32_t event_select, uint32_t timeout_ms);

#ifdef __cplusplus
}
#endif

#endif
