/*
 * Finds the module library, resolves its functions by name and hands out one process-wide table of
 * pointers to them. The table is filled only after every name has been found, so callers never see
 * a partly bound one. A mutex covers the whole load: concurrent first calls load the library once,
 * and later calls return the same pointer. Failures are traced and leave nothing cached.
 */
#include "OxaNtvnLibrary.h"

#include <arpa/inet.h>
#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include <oxaplugin/OxaOs.h>

namespace {

template <typename Function>
bool Bind(std::intptr_t library, const char* name, Function& slot) {
  // The name is untyped, so the pointer type comes from the slot; name and slot must therefore be
  // paired correctly in BindAll.
  slot = reinterpret_cast<Function>(OxaOsGetSymbol(library, name));
  return slot != nullptr;
}

// Stops at the first missing name, leaving the later slots null.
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

// The library beside the plug-in's own file first (as the build lays them out), then the
// normal library search.
std::intptr_t LoadDefault(std::string& tried) {
  static constexpr const char* kName = "libNtvnLib.so";
  Dl_info self{};
  // dladdr maps an address inside this plug-in to the file it was loaded from. The part up to the
  // last slash is kept and the library name added; a path without a slash goes straight to the
  // normal search.
  if (dladdr(reinterpret_cast<void*>(&OxaNtvnLoadLibrary), &self) != 0 && self.dli_fname != nullptr) {
    std::string beside = self.dli_fname;
    const std::size_t slash = beside.rfind('/');
    if (slash != std::string::npos) {
      beside = beside.substr(0, slash + 1) + kName;
      if (const std::intptr_t library = OxaOsLoadLibrary(beside.c_str()); library >= 0) {
        tried = beside;
        return library;
      }
    }
  }
  // "tried" carries the last name attempted back for the caller's trace.
  tried = kName;
  return OxaOsLoadLibrary(kName);
}

}  // namespace

const COxaNtvnLibrary* OxaNtvnLoadLibrary() {
  static std::mutex lock;
  static COxaNtvnLibrary table;
  static bool loaded = false;
  const std::lock_guard<std::mutex> hold(lock);
  if (loaded) return &table;
  const char* override = std::getenv("OXA_NTVNLIB");
  std::string path;
  std::intptr_t library = -1;
  // An override is final: if it cannot be loaded, the default places are not searched. An empty
  // variable counts as unset.
  if (override != nullptr && *override != '\0') {
    path = override;
    library = OxaOsLoadLibrary(override);
  } else {
    library = LoadDefault(path);
  }
  if (library < 0) {
    OxaOsTrace("OxaNtvnDriver: cannot load %s\n", path.c_str());
    return nullptr;
  }
  // Binding goes into a local table, so a library that lacks a function can be freed without
  // leaving its pointers in the shared one.
  COxaNtvnLibrary bound;
  if (!BindAll(library, bound)) {
    OxaOsTrace("OxaNtvnDriver: %s lacks a function\n", path.c_str());
    OxaOsFreeLibrary(library);
    return nullptr;
  }
  table = bound;
  loaded = true;
  return &table;
}

// The value is stored as it is, since in_addr also holds network order; a byte swap here would
// reverse the octets. Returns an empty string if the conversion fails.
std::string OxaNtvnDottedAddress(std::uint32_t address) {
  in_addr in{};
  in.s_addr = address;
  char text[INET_ADDRSTRLEN] = {};
  if (inet_ntop(AF_INET, &in, text, sizeof(text)) == nullptr) return {};
  return text;
}
