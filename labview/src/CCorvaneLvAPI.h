// The library's only way to the board API (the C form, libcv_lib.so). Every operation returns 0
// or throws ECorvane with the board API's negative result and the operation's message name; a
// few operations have their own shapes (see each). Stateless: one instance serves every board,
// task and worker. The operations are named after their message names and grouped in the order
// of the library's slot table.
#pragma once

#include <cstdint>

#include "ECorvane.h"
#include "corvane/cv_lib.h"

namespace cvlv {

// A guarded operation: the board-API function with the caller's arguments.
#define CVLV_GUARDED(method, function, message)                            \
  template <typename... Args>                                              \
  std::int32_t method(Args... args) const {                                \
    return Check(function(args...), message);                              \
  }

// A buffer-state operation: (handle, maximum scans, index out, count out), mode word 0.
#define CVLV_BUFFER_STATE(method, function, message)                                                     \
  std::int32_t method(std::int32_t handle, std::uint32_t maximum, std::uint32_t* index,                 \
                      std::uint32_t* count) const {                                                      \
    return Check(function(handle, maximum, 0, index, count), message);                                  \
  }

class CCorvaneLvAPI {
 public:
  static constexpr std::uint32_t kAcquire = 1;
  static constexpr std::uint32_t kRelease = 0;
  static constexpr std::uint32_t kEventTimeout = 0x20000;  // eTimeout in an event word

  // Throws `result` when it is negative.
  static std::int32_t Check(std::int32_t result, const char* message);

  // --- Driver, adapters, subsystems ----------------------------------------------------------
  // The board count into *count; *driver is left as it is (this form has no driver handle).
  std::int32_t CvDriverOpen(std::int32_t* driver, std::uint32_t* count) const;
  std::int32_t CvDriverClose(std::int32_t) const { return 0; }
  // This form's adapter handle is the board index itself.
  std::int32_t CvAdapterOpen(std::uint32_t board, std::int32_t* adapter) const;
  std::int32_t CvAdapterClose(std::int32_t) const { return 0; }
  std::int32_t CvGetVersion(std::uint32_t /*ignored*/, CvVersionInfo* info) const;
  CVLV_GUARDED(CvGetPciConfiguration, ::CvGetPciConfiguration, "CvGetPciConfiguration")
  // acquire 1: *handle gets a new subsystem handle of board `board`; otherwise releases *handle.
  // Throws code 0 when *handle is not a handle afterwards (a refused acquisition leaves -1).
  std::int32_t CvAdapterAcquireSubsystem(std::int32_t* handle, std::uint32_t board, std::uint32_t kind,
                                         std::uint32_t acquire) const;
  // In this form a subsystem handle is its own event handle; releasing it does nothing.
  std::int32_t EventHandle(std::int32_t handle, std::int32_t* event) const;
  std::int32_t EventRelease(std::int32_t, std::int32_t) const { return 0; }

  // --- User events and transfers --------------------------------------------------------------
  CVLV_GUARDED(CvSetUserEvents, ::_CvSetUserEvents, "CvSetUserEvents")
  CVLV_GUARDED(CvClearUserEvents, ::_CvClearUserEvents, "CvClearUserEvents")
  CVLV_GUARDED(CvGetUserEvents, ::_CvGetUserEvents, "CvGetUserEvents")
  CVLV_GUARDED(CvImmediateUpdate, ::_CvImmediateUpdate, "CvImmediateUpdate")
  // Throws -1 when the wait timed out (eTimeout in the event word), and the board API's result
  // when the wait itself failed (an unknown handle, say): a failed wait is never taken for
  // events. Otherwise 0; the events themselves are read with CvGetUserEvents.
  std::int32_t CvWaitForEvent(std::int32_t handle, std::uint32_t mask, std::uint32_t timeout_ms) const;
  CVLV_GUARDED(CvAInAsyncInit, ::_CvAInAsyncInit, "CvAInAsyncInit")
  CVLV_GUARDED(CvAInAsyncTerm, ::_CvAInAsyncTerm, "CvAInAsyncTerm")
  CVLV_GUARDED(CvAInAsyncStart, ::_CvAInAsyncStart, "CvAInAsyncStart")
  CVLV_GUARDED(CvAInAsyncStop, ::_CvAInAsyncStop, "CvAInAsyncStop")
  // Never throws: the board API's result is returned.
  std::int32_t CvAInGetBufState(std::int32_t handle, std::uint32_t maximum, std::uint32_t* index,
                                std::uint32_t* count) const;
  CVLV_BUFFER_STATE(CvAInGetScans, ::_CvAInGetScans, "CvAInGetScans")
  CVLV_GUARDED(CvAOutAsyncInit, ::_CvAOutAsyncInit, "CvAOutAsyncInit")
  CVLV_GUARDED(CvAOutAsyncTerm, ::_CvAOutAsyncTerm, "CvAOutAsyncTerm")
  CVLV_GUARDED(CvAOutAsyncStart, ::_CvAOutAsyncStart, "CvAOutAsyncStart")
  CVLV_GUARDED(CvAOutAsyncStop, ::_CvAOutAsyncStop, "CvAOutAsyncStop")
  CVLV_BUFFER_STATE(CvAOutGetBufState, ::_CvAOutGetBufState, "CvAOutGetBufState")
  CVLV_GUARDED(CvAOAsyncInit, ::_CvAOAsyncInit, "CvAOAsyncInit")
  CVLV_GUARDED(CvAOAsyncTerm, ::_CvAOAsyncTerm, "CvAOAsyncTerm")
  CVLV_GUARDED(CvAOAsyncStart, ::_CvAOAsyncStart, "CvAOAsyncStart")
  CVLV_GUARDED(CvAOAsyncStop, ::_CvAOAsyncStop, "CvAOAsyncStop")
  CVLV_BUFFER_STATE(CvAOGetBufState, ::_CvAOGetBufState, "CvAOGetBufState")
  CVLV_GUARDED(CvDIAsyncInit, ::_CvDIAsyncInit, "CvDIAsyncInit")
  CVLV_GUARDED(CvDIAsyncTerm, ::_CvDIAsyncTerm, "CvDIAsyncTerm")
  CVLV_GUARDED(CvDIAsyncStart, ::_CvDIAsyncStart, "CvDIAsyncStart")
  CVLV_GUARDED(CvDIAsyncStop, ::_CvDIAsyncStop, "CvDIAsyncStop")
  CVLV_BUFFER_STATE(CvDIGetBufState, ::_CvDIGetBufState, "CvDIGetBufState")
  CVLV_GUARDED(CvDOAsyncInit, ::_CvDOAsyncInit, "CvDOAsyncInit")
  CVLV_GUARDED(CvDOAsyncTerm, ::_CvDOAsyncTerm, "CvDOAsyncTerm")
  CVLV_GUARDED(CvDOAsyncStart, ::_CvDOAsyncStart, "CvDOAsyncStart")
  CVLV_GUARDED(CvDOAsyncStop, ::_CvDOAsyncStop, "CvDOAsyncStop")
  CVLV_BUFFER_STATE(CvDOGetBufState, ::_CvDOGetBufState, "CvDOGetBufState")
  CVLV_GUARDED(CvCTAsyncInit, ::_CvCTAsyncInit, "CvCTAsyncInit")
  CVLV_GUARDED(CvCTAsyncTerm, ::_CvCTAsyncTerm, "CvCTAsyncTerm")
  CVLV_GUARDED(CvCTAsyncStart, ::_CvCTAsyncStart, "CvCTAsyncStart")
  CVLV_GUARDED(CvCTAsyncStop, ::_CvCTAsyncStop, "CvCTAsyncStop")
  CVLV_BUFFER_STATE(CvCTGetBufState, ::_CvCTGetBufState, "CvCTGetBufState")

  // --- DSP counters (message names keep their underscore) -------------------------------------
  CVLV_GUARDED(CvDspCtLoad, ::_CvDspCtLoad, "_CvDspCtLoad")
  CVLV_GUARDED(CvDspCtEnableCounter, ::_CvDspCtEnableCounter, "_CvDspCtEnableCounter")
  CVLV_GUARDED(CvDspCtEnableInterrupts, ::_CvDspCtEnableInterrupts, "_CvDspCtEnableInterrupts")
  CVLV_GUARDED(CvDspCtGetCount, ::_CvDspCtGetCount, "_CvDspCtGetCount")
  CVLV_GUARDED(CvDspCtGetCompare, ::_CvDspCtGetCompare, "_CvDspCtGetCompare")
  CVLV_GUARDED(CvDspCtGetStatus, ::_CvDspCtGetStatus, "_CvDspCtGetStatus")
  CVLV_GUARDED(CvDspCtSetCompare, ::_CvDspCtSetCompare, "_CvDspCtSetCompare")
  CVLV_GUARDED(CvDspCtSetLoad, ::_CvDspCtSetLoad, "_CvDspCtSetLoad")
  CVLV_GUARDED(CvDspCtSetStatus, ::_CvDspCtSetStatus, "_CvDspCtSetStatus")
  CVLV_GUARDED(CvDspPSLoad, ::_CvDspPSLoad, "_CvDspPSLoad")
  CVLV_GUARDED(CvDspPSGetCount, ::_CvDspPSGetCount, "_CvDspPSGetCount")
  // Never throw: *address gets the board API's answer (-1 for a counter above 2).
  std::int32_t CvDspCtGetCountAddr(std::uint32_t counter, std::int32_t* address) const;
  std::int32_t CvDspCtGetLoadAddr(std::uint32_t counter, std::int32_t* address) const;
  std::int32_t CvDspCtGetStatusAddr(std::uint32_t counter, std::int32_t* address) const;
  std::int32_t CvDspCtGetCompareAddr(std::uint32_t counter, std::int32_t* address) const;

  // --- Board level ------------------------------------------------------------------------------
  CVLV_GUARDED(CvAdapterEepromRead, ::_CvAdapterEepromRead, "CvAdapterEepromRead")
  CVLV_GUARDED(CvAdapterEnableInterrupt, ::_CvAdapterEnableInterrupt, "CvAdapterEnableInterrupt")
  CVLV_GUARDED(CvAdapterEepromWrite, ::_CvAdapterEepromWrite, "CvAdapterEepromWrite")
  CVLV_GUARDED(CvCalSet, ::_CvCalSet, "CvCalSet")
  CVLV_GUARDED(CvCalDACWrite, ::_CvCalDACWrite, "CvCalDACWrite")
  CVLV_GUARDED(CvAllocateBuffer, ::_CvRegisterBuffer, "CvAllocateBuffer")
  CVLV_GUARDED(CvReleaseBuffer, ::_CvUnregisterBuffer, "_CvReleaseBuffer")
  CVLV_GUARDED(CvGetAdapterInfo, ::__CvGetAdapterInfo, "CvGetAdapterInfo")
  // `text` holds CvTextChars bytes and receives at most CvTextChars - 1 characters, terminated.
  CVLV_GUARDED(CvGetSerialNumber, ::_CvGetSerialNumber, "_CvGetSerialNumber")
  CVLV_GUARDED(CvGetManufactureDate, ::_CvGetManufactureDate, "_CvGetManufactureDate")
  CVLV_GUARDED(CvGetCalibrationDate, ::_CvGetCalibrationDate, "_CvGetCalibrationDate")

  // --- Analog input -----------------------------------------------------------------------------
  CVLV_GUARDED(CvAInSetCfg, ::_CvAInSetCfg, "CvAInSetCfg")
  CVLV_GUARDED(CvAInSetCvClk, ::_CvAInSetCvClk, "CvAInSetCvClk")
  CVLV_GUARDED(CvAInSetClClk, ::_CvAInSetClClk, "CvAInSetClClk")
  CVLV_GUARDED(CvAInSetChList, ::_CvAInSetChList, "CvAInSetChList")
  CVLV_GUARDED(CvAInEnableConv, ::_CvAInEnableConv, "CvdAInEnableConv")
  CVLV_GUARDED(CvAInSwStartTrig, ::_CvAInSwStartTrig, "CvAInSwStartTrig")
  CVLV_GUARDED(CvAInSwStopTrig, ::_CvAInSwStopTrig, "CvAInSwStopTrig")
  CVLV_GUARDED(CvAInSwCvStart, ::_CvAInSwCvStart, "CvAInSwCvStart")
  CVLV_GUARDED(CvAInSwClStart, ::_CvAInSwClStart, "CvAInSwClStart")
  CVLV_GUARDED(CvAInResetCl, ::_CvAInResetCl, "CvAInResetCl")
  CVLV_GUARDED(CvAInClearData, ::_CvAInClearData, "CvAInClearData")
  CVLV_GUARDED(CvAInReset, ::_CvAInReset, "CvAInReset")
  CVLV_GUARDED(CvAInGetValue, ::_CvAInGetValue, "CvAInGetValue")
  CVLV_GUARDED(CvAInGetSamples, ::_CvAInGetSamples, "CvAInGetSamples")
  CVLV_GUARDED(CvAInGetDataCount, ::_CvAInGetDataCount, "CvAInGetDataCount")

  // --- Analog output ----------------------------------------------------------------------------
  CVLV_GUARDED(CvAOutSetCfg, ::_CvAOutSetCfg, "CvAOutSetCfg")
  CVLV_GUARDED(CvAOutSetCvClk, ::_CvAOutSetCvClk, "CvAOutSetCvClk")
  CVLV_GUARDED(CvAOutGetStatus, ::_CvAOutGetStatus, "CvAOutGetStatus")
  CVLV_GUARDED(CvAOutEnableConv, ::_CvAOutEnableConv, "CvAOutEnableConv")
  CVLV_GUARDED(CvAOutSwStartTrig, ::_CvAOutSwStartTrig, "CvAOutSwStartTrig")
  CVLV_GUARDED(CvAOutSwStopTrig, ::_CvAOutSwStopTrig, "CvAOutSwStopTrig")
  CVLV_GUARDED(CvAOutSwCvStart, ::_CvAOutSwCvStart, "CvAOutSwCvStart")
  CVLV_GUARDED(CvAOutClearData, ::_CvAOutClearData, "CvAOutClearData")
  CVLV_GUARDED(CvAOutReset, ::_CvAOutReset, "CvAOutReset")
  CVLV_GUARDED(CvAOutPutValue, ::_CvAOutPutValue, "CvAOutPutValue")
  CVLV_GUARDED(CvAOutPutBlock, ::_CvAOutPutBlock, "CvAOutPutBlock")
  CVLV_GUARDED(CvAOutVoltsToRaw, ::CvAOutVoltsToRaw, "CvAOutVoltsToRaw")
  CVLV_GUARDED(CvAO32Reset, ::_CvAO32Reset, "CvAO32Reset")
  CVLV_GUARDED(CvAO32Write, ::_CvAO32Write, "CvAO32Write")
  CVLV_GUARDED(CvAO32WriteHold, ::_CvAO32WriteHold, "CvAO32WriteHold")
  CVLV_GUARDED(CvAO32Update, ::_CvAO32Update, "CvAO32Update")
  CVLV_GUARDED(CvAO32SetUpdateChannel, ::_CvAO32SetUpdateChannel, "CvAO32SetUpdateChannel")
  CVLV_GUARDED(CvAO96Reset, ::_CvAO96Reset, "CvAO96Reset")
  CVLV_GUARDED(CvAO96Write, ::_CvAO96Write, "CvAO96Write")
  CVLV_GUARDED(CvAO96WriteHold, ::_CvAO96WriteHold, "CvAO96WriteHold")
  CVLV_GUARDED(CvAO96Update, ::_CvAO96Update, "CvAO96Update")
  CVLV_GUARDED(CvAO96SetUpdateChannel, ::_CvAO96SetUpdateChannel, "CvAO96SetUpdateChannel")

  // --- Digital input and output -----------------------------------------------------------------
  CVLV_GUARDED(CvDInSetCfg, ::_CvDInSetCfg, "CvDInSetCfg")
  CVLV_GUARDED(CvDInGetStatus, ::_CvDInGetStatus, "CvDInGetStatus")
  CVLV_GUARDED(CvDInRead, ::_CvDInRead, "CvDInRead")
  CVLV_GUARDED(CvDInClearData, ::_CvDInClearData, "CvDInClearData")
  CVLV_GUARDED(CvDInReset, ::_CvDInReset, "CvDInReset")
  CVLV_GUARDED(CvDOutWrite, ::_CvDOutWrite, "CvDOutWrite")
  CVLV_GUARDED(CvDOutReset, ::_CvDOutReset, "CvDOutReset")
  CVLV_GUARDED(CvDIOReset, ::_CvDIOReset, "CvDIOReset")
  CVLV_GUARDED(CvDIOEnableOutput, ::_CvDIOEnableOutput, "CvDIOEnableOutput")
  CVLV_GUARDED(CvDIOLatchAll, ::_CvDIOLatchAll, "CvDIOLatchAll")
  CVLV_GUARDED(CvDIOSimpleRead, ::_CvDIOSimpleRead, "CvDIOSimpleRead")
  CVLV_GUARDED(CvDIORead, ::_CvDIORead, "CvDIORead")
  CVLV_GUARDED(CvDIOWrite, ::_CvDIOWrite, "CvDIOWrite")
  CVLV_GUARDED(CvDIOPropEnable, ::_CvDIOPropEnable, "CvDIOPropEnable")
  CVLV_GUARDED(CvDIOExtLatchEnable, ::_CvDIOExtLatchEnable, "CvDIOExtLatchEnable")
  CVLV_GUARDED(CvDIOExtLatchRead, ::_CvDIOExtLatchRead, "CvDIOExtLatchRead")
  CVLV_GUARDED(CvDIOSetIntrMask, ::_CvDIOSetIntrMask, "CvDIOSetIntrMask")
  CVLV_GUARDED(CvDIOGetIntrData, ::_CvDIOGetIntrData, "CvDIOGetIntrData")
  CVLV_GUARDED(CvDIOIntrEnable, ::_CvDIOIntrEnable, "CvDIOIntrEnable")
  CVLV_GUARDED(CvDIOSetIntCh, ::_CvDIOSetIntCh, "CvDIOSetIntCh")
  CVLV_GUARDED(CvDIODMASet, ::_CvDIODMASet, "CvDIODMASet")
  CVLV_GUARDED(CvDIO256CmdWrite, ::_CvDIO256CmdWrite, "CvDIO256CmdWrite")
  CVLV_GUARDED(CvDIO256CmdRead, ::_CvDIO256CmdRead, "CvDIO256CmdRead")
  CVLV_GUARDED(CvDspRegWrite, ::_CvDspRegWrite, "CvDspRegWrite")
  CVLV_GUARDED(CvDspRegRead, ::_CvDspRegRead, "CvDspRegRead")

  // --- 82C54 counter-timers ---------------------------------------------------------------------
  CVLV_GUARDED(CvUctSetCfg, ::_CvUctSetCfg, "CvUctSetCfg")
  CVLV_GUARDED(CvUctGetStatus, ::_CvUctGetStatus, "CvUctGetStatus")
  CVLV_GUARDED(CvUctWrite, ::_CvUctWrite, "CvUctWrite")
  CVLV_GUARDED(CvUctRead, ::_CvUctRead, "CvUctRead")
  CVLV_GUARDED(CvUctSwSetGate, ::_CvUctSwSetGate, "CvUctSwSetGate")
  CVLV_GUARDED(CvUctSwClkStrobe, ::_CvUctSwClkStrobe, "CvUctSwClkStrobe")
  CVLV_GUARDED(CvUctReset, ::_CvUctReset, "CvUctReset")

  // --- ESSI ports, over the DSP register accesses -----------------------------------------------
  // 0x2F to the control, direction and data registers of port C, then of port D; then reads the
  // two receive registers and drops their values.
  std::int32_t EssiPortReset(std::int32_t handle) const;
  std::int32_t EssiRegWrite(std::int32_t handle, std::uint32_t address, std::uint32_t value) const {
    return CvDspRegWrite(handle, address, value);
  }
  std::int32_t EssiRegRead(std::int32_t handle, std::uint32_t address, std::uint32_t* value) const {
    return CvDspRegRead(handle, address, value);
  }
  std::int32_t EssiPortCEnable(std::int32_t handle) const;
  std::int32_t EssiPortDEnable(std::int32_t handle) const;

  // --- PXI trigger routing ----------------------------------------------------------------------
  CVLV_GUARDED(CvPXIConnectLine, ::_CvPXIConnectLine, "CvdPXIConnectLine")
  CVLV_GUARDED(CvPXIDisconnectLine, ::_CvPXIDisconnectLine, "CvdPXIDisconnectLine")
  CVLV_GUARDED(CvPXIConnect, ::_CvPXIConnect, "CvdPXIConnect")
  CVLV_GUARDED(CvPXISaveSettings, ::_CvPXISaveSettings, "CvdPXISaveSettings")
  CVLV_GUARDED(CvPXIRestoreSettings, ::_CvPXIRestoreSettings, "CvdPXIRestoreSettings")
  // Never throws: *state gets the line, or 0xFF when the signal is not routed.
  std::int32_t CvPXIGetLineState(std::int32_t board, std::uint32_t signal, std::int32_t* state) const;
};

#undef CVLV_GUARDED
#undef CVLV_BUFFER_STATE

}  // namespace cvlv
