// The module library's 23 functions, bound all at once when the driver is first asked for, so a
// library that lacks one gives no driver instead of a crash on first use.
#pragma once

#include <cstdint>
#include <string>

#include <netvane/NtvnLib.h>

struct COxaNtvnLibrary {
  decltype(&NvOpenIOM) OpenIOM = nullptr;
  decltype(&NvCloseIOM) CloseIOM = nullptr;
  decltype(&NvCmdEcho) CmdEcho = nullptr;
  decltype(&NvCmdGetCapabilities) CmdGetCapabilities = nullptr;
  decltype(&NvStartNvEngine) StartNvEngine = nullptr;
  decltype(&NvStopNvEngine) StopNvEngine = nullptr;
  decltype(&NvAcbCreate) AcbCreate = nullptr;
  decltype(&NvAcbInitOps) AcbInitOps = nullptr;
  decltype(&NveSetEvent) SetEvent = nullptr;
  decltype(&NveEnable) Enable = nullptr;
  decltype(&NveWaitForEvent) WaitForEvent = nullptr;
  decltype(&NveGetEvent) GetEvent = nullptr;
  decltype(&NvAcbGetScansCopy) AcbGetScansCopy = nullptr;
  decltype(&NvAcbPutScansCopy) AcbPutScansCopy = nullptr;
  decltype(&NvAcbDestroy) AcbDestroy = nullptr;
  decltype(&NvReadAIChannel) ReadAIChannel = nullptr;
  decltype(&NvWriteAOChannel) WriteAOChannel = nullptr;
  decltype(&NvAdv205LoadCoeff) Adv205LoadCoeff = nullptr;
  decltype(&NvAdv403Read) Adv403Read = nullptr;
  decltype(&NvAdv403Write) Adv403Write = nullptr;
  decltype(&NvAdv403SetIo) Adv403SetIo = nullptr;
  decltype(&NvAdv40xRead) Adv40xRead = nullptr;
  decltype(&NvAdv40xWrite) Adv40xWrite = nullptr;
};

// The library named by OXA_NTVNLIB (a full path) or, without it, "libNtvnLib.so" beside the
// plug-in or by the normal library search; loaded once per process and never unloaded. Null when it cannot be loaded or
// lacks a function; a later call tries again.
const COxaNtvnLibrary* OxaNtvnLoadLibrary();

// The dotted form of a network-order IPv4 address, as the library opens a module by.
std::string OxaNtvnDottedAddress(std::uint32_t address);
