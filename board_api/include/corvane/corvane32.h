// The Windows calling form of the board API: every operation returns a BOOL (TRUE on success)
// and, where it takes one, writes a failure's code through its DWORD error pointer (the second
// argument of every adapter operation; a null pointer is not written). Codes are the C form's
// results as DWORDs: (int)code is -1 for a bad argument or handle, -5 not available, -40 a kind
// above 7, else the driver's own (cv_lvrt.h).
//
// Order of use: CvDriverOpen; _CvGetAdapterInfo per adapter number; _CvAdapterOpen;
// CvAdapterAcquireSubsystem(kind, 1) per subsystem used; configuration, transfers and events on
// the adapter handle; CvAdapterAcquireSubsystem(kind, 0); _CvAdapterClose; CvDriverClose.
// An adapter operation runs on the channel of the subsystem it belongs to when the adapter holds
// that subsystem, else on the adapter's board-level channel; transfers, buffers and user events
// therefore belong to an acquired subsystem.
//
// The shared operations behave as the C form's of the same names (cv_lib.h), with the adapter
// and the error pointer in place of the handle. The C form's header cannot be included beside
// this one: the names are the same.
// Usable from C and C++.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "corvane/cv_adapter_info.h"
#include "corvane/cv_lib_status.h"
#include "corvane/cv_protocol.h"
#include "win/wintypes.h"

#define CORVANE32_API __attribute__((visibility("default")))

#ifdef __cplusplus
#define CORVANE32_LAYOUT_ASSERT(cond) static_assert(cond, #cond)
extern "C" {
#else
#define CORVANE32_LAYOUT_ASSERT(cond) _Static_assert(cond, #cond)
#endif

// The driver's version: 64 bytes, as the callers reserve them.
#pragma pack(push, 1)
typedef struct CvVersionInfo {
  DWORD reserved[3];  // 0
  DWORD major;        // byte 12
  DWORD minor;        // byte 16
  char build;         // byte 20: 'D' a debug build, 'R' a release
  char stamp[40];     // byte 21: the build's time stamp text, terminated
  char pad[3];
} CvVersionInfo;
#pragma pack(pop)
CORVANE32_LAYOUT_ASSERT(sizeof(CvVersionInfo) == 64 && offsetof(CvVersionInfo, major) == 12 &&
                        offsetof(CvVersionInfo, build) == 20 && offsetof(CvVersionInfo, stamp) == 21);

// The PCI configuration record as the callers reserve it: packed, 24 bytes.
#pragma pack(push, 1)
typedef struct CvPciConfig24 {
  WORD vendor_id;  // byte 0
  WORD device_id;  // byte 2
  BYTE command_status[4];
  BYTE revision_id;  // byte 8
  BYTE class_code[2];
  DWORD base_address;  // byte 11: the first base address register
  BYTE reserved[2];
  WORD subsystem_id;    // byte 17: the model id; bit 0x200 the PXI form
  BYTE interrupt_line;  // byte 19
  BYTE reserved2[4];
} CvPciConfig24;
#pragma pack(pop)
CORVANE32_LAYOUT_ASSERT(sizeof(CvPciConfig24) == 24 && offsetof(CvPciConfig24, revision_id) == 8 &&
                        offsetof(CvPciConfig24, base_address) == 11 && offsetof(CvPciConfig24, subsystem_id) == 17 &&
                        offsetof(CvPciConfig24, interrupt_line) == 19);

// The driver's diagnostic parameters of a board (_CvDiagSetPrm): a field of -1 keeps the
// driver's value; every field is read back.
enum { CvDiagFields = 6 };
typedef struct CvDiagParameters {
  int32_t transfer_mode;  // 0 to 3
  int32_t values[CvDiagFields - 1];
} CvDiagParameters;
CORVANE32_LAYOUT_ASSERT(sizeof(CvDiagParameters) == 24);

// The buffer status of _CvGetDaqBufStatus: the next run of ready scans of the subsystem's
// transfer (input: filled; output: free to refill), handed out as the buffer-state operations do.
typedef struct CvDaqBufStatus {
  DWORD kind;         // in: CvSubsystem of the transfer
  DWORD maximum;      // in: scans wanted at most (0: as many as are ready)
  DWORD scan_index;   // out: the run's first scan in the buffer
  DWORD valid_scans;  // out: its length
} CvDaqBufStatus;
CORVANE32_LAYOUT_ASSERT(sizeof(CvDaqBufStatus) == 16);

// --- Driver and adapters ---------------------------------------------------------------------
CORVANE32_API BOOL CvDriverOpen(HANDLE* driver, DWORD* error, DWORD* adapters);
CORVANE32_API BOOL CvDriverClose(HANDLE driver, DWORD* error);
CORVANE32_API BOOL CvGetVersion(HANDLE driver, DWORD* error, CvVersionInfo* info);
// Fails with the driver's busy code while another process holds the adapter.
CORVANE32_API BOOL _CvAdapterOpen(DWORD adapter_number, DWORD* error, HANDLE* adapter);
// Gives back every subsystem, private event and buffer registration the adapter holds.
CORVANE32_API BOOL _CvAdapterClose(HANDLE adapter, DWORD* error);
// Acquiring fails with the driver's busy code while the subsystem is held (BoardLevel is shared).
CORVANE32_API BOOL CvAdapterAcquireSubsystem(HANDLE adapter, DWORD* error, DWORD kind, DWORD acquire);
// The board description by adapter number; *info untouched on failure.
CORVANE32_API BOOL _CvGetAdapterInfo(DWORD adapter_number, DWORD* error, CvAdapterInfo* info);
CORVANE32_API BOOL CvGetPciConfiguration(HANDLE adapter, DWORD* error, CvPciConfig24* config);
CORVANE32_API BOOL _CvDiagSetPrm(HANDLE adapter, DWORD* error, CvDiagParameters* parameters);

// --- Private events ----------------------------------------------------------------------------
// An auto-reset platform event (win/winevent.h) that the driver signals whenever an armed user
// event of the pair's subsystems occurs: board level all kinds, AIn analog input, AOut and AO
// analog output, DI and DIn digital input, DO digital output, CT the counter-timers and DSP
// counters, Uct the counter-timers. Setting a pair's event again gives the same handle. Clearing
// takes the handle that was given, detaches and closes it, and nulls *event.
CORVANE32_API BOOL _CvSetPrivateEvent(HANDLE adapter, HANDLE* event);
CORVANE32_API BOOL _CvClearPrivateEvent(HANDLE adapter, HANDLE* event);
CORVANE32_API BOOL _CvAInSetPrivateEvent(HANDLE adapter, HANDLE* event);
CORVANE32_API BOOL _CvAInClearPrivateEvent(HANDLE adapter, HANDLE* event);
CORVANE32_API BOOL _CvAOutSetPrivateEvent(HANDLE adapter, HANDLE* event);
CORVANE32_API BOOL _CvAOutClearPrivateEvent(HANDLE adapter, HANDLE* event);
CORVANE32_API BOOL _CvAOSetPrivateEvent(HANDLE adapter, HANDLE* event);
CORVANE32_API BOOL _CvAOClearPrivateEvent(HANDLE adapter, HANDLE* event);
CORVANE32_API BOOL _CvDISetPrivateEvent(HANDLE adapter, HANDLE* event);
CORVANE32_API BOOL _CvDIClearPrivateEvent(HANDLE adapter, HANDLE* event);
CORVANE32_API BOOL _CvDOSetPrivateEvent(HANDLE adapter, HANDLE* event);
CORVANE32_API BOOL _CvDOClearPrivateEvent(HANDLE adapter, HANDLE* event);
CORVANE32_API BOOL _CvDInSetPrivateEvent(HANDLE adapter, HANDLE* event);
CORVANE32_API BOOL _CvDInClearPrivateEvent(HANDLE adapter, HANDLE* event);
CORVANE32_API BOOL _CvCTSetPrivateEvent(HANDLE adapter, HANDLE* event);
CORVANE32_API BOOL _CvCTClearPrivateEvent(HANDLE adapter, HANDLE* event);
CORVANE32_API BOOL _CvUctSetPrivateEvent(HANDLE adapter, HANDLE* event);
CORVANE32_API BOOL _CvUctClearPrivateEvent(HANDLE adapter, HANDLE* event);

// --- Buffers -----------------------------------------------------------------------------------
// A zeroed client buffer of frames x scans x samples 16-bit samples (at most 256 MiB).
CORVANE32_API BOOL _CvAllocateBuffer(void** buffer, DWORD frames, DWORD scans_per_frame, DWORD scan_size, DWORD* error);
// Refused while the buffer is registered.
CORVANE32_API BOOL _CvFreeBuffer(void* buffer, DWORD* error);
// Lends a buffer of _CvAllocateBuffer to the subsystem's transfer, in its own geometry; the
// mode's bits as for driver buffers (a 32-bit mode needs twice the room and is refused).
CORVANE32_API BOOL _CvRegisterBuffer(HANDLE adapter, DWORD* error, void* buffer, DWORD kind, DWORD mode);
CORVANE32_API BOOL _CvUnregisterBuffer(HANDLE adapter, DWORD* error, void* buffer);
// The driver allocates and registers a buffer (the C form's _CvRegisterBuffer).
CORVANE32_API BOOL _CvAcquireBuffer(HANDLE adapter, DWORD* error, void** buffer, DWORD frames, DWORD scans_per_frame,
                                    DWORD scan_size, DWORD kind, DWORD mode);
CORVANE32_API BOOL _CvReleaseBuffer(HANDLE adapter, DWORD* error, DWORD kind, void* buffer);
CORVANE32_API BOOL _CvGetDaqBufStatus(HANDLE adapter, DWORD* error, CvDaqBufStatus* status);
// Zeroes the buffer registered for the subsystem; call it while the transfer is stopped.
CORVANE32_API BOOL _CvClearDaqBuf(HANDLE adapter, DWORD* error, DWORD kind);

// The buffer states without the C form's mode word.
CORVANE32_API BOOL _CvAInGetScans(HANDLE adapter, DWORD* error, DWORD maximum, DWORD* scan_index, DWORD* valid_scans);
CORVANE32_API BOOL _CvDIGetBufState(HANDLE adapter, DWORD* error, DWORD maximum, DWORD* scan_index, DWORD* valid_scans);
CORVANE32_API BOOL _CvCTGetBufState(HANDLE adapter, DWORD* error, DWORD maximum, DWORD* scan_index, DWORD* valid_scans);
CORVANE32_API BOOL _CvAOutGetBufState(HANDLE adapter, DWORD* error, DWORD maximum, DWORD* scan_index,
                                      DWORD* valid_scans);
CORVANE32_API BOOL _CvAOGetBufState(HANDLE adapter, DWORD* error, DWORD maximum, DWORD* scan_index, DWORD* valid_scans);
CORVANE32_API BOOL _CvDOGetBufState(HANDLE adapter, DWORD* error, DWORD maximum, DWORD* scan_index, DWORD* valid_scans);

// --- Conversions (no error pointer) --------------------------------------------------------------
// As the C form's, on the adapter's board.
CORVANE32_API BOOL CvAInRawToVolts(HANDLE adapter, DWORD mode, const WORD* raw, double* volts, DWORD count);
CORVANE32_API BOOL CvAOutVoltsToRaw(HANDLE adapter, DWORD unused, const double* volts, DWORD* codes, DWORD count);
// Raw scans to volts: sample c of each scan with the range that `mode` picks (a CvAInCfg word,
// as CvAInRawToVolts) divided by the gain of channel-list entry c (gain code in bits 6-7).
CORVANE32_API BOOL CvAInScanToVolts(HANDLE adapter, DWORD mode, DWORD channels, const DWORD* channel_list,
                                    const WORD* raw, double* volts, DWORD scans);
// Volts to 16-bit analog-output codes of an analog-output board's +-10 V range, clamped.
CORVANE32_API BOOL CvAOVoltsToRaw16(HANDLE adapter, const double* volts, WORD* codes, DWORD count);

// DSP counter register addresses (no request), as the C form's.
CORVANE32_API int32_t _CvDspCtGetCountAddr(DWORD counter);
CORVANE32_API int32_t _CvDspCtGetLoadAddr(DWORD counter);
CORVANE32_API int32_t _CvDspCtGetCompareAddr(DWORD counter);
CORVANE32_API int32_t _CvDspCtGetStatusAddr(DWORD counter);

// Reads EEPROM words from word 0: `words` gets min(maximum, the image's size) of them, through
// as many requests as that takes, and *read exactly the number copied (also on a failure, the
// words before it). Unlike the C form, no copy limit: callers ask for 155, 256 or 313 words
// and write them back.
CORVANE32_API BOOL _CvAdapterEepromRead(HANDLE adapter, DWORD* error, DWORD maximum, WORD* words, DWORD* read);

// Not available: FALSE with -5 (_CvDIOSetIntCh) or -40 (_CvCalSet), whatever the arguments.
CORVANE32_API BOOL _CvDIOSetIntCh(HANDLE adapter, DWORD* error, ...);
CORVANE32_API BOOL _CvCalSet(HANDLE adapter, DWORD* error, ...);

// --- The shared operations, by the rule --------------------------------------------------------
CORVANE32_API BOOL _CvAdapterEnableInterrupt(HANDLE adapter, DWORD* error, DWORD enable);
CORVANE32_API BOOL _CvAdapterEepromWrite(HANDLE adapter, DWORD* error, const WORD* words, DWORD count);
CORVANE32_API BOOL _CvCalDACWrite(HANDLE adapter, DWORD* error, DWORD value);
CORVANE32_API BOOL _CvDspRegWrite(HANDLE adapter, DWORD* error, DWORD address, DWORD value);
CORVANE32_API BOOL _CvDspRegRead(HANDLE adapter, DWORD* error, DWORD address, DWORD* value);
CORVANE32_API BOOL _CvAInSetCfg(HANDLE adapter, DWORD* error, DWORD config, DWORD pre_scans, DWORD post_scans);
CORVANE32_API BOOL _CvAInSetCvClk(HANDLE adapter, DWORD* error, DWORD divisor);
CORVANE32_API BOOL _CvAInSetClClk(HANDLE adapter, DWORD* error, DWORD divisor);
CORVANE32_API BOOL _CvAInSetChList(HANDLE adapter, DWORD* error, DWORD count, const DWORD* entries);
CORVANE32_API BOOL _CvAInGetStatus(HANDLE adapter, DWORD* error, DWORD* status);
CORVANE32_API BOOL _CvAInEnableConv(HANDLE adapter, DWORD* error, DWORD enable);
CORVANE32_API BOOL _CvAInSwStartTrig(HANDLE adapter, DWORD* error);
CORVANE32_API BOOL _CvAInSwStopTrig(HANDLE adapter, DWORD* error);
CORVANE32_API BOOL _CvAInSwCvStart(HANDLE adapter, DWORD* error);
CORVANE32_API BOOL _CvAInSwClStart(HANDLE adapter, DWORD* error);
CORVANE32_API BOOL _CvAInResetCl(HANDLE adapter, DWORD* error);
CORVANE32_API BOOL _CvAInClearData(HANDLE adapter, DWORD* error);
CORVANE32_API BOOL _CvAInReset(HANDLE adapter, DWORD* error);
CORVANE32_API BOOL _CvAInGetValue(HANDLE adapter, DWORD* error, WORD* value);
CORVANE32_API BOOL _CvAInGetDataCount(HANDLE adapter, DWORD* error, DWORD* count);
CORVANE32_API BOOL _CvAInGetSamples(HANDLE adapter, DWORD* error, DWORD maximum, WORD* buffer, DWORD* count);
CORVANE32_API BOOL _CvAOutSetCfg(HANDLE adapter, DWORD* error, DWORD config, DWORD post_scans);
CORVANE32_API BOOL _CvAOutSetCvClk(HANDLE adapter, DWORD* error, DWORD divisor);
CORVANE32_API BOOL _CvAOutGetStatus(HANDLE adapter, DWORD* error, DWORD* status);
CORVANE32_API BOOL _CvAOutEnableConv(HANDLE adapter, DWORD* error, DWORD enable);
CORVANE32_API BOOL _CvAOutSwStartTrig(HANDLE adapter, DWORD* error);
CORVANE32_API BOOL _CvAOutSwStopTrig(HANDLE adapter, DWORD* error);
CORVANE32_API BOOL _CvAOutSwCvStart(HANDLE adapter, DWORD* error);
CORVANE32_API BOOL _CvAOutClearData(HANDLE adapter, DWORD* error);
CORVANE32_API BOOL _CvAOutReset(HANDLE adapter, DWORD* error);
CORVANE32_API BOOL _CvAOutPutValue(HANDLE adapter, DWORD* error, DWORD value);
CORVANE32_API BOOL _CvAOutPutBlock(HANDLE adapter, DWORD* error, DWORD count, const DWORD* values, DWORD* taken);
CORVANE32_API BOOL _CvDInSetCfg(HANDLE adapter, DWORD* error, DWORD config);
CORVANE32_API BOOL _CvDInGetStatus(HANDLE adapter, DWORD* error, DWORD* status);
CORVANE32_API BOOL _CvDInRead(HANDLE adapter, DWORD* error, DWORD* value);
CORVANE32_API BOOL _CvDInClearData(HANDLE adapter, DWORD* error);
CORVANE32_API BOOL _CvDInReset(HANDLE adapter, DWORD* error);
CORVANE32_API BOOL _CvDOutWrite(HANDLE adapter, DWORD* error, DWORD value);
CORVANE32_API BOOL _CvDOutReset(HANDLE adapter, DWORD* error);
CORVANE32_API BOOL _CvDIO256CmdWrite(HANDLE adapter, DWORD* error, DWORD command, DWORD value);
CORVANE32_API BOOL _CvDIO256CmdRead(HANDLE adapter, DWORD* error, DWORD command, DWORD* value);
CORVANE32_API BOOL _CvDIOSetIntrMask(HANDLE adapter, DWORD* error, const DWORD mask[8]);
CORVANE32_API BOOL _CvDIOGetIntrData(HANDLE adapter, DWORD* error, DWORD first[8], DWORD second[8]);
CORVANE32_API BOOL _CvDIOIntrEnable(HANDLE adapter, DWORD* error, DWORD enable);
CORVANE32_API BOOL _CvDIODMASet(HANDLE adapter, DWORD* error, DWORD w0, DWORD w1, DWORD w2);
CORVANE32_API BOOL _CvDIOReset(HANDLE adapter, DWORD* error);
CORVANE32_API BOOL _CvDIOEnableOutput(HANDLE adapter, DWORD* error, DWORD bank_mask);
CORVANE32_API BOOL _CvDIOPropEnable(HANDLE adapter, DWORD* error, DWORD bank_mask);
CORVANE32_API BOOL _CvDIOLatchAll(HANDLE adapter, DWORD* error, DWORD bank);
CORVANE32_API BOOL _CvDIOSimpleRead(HANDLE adapter, DWORD* error, DWORD bank, DWORD* value);
CORVANE32_API BOOL _CvDIORead(HANDLE adapter, DWORD* error, DWORD bank, DWORD* value);
CORVANE32_API BOOL _CvDIOWrite(HANDLE adapter, DWORD* error, DWORD bank, DWORD value);
CORVANE32_API BOOL _CvDIOExtLatchEnable(HANDLE adapter, DWORD* error, DWORD bank, DWORD enable);
CORVANE32_API BOOL _CvDIOExtLatchRead(HANDLE adapter, DWORD* error, DWORD bank, DWORD* value);
CORVANE32_API BOOL _CvAO32Reset(HANDLE adapter, DWORD* error);
CORVANE32_API BOOL _CvAO96Reset(HANDLE adapter, DWORD* error);
CORVANE32_API BOOL _CvAO32Write(HANDLE adapter, DWORD* error, DWORD channel, DWORD value);
CORVANE32_API BOOL _CvAO32WriteHold(HANDLE adapter, DWORD* error, DWORD channel, DWORD value);
CORVANE32_API BOOL _CvAO96WriteHold(HANDLE adapter, DWORD* error, DWORD channel, DWORD value);
CORVANE32_API BOOL _CvAO32Update(HANDLE adapter, DWORD* error);
CORVANE32_API BOOL _CvAO32SetUpdateChannel(HANDLE adapter, DWORD* error, DWORD channel, DWORD enable);
CORVANE32_API BOOL _CvAO96SetUpdateChannel(HANDLE adapter, DWORD* error, DWORD channel, DWORD enable);
CORVANE32_API BOOL _CvUctSetCfg(HANDLE adapter, DWORD* error, DWORD config);
CORVANE32_API BOOL _CvUctGetStatus(HANDLE adapter, DWORD* error, DWORD* status);
CORVANE32_API BOOL _CvUctWrite(HANDLE adapter, DWORD* error, DWORD value);
CORVANE32_API BOOL _CvUctRead(HANDLE adapter, DWORD* error, DWORD selector, DWORD* value);
CORVANE32_API BOOL _CvUctSwSetGate(HANDLE adapter, DWORD* error, DWORD gate);
CORVANE32_API BOOL _CvUctSwClkStrobe(HANDLE adapter, DWORD* error);
CORVANE32_API BOOL _CvUctReset(HANDLE adapter, DWORD* error);
CORVANE32_API BOOL _CvSetUserEvents(HANDLE adapter, DWORD* error, DWORD kind, DWORD mask);
CORVANE32_API BOOL _CvClearUserEvents(HANDLE adapter, DWORD* error, DWORD kind, DWORD mask);
CORVANE32_API BOOL _CvGetUserEvents(HANDLE adapter, DWORD* error, DWORD kind, DWORD* events);
CORVANE32_API BOOL _CvImmediateUpdate(HANDLE adapter, DWORD* error);
CORVANE32_API BOOL _CvAInAsyncInit(HANDLE adapter, DWORD* error, DWORD config, DWORD pre_scans, DWORD post_scans,
                                   DWORD cv_divisor, DWORD cl_divisor, DWORD events, DWORD count, const DWORD* list);
CORVANE32_API BOOL _CvDIAsyncInit(HANDLE adapter, DWORD* error, DWORD config, DWORD divisor, DWORD events, DWORD count,
                                  DWORD first_line);
CORVANE32_API BOOL _CvCTAsyncInit(HANDLE adapter, DWORD* error, DWORD config, DWORD divisor, DWORD events, DWORD count);
CORVANE32_API BOOL _CvAOutAsyncInit(HANDLE adapter, DWORD* error, DWORD config, DWORD divisor, DWORD events);
CORVANE32_API BOOL _CvAOAsyncInit(HANDLE adapter, DWORD* error, DWORD config, DWORD divisor, DWORD events, DWORD count,
                                  const DWORD* list);
CORVANE32_API BOOL _CvDOAsyncInit(HANDLE adapter, DWORD* error, DWORD config, DWORD divisor, DWORD events, DWORD count,
                                  const DWORD* list);
CORVANE32_API BOOL _CvAInAsyncTerm(HANDLE adapter, DWORD* error);
CORVANE32_API BOOL _CvAInAsyncStart(HANDLE adapter, DWORD* error);
CORVANE32_API BOOL _CvAInAsyncStop(HANDLE adapter, DWORD* error);
CORVANE32_API BOOL _CvAOutAsyncTerm(HANDLE adapter, DWORD* error);
CORVANE32_API BOOL _CvAOutAsyncStart(HANDLE adapter, DWORD* error);
CORVANE32_API BOOL _CvAOutAsyncStop(HANDLE adapter, DWORD* error);
CORVANE32_API BOOL _CvDspCtLoad(HANDLE adapter, DWORD* error, DWORD counter, DWORD load, DWORD compare, DWORD mode_bits,
                                DWORD reload, DWORD invert, DWORD prescaled);
CORVANE32_API BOOL _CvDspCtEnableCounter(HANDLE adapter, DWORD* error, DWORD counter, DWORD enable);
CORVANE32_API BOOL _CvDspCtEnableInterrupts(HANDLE adapter, DWORD* error, DWORD counter, DWORD first, DWORD second);
CORVANE32_API BOOL _CvDspCtGetCount(HANDLE adapter, DWORD* error, DWORD counter, DWORD* value);
CORVANE32_API BOOL _CvDspCtGetCompare(HANDLE adapter, DWORD* error, DWORD counter, DWORD* value);
CORVANE32_API BOOL _CvDspCtGetStatus(HANDLE adapter, DWORD* error, DWORD counter, DWORD* value);
CORVANE32_API BOOL _CvDspCtSetCompare(HANDLE adapter, DWORD* error, DWORD counter, DWORD value);
CORVANE32_API BOOL _CvDspCtSetLoad(HANDLE adapter, DWORD* error, DWORD counter, DWORD value);
CORVANE32_API BOOL _CvDspCtSetStatus(HANDLE adapter, DWORD* error, DWORD counter, DWORD value);
CORVANE32_API BOOL _CvDspPSLoad(HANDLE adapter, DWORD* error, DWORD value, DWORD source_bits);
CORVANE32_API BOOL _CvDspPSGetCount(HANDLE adapter, DWORD* error, DWORD* value);
CORVANE32_API BOOL _CvAO96Write(HANDLE adapter, DWORD* error, DWORD channel, DWORD value);
CORVANE32_API BOOL _CvAO96Update(HANDLE adapter, DWORD* error);
CORVANE32_API BOOL _CvDIAsyncTerm(HANDLE adapter, DWORD* error);
CORVANE32_API BOOL _CvCTAsyncTerm(HANDLE adapter, DWORD* error);
CORVANE32_API BOOL _CvDIAsyncStart(HANDLE adapter, DWORD* error);
CORVANE32_API BOOL _CvCTAsyncStart(HANDLE adapter, DWORD* error);
CORVANE32_API BOOL _CvDIAsyncStop(HANDLE adapter, DWORD* error);
CORVANE32_API BOOL _CvCTAsyncStop(HANDLE adapter, DWORD* error);
CORVANE32_API BOOL _CvAOAsyncTerm(HANDLE adapter, DWORD* error);
CORVANE32_API BOOL _CvDOAsyncTerm(HANDLE adapter, DWORD* error);
CORVANE32_API BOOL _CvAOAsyncStart(HANDLE adapter, DWORD* error);
CORVANE32_API BOOL _CvDOAsyncStart(HANDLE adapter, DWORD* error);
CORVANE32_API BOOL _CvAOAsyncStop(HANDLE adapter, DWORD* error);
CORVANE32_API BOOL _CvDOAsyncStop(HANDLE adapter, DWORD* error);
#ifdef __cplusplus
}  // extern "C"
#endif

#undef CORVANE32_LAYOUT_ASSERT
