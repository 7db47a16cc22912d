// The C calling form of the board API. Every export returns a CvApiResult: zero or positive on
// success; -1 a bad argument, a handle that is not live, or a channel that failed to open;
// -2 the release of a handle that is not live; -5 not available in this library; -40 a
// subsystem kind above 7; any other negative value is the driver's own (cv::DriverStatus).
// Usable from C and C++.
#pragma once

#include <stdint.h>

#include "corvane/cv_adapter_info.h"
#include "corvane/cv_lib_status.h"
#include "corvane/cv_protocol.h"

#define CV_LIB_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CvVersionInfo {
  uint32_t words[4];  // 0, 1, 3, 1
} CvVersionInfo;

// Writes the version and returns 1; sends no request.
CV_LIB_API CvApiResult CvGetVersion(CvVersionInfo* info);
// The number of boards the driver reports, or -1.
CV_LIB_API CvApiResult CvGetNumberAdapters(void);
// The board's 80-byte PCI configuration header (request 514).
CV_LIB_API CvApiResult CvGetPciConfiguration(int handle, CvPciConfig* config);
// flag nonzero: acquires subsystem `kind` of board `board_or_handle` and returns a new handle
// (a small positive number). flag 0: releases the handle `board_or_handle` and returns the
// release request's result. The driver's answer to the reservation itself is not examined: a
// refused reservation still yields a handle.
CV_LIB_API CvApiResult CvAcquireSubsystem(int board_or_handle, uint32_t kind, int flag);

// --- Requests on a handle ---------------------------------------------------------------------
// Every export below takes a live handle first; a handle that is not live gives -1 with nothing
// sent. Each sends the request named with a zeroed record holding the words given and returns
// the driver's result. Outputs are copied to the caller's pointers after the request returns,
// also when it failed (they then hold what the record held: look at the result first). A null
// output pointer gives -1 with nothing sent. Configuration, status, event and gate words pass
// through unchanged.

// Board level (any handle).
CV_LIB_API CvApiResult _CvAdapterEnableInterrupt(int handle, uint32_t enable);     // 615
CV_LIB_API CvApiResult _CvAdapterGetBoardStatus(int handle, uint32_t* status);     // 617
CV_LIB_API CvApiResult _CvAdapterSetBoardEvents1(int handle, uint32_t mask);       // 618
CV_LIB_API CvApiResult _CvAdapterSetBoardEvents2(int handle, uint32_t mask);       // 619

// The board's texts (requests 529, 530, 531). `text` holds CvTextChars bytes; it receives the
// text up to its terminator, at most CvTextChars - 1 characters, always terminated.
enum { CvTextChars = 64 };
CV_LIB_API CvApiResult _CvGetSerialNumber(int handle, char* text);
CV_LIB_API CvApiResult _CvGetManufactureDate(int handle, char* text);
CV_LIB_API CvApiResult _CvGetCalibrationDate(int handle, char* text);

// Request 613: reads up to `maximum` EEPROM words; `words` gets the first min(maximum, the
// driver's count, 128) of them and *read that number. `words` holds at least min(maximum, 128)
// words.
CV_LIB_API CvApiResult _CvAdapterEepromRead(int handle, uint32_t maximum, uint16_t* words,
                                            uint32_t* read);
// Request 1314: writes EEPROM words 0 to count - 1 (count at most 256, the record's room; a
// larger count gives -1 with nothing sent).
CV_LIB_API CvApiResult _CvAdapterEepromWrite(int handle, const uint16_t* words, uint32_t count);
// Request 1213: one calibration DAC word, chip << 13 | 0x1000 | dac << 8 | value.
CV_LIB_API CvApiResult _CvCalDACWrite(int handle, uint32_t value);
// Requests 622 and 623: a DSP register at a 24-bit address.
CV_LIB_API CvApiResult _CvDspRegWrite(int handle, uint32_t address, uint32_t value);
CV_LIB_API CvApiResult _CvDspRegRead(int handle, uint32_t address, uint32_t* value);

// Analog input (AnalogIn handle). `config` is a CvAInCfg word.
CV_LIB_API CvApiResult _CvAInSetCfg(int handle, uint32_t config, uint32_t pre_scans,
                                    uint32_t post_scans);                           // 712
CV_LIB_API CvApiResult _CvAInSetCvClk(int handle, uint32_t divisor);               // 713
CV_LIB_API CvApiResult _CvAInSetClClk(int handle, uint32_t divisor);               // 714
// Request 715: 1 to 64 entries (the board's list length); other counts give -1, nothing sent.
CV_LIB_API CvApiResult _CvAInSetChList(int handle, uint32_t count, const uint32_t* entries);
CV_LIB_API CvApiResult _CvAInSetEvents(int handle, uint32_t mask);                 // 716
CV_LIB_API CvApiResult _CvAInGetStatus(int handle, uint32_t* status);              // 717
CV_LIB_API CvApiResult _CvAInEnableConv(int handle, uint32_t enable);              // 718
CV_LIB_API CvApiResult _CvAInSwStartTrig(int handle);                                   // 719
CV_LIB_API CvApiResult _CvAInSwStopTrig(int handle);                                    // 720
CV_LIB_API CvApiResult _CvAInSwCvStart(int handle);                                     // 721
CV_LIB_API CvApiResult _CvAInSwClStart(int handle);                                     // 722
CV_LIB_API CvApiResult _CvAInResetCl(int handle);                                       // 723
CV_LIB_API CvApiResult _CvAInClearData(int handle);                                     // 724
CV_LIB_API CvApiResult _CvAInReset(int handle);                                         // 725
CV_LIB_API CvApiResult _CvAInGetValue(int handle, uint16_t* value);                // 726
CV_LIB_API CvApiResult _CvAInGetDataCount(int handle, uint32_t* count);            // 635
// Request 727: the driver moves at most `maximum` samples into `buffer`; *count gets how many.
CV_LIB_API CvApiResult _CvAInGetSamples(int handle, uint32_t maximum, uint16_t* buffer,
                                        uint32_t* count);
CV_LIB_API CvApiResult _CvAInSetXferSize(int handle, uint32_t size);               // 730

// Analog output (AnalogOut handle).
CV_LIB_API CvApiResult _CvAOutSetCfg(int handle, uint32_t config, uint32_t post_scans);  // 812
CV_LIB_API CvApiResult _CvAOutSetCvClk(int handle, uint32_t divisor);              // 813
CV_LIB_API CvApiResult _CvAOutSetEvents(int handle, uint32_t mask);                // 814
CV_LIB_API CvApiResult _CvAOutGetStatus(int handle, uint32_t* status);             // 815
CV_LIB_API CvApiResult _CvAOutEnableConv(int handle, uint32_t enable);             // 816
CV_LIB_API CvApiResult _CvAOutSwStartTrig(int handle);                                  // 817
CV_LIB_API CvApiResult _CvAOutSwStopTrig(int handle);                                   // 818
CV_LIB_API CvApiResult _CvAOutSwCvStart(int handle);                                    // 819
CV_LIB_API CvApiResult _CvAOutClearData(int handle);                                    // 820
CV_LIB_API CvApiResult _CvAOutReset(int handle);                                        // 821
CV_LIB_API CvApiResult _CvAOutPutValue(int handle, uint32_t value);                // 822
// Request 823: the driver takes up to `count` words from `values`; *taken gets how many.
CV_LIB_API CvApiResult _CvAOutPutBlock(int handle, uint32_t count, const uint32_t* values,
                                       uint32_t* taken);

// Digital input and output.
CV_LIB_API CvApiResult _CvDInSetCfg(int handle, uint32_t config);                  // 912
CV_LIB_API CvApiResult _CvDInGetStatus(int handle, uint32_t* status);              // 913
CV_LIB_API CvApiResult _CvDInRead(int handle, uint32_t* value);                    // 914
CV_LIB_API CvApiResult _CvDInClearData(int handle);                                     // 915
CV_LIB_API CvApiResult _CvDInReset(int handle);                                         // 916
CV_LIB_API CvApiResult _CvDOutWrite(int handle, uint32_t value);                   // 1012
CV_LIB_API CvApiResult _CvDOutReset(int handle);                                        // 1013

// The DIO command interface: 24-bit command words, written with a value or read.
CV_LIB_API CvApiResult _CvDIO256CmdWrite(int handle, uint32_t command, uint32_t value);  // 1014
CV_LIB_API CvApiResult _CvDIO256CmdRead(int handle, uint32_t command, uint32_t* value);  // 1015
CV_LIB_API CvApiResult _CvDIOSetIntrMask(int handle, const uint32_t mask[8]);      // 1016
// Request 1017: the eight latched port words to `first`, the eight changed-bit words to `second`.
CV_LIB_API CvApiResult _CvDIOGetIntrData(int handle, uint32_t first[8], uint32_t second[8]);
CV_LIB_API CvApiResult _CvDIOIntrEnable(int handle, uint32_t enable);              // 1018
CV_LIB_API CvApiResult _CvDIODMASet(int handle, uint32_t w0, uint32_t w1, uint32_t w2);  // 1019

// Operations of several requests report the first failed step's result, else the last step's;
// every step is sent whatever the earlier ones answered.
// Bank b (0 to 7) is command 0xFC0000 + b; any bank above 7 addresses bank 0.
CV_LIB_API CvApiResult _CvDIOReset(int handle);
// A set bit of `bank_mask` makes that bank an output.
CV_LIB_API CvApiResult _CvDIOEnableOutput(int handle, uint32_t bank_mask);
CV_LIB_API CvApiResult _CvDIOPropEnable(int handle, uint32_t bank_mask);
// Latches the inputs of the half of the board that `bank` is on.
CV_LIB_API CvApiResult _CvDIOLatchAll(int handle, uint32_t bank);
CV_LIB_API CvApiResult _CvDIOSimpleRead(int handle, uint32_t bank, uint32_t* value);
CV_LIB_API CvApiResult _CvDIORead(int handle, uint32_t bank, uint32_t* value);
CV_LIB_API CvApiResult _CvDIOWrite(int handle, uint32_t bank, uint32_t value);
CV_LIB_API CvApiResult _CvDIOExtLatchEnable(int handle, uint32_t bank, uint32_t enable);
CV_LIB_API CvApiResult _CvDIOExtLatchRead(int handle, uint32_t bank, uint32_t* value);

// The 32- and 96-channel analog-output boards. A channel outside the board (above 31, above
// 95; the shared write above 95) gives -1 with nothing sent, so that it never reaches another
// command. Values are 16-bit codes.
CV_LIB_API CvApiResult _CvAO32Reset(int handle);   // every output to mid-scale
CV_LIB_API CvApiResult _CvAO96Reset(int handle);
// Writes and updates one output.
CV_LIB_API CvApiResult _CvAO32Write(int handle, uint32_t channel, uint32_t value);
CV_LIB_API CvApiResult _CvAO96Write(int handle, uint32_t channel, uint32_t value);
// Holds a value until the next update.
CV_LIB_API CvApiResult _CvAO32WriteHold(int handle, uint32_t channel, uint32_t value);
CV_LIB_API CvApiResult _CvAO96WriteHold(int handle, uint32_t channel, uint32_t value);
// Updates every held output.
CV_LIB_API CvApiResult _CvAO32Update(int handle);
CV_LIB_API CvApiResult _CvAO96Update(int handle);
// Selects (enable nonzero) or deselects a channel for the updates.
CV_LIB_API CvApiResult _CvAO32SetUpdateChannel(int handle, uint32_t channel, uint32_t enable);
CV_LIB_API CvApiResult _CvAO96SetUpdateChannel(int handle, uint32_t channel, uint32_t enable);

// The three 82C54 counter-timers (CounterTimer handle).
CV_LIB_API CvApiResult _CvUctSetCfg(int handle, uint32_t config);                  // 1112
CV_LIB_API CvApiResult _CvUctGetStatus(int handle, uint32_t* status);              // 1113
// Request 1114: value << 8 | control byte.
CV_LIB_API CvApiResult _CvUctWrite(int handle, uint32_t value);
CV_LIB_API CvApiResult _CvUctRead(int handle, uint32_t selector, uint32_t* value);  // 1115
CV_LIB_API CvApiResult _CvUctSwSetGate(int handle, uint32_t gate);                 // 1116
CV_LIB_API CvApiResult _CvUctSwClkStrobe(int handle);                                   // 1117
CV_LIB_API CvApiResult _CvUctReset(int handle);                                         // 1118

// Not available in this library: -5 whatever the arguments, nothing sent.
CV_LIB_API CvApiResult _CvAdapterBoardReset(int handle, ...);
CV_LIB_API CvApiResult _CvDIOSetIntCh(int handle, ...);
CV_LIB_API CvApiResult _CvUctFrqCounter(int handle, ...);
CV_LIB_API CvApiResult _CvUctFrqGetValue(int handle, ...);
CV_LIB_API CvApiResult _CvUctReadValue(int handle, ...);
CV_LIB_API CvApiResult _CvUctSetMode(int handle, ...);
CV_LIB_API CvApiResult _CvUctWriteValue(int handle, ...);
// -40 whatever the arguments, nothing sent.
CV_LIB_API CvApiResult _CvCalSet(int handle, ...);

// --- Driver buffers, user events and asynchronous transfers ---------------------------------
// Event words are CvUserEvents (cv_protocol.h); `kind` is a CvSubsystem. The order of use for a
// buffered input: acquire; configure; _CvRegisterBuffer; _CvSetUserEvents; the init; start;
// per event or poll _CvGetUserEvents and the buffer state; stop; term; _CvClearUserEvents;
// _CvUnregisterBuffer; release.

// Request 523: the driver allocates `frames` x `scans_per_frame` x `scan_size` samples (32-bit
// with mode 0x10, else 16-bit) for `kind` and *buffer gets their address; *buffer is null first
// and stays null when the request fails. A null `buffer` gives -1, nothing sent.
CV_LIB_API CvApiResult _CvRegisterBuffer(int handle, void** buffer, uint32_t kind, uint32_t frames,
                                         uint32_t scans_per_frame, uint32_t scan_size, uint32_t mode);
// Request 524 {kind}; `buffer` is not used.
CV_LIB_API CvApiResult _CvUnregisterBuffer(int handle, void* buffer, uint32_t kind);
// Requests 532 and 533: arm or disarm the events of `mask` (one-shot: an event disarms its bit).
CV_LIB_API CvApiResult _CvSetUserEvents(int handle, uint32_t kind, uint32_t mask);
CV_LIB_API CvApiResult _CvClearUserEvents(int handle, uint32_t kind, uint32_t mask);
// Request 534: the events that occurred since the last call; reading clears them.
CV_LIB_API CvApiResult _CvGetUserEvents(int handle, uint32_t kind, uint32_t* events);
// Request 535: the driver services the transfers at once (a partial input frame becomes
// ready).
CV_LIB_API CvApiResult _CvImmediateUpdate(int handle);
// Request 516: blocks until an armed event of `mask` occurs or `timeout_ms` passes
// (0xFFFFFFFF: no time-out). The events that occurred (eTimeout when the time-out passed; 0
// when the transfer was stopped or the events cleared meanwhile), or the negative result of a
// wait that failed.
CV_LIB_API CvApiResult _CvWaitForEvent(int handle, uint32_t mask, uint32_t timeout_ms);

// Requests 542 (input) and 546 (output) with a CvAsyncInitRecord. Each returns the request's
// result; a count that the list cannot hold gives -1 with nothing sent, and so does a null list
// with a count above 0. The output inits first reset the analog output (request 821); a failed
// reset gives -1 and no init.
// Analog input: 1 to 64 list entries.
CV_LIB_API CvApiResult _CvAInAsyncInit(int handle, uint32_t config, uint32_t pre_scans,
                                       uint32_t post_scans, uint32_t cv_divisor, uint32_t cl_divisor,
                                       uint32_t events, uint32_t count, const uint32_t* list);
// Lines first_line .. first_line + count - 1 of the 96 (count 1 or even).
CV_LIB_API CvApiResult _CvDIAsyncInit(int handle, uint32_t config, uint32_t divisor, uint32_t events,
                                      uint32_t count, uint32_t first_line);
// Counters 0 .. count - 1, count at most 2.
CV_LIB_API CvApiResult _CvCTAsyncInit(int handle, uint32_t config, uint32_t divisor, uint32_t events,
                                      uint32_t count);
// The two outputs of a multifunction board.
CV_LIB_API CvApiResult _CvAOutAsyncInit(int handle, uint32_t config, uint32_t divisor, uint32_t events);
// Analog-output and digital-output lists: 0 (no list) to 122 entries.
CV_LIB_API CvApiResult _CvAOAsyncInit(int handle, uint32_t config, uint32_t divisor, uint32_t events,
                                      uint32_t count, const uint32_t* list);
CV_LIB_API CvApiResult _CvDOAsyncInit(int handle, uint32_t config, uint32_t divisor, uint32_t events,
                                      uint32_t count, const uint32_t* list);
// Input transfers: term 543, start 544, stop 545; output transfers 547, 548, 549.
CV_LIB_API CvApiResult _CvAInAsyncTerm(int handle);
CV_LIB_API CvApiResult _CvDIAsyncTerm(int handle);
CV_LIB_API CvApiResult _CvCTAsyncTerm(int handle);
CV_LIB_API CvApiResult _CvAInAsyncStart(int handle);
CV_LIB_API CvApiResult _CvDIAsyncStart(int handle);
CV_LIB_API CvApiResult _CvCTAsyncStart(int handle);
CV_LIB_API CvApiResult _CvAInAsyncStop(int handle);
CV_LIB_API CvApiResult _CvDIAsyncStop(int handle);
CV_LIB_API CvApiResult _CvCTAsyncStop(int handle);
CV_LIB_API CvApiResult _CvAOutAsyncTerm(int handle);
CV_LIB_API CvApiResult _CvAOAsyncTerm(int handle);
CV_LIB_API CvApiResult _CvDOAsyncTerm(int handle);
CV_LIB_API CvApiResult _CvAOutAsyncStart(int handle);
CV_LIB_API CvApiResult _CvAOAsyncStart(int handle);
CV_LIB_API CvApiResult _CvDOAsyncStart(int handle);
CV_LIB_API CvApiResult _CvAOutAsyncStop(int handle);
CV_LIB_API CvApiResult _CvAOAsyncStop(int handle);
CV_LIB_API CvApiResult _CvDOAsyncStop(int handle);

// Request 553: the next run of at most `maximum` ready scans (input: filled; output: free to
// refill) at *scan_index in the driver buffer, *valid_scans long; never across the ring's end.
// Callers pass mode 0. Null outputs give -1, nothing sent.
CV_LIB_API CvApiResult _CvAInGetScans(int handle, uint32_t maximum, uint32_t mode, uint32_t* scan_index,
                                      uint32_t* valid_scans);
CV_LIB_API CvApiResult _CvAInGetBufState(int handle, uint32_t maximum, uint32_t mode,
                                         uint32_t* scan_index, uint32_t* valid_scans);
CV_LIB_API CvApiResult _CvDIGetBufState(int handle, uint32_t maximum, uint32_t mode,
                                        uint32_t* scan_index, uint32_t* valid_scans);
CV_LIB_API CvApiResult _CvCTGetBufState(int handle, uint32_t maximum, uint32_t mode,
                                        uint32_t* scan_index, uint32_t* valid_scans);
CV_LIB_API CvApiResult _CvAOutGetBufState(int handle, uint32_t maximum, uint32_t mode,
                                          uint32_t* scan_index, uint32_t* valid_scans);
CV_LIB_API CvApiResult _CvAOGetBufState(int handle, uint32_t maximum, uint32_t mode,
                                        uint32_t* scan_index, uint32_t* valid_scans);
CV_LIB_API CvApiResult _CvDOGetBufState(int handle, uint32_t maximum, uint32_t mode,
                                        uint32_t* scan_index, uint32_t* valid_scans);

// --- Model table and board description -------------------------------------------------------
// The model table's row of a model id, or null outside 257..654.
CV_LIB_API const CvModelCaps* _CvGetCapsPtr(uint32_t model_id);
// Request 514, then the row of the board's model into *caps: the request's result, or -1 (with
// null stored) when the model is outside the table. A null `caps` gives -1, nothing sent.
CV_LIB_API CvApiResult _CvGetCapsPtrA(int handle, const CvModelCaps** caps);
// A number of the model's capability tokens: subsystem 1 AI, 2 AO, 3 DI, 4 DO, 5 and 7 CT;
// field 1 bits, 2 first, 3 last, 4 count. 0 when nothing matches.
CV_LIB_API int32_t _CvParseCaps(uint32_t model_id, uint32_t subsystem, uint32_t field);
// Describes board `board` (0-based): acquires its BoardLevel, reads the PCI configuration and
// the EEPROM, releases. The release's result, or a negative result with *info untouched.
CV_LIB_API CvApiResult __CvGetAdapterInfo(int board, CvAdapterInfo* info);
// Raw analog-input codes to volts in the range that `mode` (a CvAInCfg word: 0x2 bipolar, 0x4
// the widest range, else the narrowest) picks on board `board`. 0, or -1 for null arrays, a
// count of 0 or no range of that polarity; else the description's error. Nothing written then.
CV_LIB_API CvApiResult CvAInRawToVolts(int board, uint32_t mode, const uint16_t* raw,
                                       double* volts, uint32_t count);
// Volts to analog-output codes of board `board`, clamped to the converter's range (0 where the
// board has no analog output). `unused` is not read. 0, or as above.
CV_LIB_API CvApiResult CvAOutVoltsToRaw(int board, uint32_t unused, const double* volts,
                                        uint32_t* codes, uint32_t count);

// --- DSP timers and ESSI ports ---------------------------------------------------------------
// Register accesses (requests 622, 623) at the DSP's X addresses, on any handle of the board.
// Counter operations take a counter 0 to 2 first; above 2 they give -1 with nothing sent. An
// operation of several accesses stops at the first one that fails (printing
// "_CvDspRegRead error\n" or "_CvDspRegWrite error\n" on standard output) and returns its
// result; else the last access's result.
// The counter status bits (mode bits 0xF0 come from the caller).
enum CV_ENUM_U32 {
  CvDspCtEnable = 0x1,
  CvDspCtOverflowIntr = 0x2,
  CvDspCtCompareIntr = 0x4,
  CvDspCtInvert = 0x100,
  CvDspCtReload = 0x200,          // back to the load value at the compare
  CvDspCtPrescaled = 0x8000,      // counts the prescaler's output
  CvDspCtOverflowFlag = 0x100000, // set by the counter; writing a 1 clears it
  CvDspCtCompareFlag = 0x200000,
};
// Loads counter `counter`: load and compare values, then the status (old status & 7) | mode
// bits | 0x200 (reload) | 0x100 (invert) | 0x8000 (prescaler clock).
CV_LIB_API CvApiResult _CvDspCtLoad(int handle, uint32_t counter, uint32_t load, uint32_t compare,
                                    uint32_t mode_bits, uint32_t reload, uint32_t invert,
                                    uint32_t prescaled);
// Sets (enable nonzero) or clears the enable bit in the counter's status.
CV_LIB_API CvApiResult _CvDspCtEnableCounter(int handle, uint32_t counter, uint32_t enable);
// Sets the compare interrupt enable (0x4, `first`) or the overflow one (0x2, `second`); never
// clears either. Both flags nonzero give -1 with nothing sent.
CV_LIB_API CvApiResult _CvDspCtEnableInterrupts(int handle, uint32_t counter, uint32_t first,
                                                uint32_t second);
CV_LIB_API CvApiResult _CvDspCtGetCount(int handle, uint32_t counter, uint32_t* value);
CV_LIB_API CvApiResult _CvDspCtGetCompare(int handle, uint32_t counter, uint32_t* value);
CV_LIB_API CvApiResult _CvDspCtGetStatus(int handle, uint32_t counter, uint32_t* value);
CV_LIB_API CvApiResult _CvDspCtSetCompare(int handle, uint32_t counter, uint32_t value);
CV_LIB_API CvApiResult _CvDspCtSetLoad(int handle, uint32_t counter, uint32_t value);
CV_LIB_API CvApiResult _CvDspCtSetStatus(int handle, uint32_t counter, uint32_t value);
// The prescaler: its load = value | source bits (0x200000, 0x400000, 0x600000: the input of
// timer 0, 1, 2; 0 the timer clock); its count.
CV_LIB_API CvApiResult _CvDspPSLoad(int handle, uint32_t value, uint32_t source_bits);
CV_LIB_API CvApiResult _CvDspPSGetCount(int handle, uint32_t* value);
// A counter's register addresses (no request); for a counter above 2, -1 (the status lookup: 0).
CV_LIB_API int32_t _CvDspCtGetCountAddr(uint32_t counter);
CV_LIB_API int32_t _CvDspCtGetLoadAddr(uint32_t counter);
CV_LIB_API int32_t _CvDspCtGetCompareAddr(uint32_t counter);
CV_LIB_API int32_t _CvDspCtGetStatusAddr(uint32_t counter);

// The two ESSI ports. Reset writes 47 (pins 0-3 and 5 to the port) to the control, direction
// and data registers of port C, then of port D, stopping at the first failure (its result),
// else 1.
CV_LIB_API CvApiResult _CvEssiReset(int handle);
CV_LIB_API CvApiResult _CvEssi0PinsEnable(int handle);
CV_LIB_API CvApiResult _CvEssi1PinsEnable(int handle);
CV_LIB_API CvApiResult _CvEssiRegWrite(int handle, uint32_t address, uint32_t value);
CV_LIB_API CvApiResult _CvEssiRegRead(int handle, uint32_t address, uint32_t* value);

// --- PXI trigger routing ---------------------------------------------------------------------
// Five board signals per PXI board, each routed to one of the chassis' trigger lines 0 to 8.
// The routing is kept per board in this library (0xFF: not connected) with one use counter per
// line for the whole process (two outputs never drive one line), written into the board by
// _CvPXIConnect and kept in EEPROM words 86 to 90. Board indices count from 0 below the board
// count taken at load; a board that is not a PXI model has no routing. Messages go to standard
// error.
enum { CvPxiLines = 9 };
typedef struct CvPxiSignalTable {
  uint32_t class_mask;
  const char* names[CvPxiSignals];
  uint32_t weights[CvPxiSignals];  // 1 an input; 10 or 100 an output
} CvPxiSignalTable;
// The signal table of the board's group, or null (no such PXI board, or a model of no group).
CV_LIB_API const CvPxiSignalTable* _CvPXIGetAdapterInfo(int board);
// Routes `signal` (0-4) to `line` (0-8): 0, also when refused (an output on a busy line or on
// line 8, line 8 for signals 1 to 3): the routing then stays as it was. -1 without a routing
// board or signal table, for a signal above 4 or a line above 8.
CV_LIB_API CvApiResult _CvPXIConnectLine(int board, uint32_t signal, uint32_t line);
// Unroutes the signal, giving back its line's use: 0, or -1 as above.
CV_LIB_API CvApiResult _CvPXIDisconnectLine(int board, uint32_t signal);
// The line of the signal, or 0xFF (not connected, signal above 4, no routing board).
CV_LIB_API CvApiResult _CvPXIGetLineState(int board, uint32_t signal);
// Writes the routing into the board (DIO command 0xAFFFF0: a read on DigitalIn resets, five
// writes on DigitalOut): 0, or the failed step's result.
CV_LIB_API CvApiResult _CvPXIConnect(int board);
// Resets the board's routing; the library's routing and counters stay.
CV_LIB_API CvApiResult _CvPXIDisconnect(int board);
// Stores the routing in EEPROM words 86 to 90 (through CalDiag): the release's result, or the
// failed step's; -1 when the EEPROM read gave fewer than 91 words.
CV_LIB_API CvApiResult _CvPXISaveSettings(int board);
// Reloads the routing from the EEPROM, counts its lines and writes it into the board:
// _CvPXIConnect's result, or the failed step's; -1 when the read gave fewer than 91 words.
CV_LIB_API CvApiResult _CvPXIRestoreSettings(int board);

#ifdef __cplusplus
}  // extern "C"
#endif
