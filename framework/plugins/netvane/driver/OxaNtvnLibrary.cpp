#include "OxaNtvnLibrary.h"

#include <cstdlib>
#include <mutex>

#include <oxaplugin/OxaOs.h>

namespace {

template <typename Function>
bool Bind(std::intptr_t library, const char* name, Function& slot) {
  slot = reinterpret_cast<Function>(OxaOsGetSymbol(library, name));
  return slot != nullptr;
}

bool BindAll(std::intptr_t h, COxaNtvnLibrary& t) {
  return Bind(h, "NvOpenIOM", t.OpenIOM) && Bind(h, "NvCloseIOM", t.CloseIOM) && Bind(h, "NvCmdEcho", t.CmdEcho) &&
         Bind(h, "NvCmdGetCapabilities", t.CmdGetCapabilities) && Bind(h, "NvStartNvEngine", t.StartNvEngine) &&
         Bind(h, "NvStopNvEngine", t.StopNvEngine) && Bind(h, "NvAcbCreate", t.AcbCreate) &&
         Bind(h, "NvAcbInitOps", t.AcbInitOps) && Bind(h, "NveSetEvent", t.SetEvent) && Bind(h, "NveEnable", t.Enable) &&
         Bind(h, "NveWaitForEvent", t.WaitForEvent) && Bind(h, "NveGetEvent", t.GetEvent) &&
         Bind(h, "NvAcbGetScansCopy", t.AcbGetScansCopy) && Bind(h, "NvAcbPutScansCopy", t.AcbPutScansCopy) &&
         Bind(h, "NvAcbDestroy", t.AcbDestroy) && Bind(h, "NvReadAIChannel", t.ReadAIChannel) &&
         Bind(h, "NvWriteAOChannel", t.WriteAOChannel) && Bind(h, "NvAdv205LoadCoeff", t.Adv205LoadCoeff) &&
         Bind(h, "NvAdv403Read", t.Adv403Read) && Bind(h, "NvAdv403Write", t.Adv403Write) &&
         Bind(h, "NvAdv403SetIo", t.Adv403SetIo) && Bind(h, "NvAdv40xRead", t.Adv40xRead) &&
         Bind(h, "NvAdv40xWrite", t.Adv40xWrite);
}

}  // namespace

const COxaNtvnLibrary* OxaNtvnLoadLibrary() {
  static std::mutex lock;
  static COxaNtvnLibrary table;
  static bool loaded = false;
  const std::lock_guard<std::mutex> hold(lock);
  if (loaded) return &table;
  const char* path = std::getenv("OXA_NTVNLIB");
  if (path == nullptr || *path == '\0') path = "libNtvnLib.so";
  const std::intptr_t library = OxaOsLoadLibrary(path);
  if (library < 0) {
    OxaOsTrace("OxaNtvnDriver: cannot load %s\n", path);
    return nullptr;
  }
  COxaNtvnLibrary bound;
  if (!BindAll(library, bound)) {
    OxaOsTrace("OxaNtvnDriver: %s lacks a function\n", path);
    OxaOsFreeLibrary(library);
    return nullptr;
  }
  table = bound;
  loaded = true;
  return &table;
}
