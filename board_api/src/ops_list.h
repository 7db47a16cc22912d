// The operations that both calling forms serve, one body each (namespace cv::ops, ops.h), as
// lists of X(name, windows channel, (parameters after the handle), (their names)). The second
// column is read only by the Windows form: the subsystem whose channel of the adapter carries
// the call, an expression over the parameters where the call names its kind.
#pragma once

// ", a, b" for (a, b); nothing for ().
#define CV_TAIL(...) __VA_OPT__(, ) __VA_ARGS__

// Served by both forms under the same rule: the Windows form takes the adapter and the error
// pointer in place of the handle.
#define CV_OPS_BY_RULE(X) \
  X(_CvAdapterEnableInterrupt, BoardLevel, (std::uint32_t enable), (enable)) \
  X(_CvAdapterEepromWrite, BoardLevel, (const std::uint16_t* words, std::uint32_t count), (words, count)) \
  X(_CvCalDACWrite, CalDiag, (std::uint32_t value), (value)) \
  X(_CvDspRegWrite, BoardLevel, (std::uint32_t address, std::uint32_t value), (address, value)) \
  X(_CvDspRegRead, BoardLevel, (std::uint32_t address, std::uint32_t* value), (address, value)) \
  X(_CvAInSetCfg, AnalogIn, (std::uint32_t config, std::uint32_t pre_scans, std::uint32_t post_scans), (config, pre_scans, post_scans)) \
  X(_CvAInSetCvClk, AnalogIn, (std::uint32_t divisor), (divisor)) \
  X(_CvAInSetClClk, AnalogIn, (std::uint32_t divisor), (divisor)) \
  X(_CvAInSetChList, AnalogIn, (std::uint32_t count, const std::uint32_t* entries), (count, entries)) \
  X(_CvAInGetStatus, AnalogIn, (std::uint32_t* status), (status)) \
  X(_CvAInEnableConv, AnalogIn, (std::uint32_t enable), (enable)) \
  X(_CvAInSwStartTrig, AnalogIn, (), ()) \
  X(_CvAInSwStopTrig, AnalogIn, (), ()) \
  X(_CvAInSwCvStart, AnalogIn, (), ()) \
  X(_CvAInSwClStart, AnalogIn, (), ()) \
  X(_CvAInResetCl, AnalogIn, (), ()) \
  X(_CvAInClearData, AnalogIn, (), ()) \
  X(_CvAInReset, AnalogIn, (), ()) \
  X(_CvAInGetValue, AnalogIn, (std::uint16_t* value), (value)) \
  X(_CvAInGetDataCount, AnalogIn, (std::uint32_t* count), (count)) \
  X(_CvAInGetSamples, AnalogIn, (std::uint32_t maximum, std::uint16_t* buffer, std::uint32_t* count), (maximum, buffer, count)) \
  X(_CvAOutSetCfg, AnalogOut, (std::uint32_t config, std::uint32_t post_scans), (config, post_scans)) \
  X(_CvAOutSetCvClk, AnalogOut, (std::uint32_t divisor), (divisor)) \
  X(_CvAOutGetStatus, AnalogOut, (std::uint32_t* status), (status)) \
  X(_CvAOutEnableConv, AnalogOut, (std::uint32_t enable), (enable)) \
  X(_CvAOutSwStartTrig, AnalogOut, (), ()) \
  X(_CvAOutSwStopTrig, AnalogOut, (), ()) \
  X(_CvAOutSwCvStart, AnalogOut, (), ()) \
  X(_CvAOutClearData, AnalogOut, (), ()) \
  X(_CvAOutReset, AnalogOut, (), ()) \
  X(_CvAOutPutValue, AnalogOut, (std::uint32_t value), (value)) \
  X(_CvAOutPutBlock, AnalogOut, (std::uint32_t count, const std::uint32_t* values, std::uint32_t* taken), (count, values, taken)) \
  X(_CvDInSetCfg, DigitalIn, (std::uint32_t config), (config)) \
  X(_CvDInGetStatus, DigitalIn, (std::uint32_t* status), (status)) \
  X(_CvDInRead, DigitalIn, (std::uint32_t* value), (value)) \
  X(_CvDInClearData, DigitalIn, (), ()) \
  X(_CvDInReset, DigitalIn, (), ()) \
  X(_CvDOutWrite, DigitalOut, (std::uint32_t value), (value)) \
  X(_CvDOutReset, DigitalOut, (), ()) \
  X(_CvDIO256CmdWrite, DigitalOut, (std::uint32_t command, std::uint32_t value), (command, value)) \
  X(_CvDIO256CmdRead, DigitalOut, (std::uint32_t command, std::uint32_t* value), (command, value)) \
  X(_CvDIOSetIntrMask, DigitalOut, (const std::uint32_t mask[8]), (mask)) \
  X(_CvDIOGetIntrData, DigitalOut, (std::uint32_t first[8], std::uint32_t second[8]), (first, second)) \
  X(_CvDIOIntrEnable, DigitalOut, (std::uint32_t enable), (enable)) \
  X(_CvDIODMASet, DigitalOut, (std::uint32_t w0, std::uint32_t w1, std::uint32_t w2), (w0, w1, w2)) \
  X(_CvDIOReset, DigitalOut, (), ()) \
  X(_CvDIOEnableOutput, DigitalOut, (std::uint32_t bank_mask), (bank_mask)) \
  X(_CvDIOPropEnable, DigitalOut, (std::uint32_t bank_mask), (bank_mask)) \
  X(_CvDIOLatchAll, DigitalOut, (std::uint32_t bank), (bank)) \
  X(_CvDIOSimpleRead, DigitalOut, (std::uint32_t bank, std::uint32_t* value), (bank, value)) \
  X(_CvDIORead, DigitalOut, (std::uint32_t bank, std::uint32_t* value), (bank, value)) \
  X(_CvDIOWrite, DigitalOut, (std::uint32_t bank, std::uint32_t value), (bank, value)) \
  X(_CvDIOExtLatchEnable, DigitalOut, (std::uint32_t bank, std::uint32_t enable), (bank, enable)) \
  X(_CvDIOExtLatchRead, DigitalOut, (std::uint32_t bank, std::uint32_t* value), (bank, value)) \
  X(_CvAO32Reset, AnalogOut, (), ()) \
  X(_CvAO96Reset, AnalogOut, (), ()) \
  X(_CvAO32Write, AnalogOut, (std::uint32_t channel, std::uint32_t value), (channel, value)) \
  X(_CvAO32WriteHold, AnalogOut, (std::uint32_t channel, std::uint32_t value), (channel, value)) \
  X(_CvAO96WriteHold, AnalogOut, (std::uint32_t channel, std::uint32_t value), (channel, value)) \
  X(_CvAO32Update, AnalogOut, (), ()) \
  X(_CvAO32SetUpdateChannel, AnalogOut, (std::uint32_t channel, std::uint32_t enable), (channel, enable)) \
  X(_CvAO96SetUpdateChannel, AnalogOut, (std::uint32_t channel, std::uint32_t enable), (channel, enable)) \
  X(_CvUctSetCfg, CounterTimer, (std::uint32_t config), (config)) \
  X(_CvUctGetStatus, CounterTimer, (std::uint32_t* status), (status)) \
  X(_CvUctWrite, CounterTimer, (std::uint32_t value), (value)) \
  X(_CvUctRead, CounterTimer, (std::uint32_t selector, std::uint32_t* value), (selector, value)) \
  X(_CvUctSwSetGate, CounterTimer, (std::uint32_t gate), (gate)) \
  X(_CvUctSwClkStrobe, CounterTimer, (), ()) \
  X(_CvUctReset, CounterTimer, (), ()) \
  X(_CvSetUserEvents, kind & 0x7FFF, (std::uint32_t kind, std::uint32_t mask), (kind, mask)) \
  X(_CvClearUserEvents, kind & 0x7FFF, (std::uint32_t kind, std::uint32_t mask), (kind, mask)) \
  X(_CvGetUserEvents, kind & 0x7FFF, (std::uint32_t kind, std::uint32_t* events), (kind, events)) \
  X(_CvImmediateUpdate, BoardLevel, (), ()) \
  X(_CvAInAsyncInit, AnalogIn, (std::uint32_t config, std::uint32_t pre_scans, std::uint32_t post_scans, std::uint32_t cv_divisor, std::uint32_t cl_divisor, std::uint32_t events, std::uint32_t count, const std::uint32_t* list), (config, pre_scans, post_scans, cv_divisor, cl_divisor, events, count, list)) \
  X(_CvDIAsyncInit, DigitalIn, (std::uint32_t config, std::uint32_t divisor, std::uint32_t events, std::uint32_t count, std::uint32_t first_line), (config, divisor, events, count, first_line)) \
  X(_CvCTAsyncInit, CounterTimer, (std::uint32_t config, std::uint32_t divisor, std::uint32_t events, std::uint32_t count), (config, divisor, events, count)) \
  X(_CvAOutAsyncInit, AnalogOut, (std::uint32_t config, std::uint32_t divisor, std::uint32_t events), (config, divisor, events)) \
  X(_CvAOAsyncInit, AnalogOut, (std::uint32_t config, std::uint32_t divisor, std::uint32_t events, std::uint32_t count, const std::uint32_t* list), (config, divisor, events, count, list)) \
  X(_CvDOAsyncInit, DigitalOut, (std::uint32_t config, std::uint32_t divisor, std::uint32_t events, std::uint32_t count, const std::uint32_t* list), (config, divisor, events, count, list)) \
  X(_CvAInAsyncTerm, AnalogIn, (), ()) \
  X(_CvAInAsyncStart, AnalogIn, (), ()) \
  X(_CvAInAsyncStop, AnalogIn, (), ()) \
  X(_CvAOutAsyncTerm, AnalogOut, (), ()) \
  X(_CvAOutAsyncStart, AnalogOut, (), ()) \
  X(_CvAOutAsyncStop, AnalogOut, (), ()) \
  X(_CvDspCtLoad, DSPCounter, (std::uint32_t counter, std::uint32_t load, std::uint32_t compare, std::uint32_t mode_bits, std::uint32_t reload, std::uint32_t invert, std::uint32_t prescaled), (counter, load, compare, mode_bits, reload, invert, prescaled)) \
  X(_CvDspCtEnableCounter, DSPCounter, (std::uint32_t counter, std::uint32_t enable), (counter, enable)) \
  X(_CvDspCtEnableInterrupts, DSPCounter, (std::uint32_t counter, std::uint32_t first, std::uint32_t second), (counter, first, second)) \
  X(_CvDspCtGetCount, DSPCounter, (std::uint32_t counter, std::uint32_t* value), (counter, value)) \
  X(_CvDspCtGetCompare, DSPCounter, (std::uint32_t counter, std::uint32_t* value), (counter, value)) \
  X(_CvDspCtGetStatus, DSPCounter, (std::uint32_t counter, std::uint32_t* value), (counter, value)) \
  X(_CvDspCtSetCompare, DSPCounter, (std::uint32_t counter, std::uint32_t value), (counter, value)) \
  X(_CvDspCtSetLoad, DSPCounter, (std::uint32_t counter, std::uint32_t value), (counter, value)) \
  X(_CvDspCtSetStatus, DSPCounter, (std::uint32_t counter, std::uint32_t value), (counter, value)) \
  X(_CvDspPSLoad, DSPCounter, (std::uint32_t value, std::uint32_t source_bits), (value, source_bits)) \
  X(_CvDspPSGetCount, DSPCounter, (std::uint32_t* value), (value))

// Served by the C form only.
#define CV_OPS_C_ONLY(X) \
  X(_CvAdapterGetBoardStatus, BoardLevel, (std::uint32_t* status), (status)) \
  X(_CvAdapterSetBoardEvents1, BoardLevel, (std::uint32_t mask), (mask)) \
  X(_CvAdapterSetBoardEvents2, BoardLevel, (std::uint32_t mask), (mask)) \
  X(_CvGetSerialNumber, BoardLevel, (char* text), (text)) \
  X(_CvGetManufactureDate, BoardLevel, (char* text), (text)) \
  X(_CvGetCalibrationDate, BoardLevel, (char* text), (text)) \
  X(_CvAInSetEvents, AnalogIn, (std::uint32_t mask), (mask)) \
  X(_CvAInSetXferSize, AnalogIn, (std::uint32_t size), (size)) \
  X(_CvAOutSetEvents, AnalogOut, (std::uint32_t mask), (mask)) \
  X(_CvWaitForEvent, BoardLevel, (std::uint32_t mask, std::uint32_t timeout_ms), (mask, timeout_ms)) \
  X(_CvAInGetBufState, AnalogIn, (std::uint32_t maximum, std::uint32_t mode, std::uint32_t* scan_index, std::uint32_t* valid_scans), (maximum, mode, scan_index, valid_scans)) \
  X(_CvEssiReset, BoardLevel, (), ()) \
  X(_CvEssi0PinsEnable, BoardLevel, (), ()) \
  X(_CvEssi1PinsEnable, BoardLevel, (), ()) \
  X(_CvEssiRegWrite, BoardLevel, (std::uint32_t address, std::uint32_t value), (address, value)) \
  X(_CvEssiRegRead, BoardLevel, (std::uint32_t address, std::uint32_t* value), (address, value))

// Served by both forms, the Windows form in a shape or with a body of its own.
#define CV_OPS_OWN_SHAPE(X) \
  X(_CvAdapterEepromRead, BoardLevel, (std::uint32_t maximum, std::uint16_t* words, std::uint32_t* read), (maximum, words, read)) \
  X(_CvAInGetScans, AnalogIn, (std::uint32_t maximum, std::uint32_t mode, std::uint32_t* scan_index, std::uint32_t* valid_scans), (maximum, mode, scan_index, valid_scans)) \
  X(_CvAOutGetBufState, AnalogOut, (std::uint32_t maximum, std::uint32_t mode, std::uint32_t* scan_index, std::uint32_t* valid_scans), (maximum, mode, scan_index, valid_scans)) \
  X(_CvRegisterBuffer, kind, (void** buffer, std::uint32_t kind, std::uint32_t frames, std::uint32_t scans_per_frame, std::uint32_t scan_size, std::uint32_t mode), (buffer, kind, frames, scans_per_frame, scan_size, mode)) \
  X(_CvUnregisterBuffer, kind, (void* buffer, std::uint32_t kind), (buffer, kind))

// Names that share another export's body (the C form exports them as aliases of it):
// X(name, windows channel, (parameters after the handle), (their names), body).
#define CV_OPS_SAME_BODY(X) \
  X(_CvAO96Write, AnalogOut, (std::uint32_t channel, std::uint32_t value), (channel, value), _CvAO32Write) \
  X(_CvAO96Update, AnalogOut, (), (), _CvAO32Update) \
  X(_CvDIAsyncTerm, DigitalIn, (), (), _CvAInAsyncTerm) \
  X(_CvCTAsyncTerm, CounterTimer, (), (), _CvAInAsyncTerm) \
  X(_CvDIAsyncStart, DigitalIn, (), (), _CvAInAsyncStart) \
  X(_CvCTAsyncStart, CounterTimer, (), (), _CvAInAsyncStart) \
  X(_CvDIAsyncStop, DigitalIn, (), (), _CvAInAsyncStop) \
  X(_CvCTAsyncStop, CounterTimer, (), (), _CvAInAsyncStop) \
  X(_CvAOAsyncTerm, AnalogOut, (), (), _CvAOutAsyncTerm) \
  X(_CvDOAsyncTerm, DigitalOut, (), (), _CvAOutAsyncTerm) \
  X(_CvAOAsyncStart, AnalogOut, (), (), _CvAOutAsyncStart) \
  X(_CvDOAsyncStart, DigitalOut, (), (), _CvAOutAsyncStart) \
  X(_CvAOAsyncStop, AnalogOut, (), (), _CvAOutAsyncStop) \
  X(_CvDOAsyncStop, DigitalOut, (), (), _CvAOutAsyncStop)
