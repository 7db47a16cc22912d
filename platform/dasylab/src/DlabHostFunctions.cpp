// The host functions behind WM_DLAB_GETFUNCTION. Each reaches the live host, refuses a call from
// another thread than the host's (one call at a time), and does its work on the host or its
// worksheet.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "HostFunctionTable.h"
#include "dasylab/DlabHost.h"
#include "dasylab/DlabWorksheet.h"

namespace dlab {
namespace {

// The live host when the call may go ahead, else null (and the fault recorded when there is a host).
Host* Serving(const char* function) {
  Host* host = Host::Current();
  if (host == nullptr) return nullptr;
  if (!host->OnHostThread()) {
    // Fault takes a lock, so it can be called from a foreign thread. The services' own work on the
    // host takes none, which is why the call goes no further.
    host->Fault(std::string(function) + " called from another thread");
    return nullptr;
  }
  return host;
}

std::string Text(const char* text) { return text != nullptr ? text : "(null)"; }

// TRUE says that the record reached the host. A class name that is empty or taken is still
// answered with TRUE and is found among the faults.
BOOL RegisterModuleClass(const ModuleClassRecord* record) {
  Host* host = Serving("RegisterModuleClass");
  if (host == nullptr || record == nullptr) return FALSE;
  host->RegisterClass(*record);
  return TRUE;
}

BOOL DefineDllModule() {
  Host* host = Serving("DefineDllModule");
  if (host == nullptr) return FALSE;
  host->DefineModule();
  return TRUE;
}

BOOL DefineDllVariable(const char* name, void* address, std::uint32_t size) {
  Host* host = Serving("DefineDllVariable");
  return host != nullptr && host->DefineVariable(name, address, size) ? TRUE : FALSE;
}

BOOL RegisterMenuEntry(std::uint32_t commandId, DlabMenuHandler handler) {
  Host* host = Serving("RegisterMenuEntry");
  return host != nullptr && host->RegisterMenuEntry(commandId, handler) ? TRUE : FALSE;
}

std::intptr_t PerformDefaultAction(DlabModule* module, std::uint32_t message, std::intptr_t p1, std::intptr_t p2) {
  Host* host = Serving("PerformDefaultAction");
  return host != nullptr ? host->DefaultActionFor(module, message, p1, p2) : 0;
}

// Cuts a name that does not fit: an array of n characters keeps n - 1 and a closing zero. Passing
// the name as an argument of %s keeps percent signs in it from being read as formats.
void CopyChannelName(DlabChannel* channel, const char* name) {
  Host* host = Serving("CopyChannelName");
  if (host == nullptr || channel == nullptr || name == nullptr) return;
  std::snprintf(channel->name, sizeof channel->name, "%s", name);
}

void ChangeModuleName(DlabModule* module, const char* name) {
  Host* host = Serving("ChangeModuleName");
  // The worksheet must know the module before its memory is written, so a pointer the worksheet
  // does not hold changes nothing.
  if (host == nullptr || name == nullptr || !host->Sheet().Contains(module)) return;
  std::snprintf(module->name, sizeof module->name, "%s", name);
}

BOOL ChangeModuleSize(DlabModule* module, std::uint32_t inputs, std::uint32_t outputs) {
  Host* host = Serving("ChangeModuleSize");
  return host != nullptr && host->Sheet().Resize(module, inputs, outputs) ? TRUE : FALSE;
}

void StopExperiment() {
  if (Host* host = Serving("StopExperiment")) host->RequestStop();
}

// The act runs before the block is fetched, so whatever it changes on the worksheet is already in
// effect for the block returned. The release functions do it the other way round, after their
// work.
DlabDataBlock* GetCurrentOutputBlock(DlabChannel* channel) {
  Host* host = Serving("GetCurrentOutputBlock");
  if (host != nullptr) host->ActAt("GetCurrentOutputBlock");
  return host != nullptr ? host->Sheet().OutputBlock(channel) : nullptr;
}

// The caller's file and line serve the fault text: "filter.cpp" and 42 end it with "from
// filter.cpp:42", a null file with "from (null):42". The act runs whether or not the release
// succeeded.
void NewReleaseOutputBlock(DlabChannel* channel, const char* file, std::int32_t line) {
  Host* host = Serving("NewReleaseOutputBlock");
  if (host != nullptr && !host->Sheet().ReleaseOutput(channel))
    host->Fault("NewReleaseOutputBlock without a block taken, from " + Text(file) + ":" + std::to_string(line));
  if (host != nullptr) host->ActAt("NewReleaseOutputBlock");
}

DlabDataBlock* GetInputBlock(DlabModule* module, std::uint32_t input) {
  Host* host = Serving("GetInputBlock");
  if (host != nullptr) host->ActAt("GetInputBlock");
  return host != nullptr ? host->Sheet().InputBlock(module, input) : nullptr;
}

void NewReleaseInputBlock(DlabModule* module, std::uint32_t input, const char* file, std::int32_t line) {
  Host* host = Serving("NewReleaseInputBlock");
  if (host != nullptr && !host->Sheet().ReleaseInput(module, input))
    host->Fault("NewReleaseInputBlock without a block taken, from " + Text(file) + ":" + std::to_string(line));
  if (host != nullptr) host->ActAt("NewReleaseInputBlock");
}

// The unnamed last argument is part of the signature extensions call with and has no effect. A
// null name or an id in use, such as the host's own 0 and 1, gives FALSE.
BOOL RegisterTimeBase(const char* name, std::uint32_t id, const char* resource, DlabTimeBaseNotification notification,
                      std::intptr_t) {
  Host* host = Serving("RegisterTimeBase");
  return host != nullptr && host->RegisterTimeBase(name, id, resource, notification) ? TRUE : FALSE;
}

// Replaces the whole record of the time base that its id selects. The notification is not called:
// that is left to Host::ChangeTimeBase, the path for changes from the host's side.
BOOL SetTimeBase(const DlabTimeBaseRecord* record) {
  Host* host = Serving("SetTimeBase");
  if (host == nullptr || record == nullptr) return FALSE;
  TimeBase* base = host->FindTimeBase(record->id);
  if (base == nullptr) return FALSE;
  base->record = *record;
  return TRUE;
}

BOOL UnregisterTimeBase(std::uint32_t id) {
  Host* host = Serving("UnregisterTimeBase");
  return host != nullptr && host->UnregisterTimeBase(id) ? TRUE : FALSE;
}

void SetTimeBaseTime(std::uint32_t id, double seconds) {
  Host* host = Serving("SetTimeBaseTime");
  if (host == nullptr) return;
  if (TimeBase* base = host->FindTimeBase(id)) base->time = seconds;
}

// An unknown id and a refused call both give 0, so a caller dividing by the block size must test
// it first.
std::uint32_t GetTimeBaseBlockSize(std::uint32_t id) {
  Host* host = Serving("GetTimeBaseBlockSize");
  TimeBase* base = host != nullptr ? host->FindTimeBase(id) : nullptr;
  return base != nullptr ? base->record.blockSize : 0;
}

double GetTimeBaseSampleDistance(std::uint32_t id) {
  Host* host = Serving("GetTimeBaseSampleDistance");
  TimeBase* base = host != nullptr ? host->FindTimeBase(id) : nullptr;
  return base != nullptr ? base->record.sampleDistance : 0.0;
}

double GetTimeBaseTime(std::uint32_t id) {
  Host* host = Serving("GetTimeBaseTime");
  if (host != nullptr) host->ActAt("GetTimeBaseTime");
  // Looked up after the act, which may set the time or remove the time base; a pointer fetched
  // earlier could be stale.
  TimeBase* base = host != nullptr ? host->FindTimeBase(id) : nullptr;
  return base != nullptr ? base->time : 0.0;
}

// Name, module and callback together identify a registration; GlStr_UnregisterByText must be given
// the same three to find it.
BOOL GlStr_RegisterByText(const char* name, DlabModule* module, DlabMessageCallback callback) {
  Host* host = Serving("GlStr_RegisterByText");
  return host != nullptr && host->AddGlobalString(name, module, callback) ? TRUE : FALSE;
}

BOOL GlStr_UnregisterByText(const char* name, DlabModule* module, DlabMessageCallback callback) {
  Host* host = Serving("GlStr_UnregisterByText");
  return host != nullptr && host->RemoveGlobalString(name, module, callback) ? TRUE : FALSE;
}

// The block is entered in the host's set and has to come back through NewDoMemFree; released by a
// plain free(), it would stay in the set and the host's destructor would free it again. Blocks not
// given back are freed with the host.
void* NewMemAlloc(std::uint32_t size) {
  Host* host = Serving("NewMemAlloc");
  return host != nullptr ? host->Allocate(size) : nullptr;
}

void NewDoMemFree(void* memory) {
  if (Host* host = Serving("NewDoMemFree")) host->Free(memory);
}

// Fills a list of a dialog by the list messages: `items` in order, item `selected` selected
// (-1: none).
void FillList(HWND dialog, std::int32_t control, const std::vector<const char*>& items, std::intptr_t selected) {
  const auto list = static_cast<std::uintptr_t>(control);
  DlabSendMessage(dialog, DLAB_LIST_RESET, list, 0);
  std::intptr_t chosen = -1;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::intptr_t index = DlabSendMessage(dialog, DLAB_LIST_ADD, list, reinterpret_cast<std::intptr_t>(items[i]));
    // The index the list reports is kept rather than i, so the right item is selected even if the
    // list puts it at another position.
    if (static_cast<std::intptr_t>(i) == selected) chosen = index;
  }
  DlabSendMessage(dialog, DLAB_LIST_SELECT, list, chosen);
}

// The time-base list of an extension's dialog: every time base in id order, the one with
// `selectedId` selected (none when it is not among them).
void FillTimeBaseCombo(HWND dialog, std::int32_t control, std::uint32_t selectedId) {
  Host* host = Serving("FillTimeBaseCombo");
  if (host == nullptr) return;
  host->ServiceCall("FillTimeBaseCombo(" + std::to_string(control) + ", " + std::to_string(selectedId) + ")");
  std::vector<const char*> names;
  std::intptr_t selected = -1;
  for (const auto& [id, base] : host->TimeBases()) {
    // The size before the push is the position the name is about to take: with ids 0, 1 and 7 and
    // selectedId 7 it is 2.
    if (id == selectedId) selected = static_cast<std::intptr_t>(names.size());
    names.push_back(base.name.c_str());
  }
  FillList(dialog, control, names, selected);
}

// The reverse of FillTimeBaseCombo: turns a list position back into an id by walking the same time
// bases. With ids 0, 1 and 7, index 2 gives 7; -1 or 3 gives 0, which is also the id of the host's
// first time base, so the index has to be checked before the call. The answer fits the list as
// long as no time base was added or removed since it was filled.
std::uint32_t GetTimeBaseComboID(std::int32_t index) {
  Host* host = Serving("GetTimeBaseComboID");
  if (host == nullptr) return 0;
  host->ServiceCall("GetTimeBaseComboID(" + std::to_string(index) + ")");
  // The list shows the time bases in id order.
  std::int32_t at = 0;
  for (const auto& [id, base] : host->TimeBases())
    if (at++ == index) return id;
  return 0;
}

std::int32_t TimeBaseDialog(HWND owner, std::int32_t mode) {
  Host* host = Serving("TimeBaseDialog");
  if (host == nullptr) return 0;
  host->ServiceCall("TimeBaseDialog(" + std::to_string(mode) + ")");
  return host->RunTimeBaseDialog(owner, mode);
}

void FillUnitList(HWND dialog, std::int32_t control, const char* unit) {
  Host* host = Serving("FillUnitList");
  if (host == nullptr) return;
  host->ServiceCall("FillUnitList(" + std::to_string(control) + ", " + Text(unit) + ")");
  // Null is treated like an empty unit here, though the call record shows it as (null). The copy
  // has to live until FillList returns, as items may hold its c_str().
  const std::string shown = unit != nullptr ? unit : "";
  std::vector<const char*> items;
  std::intptr_t selected = -1;
  for (const std::string& known : host->Units()) {
    if (known == shown) selected = static_cast<std::intptr_t>(items.size());
    items.push_back(known.c_str());
  }
  // A unit of the channel's own that the host does not know is offered too.
  if (selected < 0 && !shown.empty()) {
    selected = static_cast<std::intptr_t>(items.size());
    items.push_back(shown.c_str());
  }
  FillList(dialog, control, items, selected);
}

void SetMenuForGlobalStrings(HWND dialog, std::int32_t control) {
  Host* host = Serving("SetMenuForGlobalStrings");
  if (host == nullptr) return;
  host->ServiceCall("SetMenuForGlobalStrings(" + std::to_string(control) + ")");
  host->SetGlobalStringsMenuDialog(dialog);
}

// Makes no font. The handle is the address of a one-byte block from Allocate, which keeps it
// distinct from other live handles and lets DeleteStackedObject notice one that was not issued or
// is already deleted. Face, height and weight go into the call record.
std::uintptr_t CreateStackedFontIndirect(const char* face, std::int32_t height, std::int32_t weight) {
  Host* host = Serving("CreateStackedFontIndirect");
  if (host == nullptr) return 0;
  host->ServiceCall("CreateStackedFontIndirect(" + Text(face) + ", " + std::to_string(height) + ", " +
                    std::to_string(weight) + ")");
  return reinterpret_cast<std::uintptr_t>(host->Allocate(1));
}

// TRUE means the call was served: an object the host did not issue is recorded as a fault by Free
// and still gets TRUE, and 0 is ignored.
BOOL DeleteStackedObject(std::uintptr_t object) {
  Host* host = Serving("DeleteStackedObject");
  if (host == nullptr) return FALSE;
  host->ServiceCall("DeleteStackedObject");
  host->Free(reinterpret_cast<void*>(object));
  return TRUE;
}

// Every other name of the table: present, so that extensions bind, but not offered by this host.
void NotServed() {
  // One function stands behind many names, so the fault cannot say which was called. It asks
  // Host::Current directly instead of going through Serving, so a call from a foreign thread is
  // recorded with the same text.
  if (Host* host = Host::Current()) host->Fault("a host function this host does not serve was called");
}

// Converts a function pointer to void*, which POSIX platforms allow, as dlsym depends on it. The
// signature is lost here, so an extension must cast back to the exact type of the function.
template <typename Fn>
void* Address(Fn function) {
  return reinterpret_cast<void*>(function);
}

}  // namespace

// Built on the first call and kept until the program ends, so the reference stays valid and later
// hosts share one table.
const std::vector<HostFunctionEntry>& HostFunctionTable() {
  static const std::vector<HostFunctionEntry> table = [] {
    // A new service needs its function above and an entry here. These entries come before the
    // NotServed ones, and Host::Answer takes the first match, so a name present in both lists
    // reaches the working function.
    std::vector<HostFunctionEntry> served = {
        {"NewMemAlloc", Address(&NewMemAlloc)},
        {"NewDoMemFree", Address(&NewDoMemFree)},
        {"DefineDllModule", Address(&DefineDllModule)},
        {"DefineDllVariable", Address(&DefineDllVariable)},
        {"RegisterModuleClass", Address(&RegisterModuleClass)},
        {"PerformDefaultAction", Address(&PerformDefaultAction)},
        {"NewReleaseOutputBlock", Address(&NewReleaseOutputBlock)},
        {"GetCurrentOutputBlock", Address(&GetCurrentOutputBlock)},
        {"GetInputBlock", Address(&GetInputBlock)},
        {"NewReleaseInputBlock", Address(&NewReleaseInputBlock)},
        {"ChangeModuleSize", Address(&ChangeModuleSize)},
        {"ChangeModuleName", Address(&ChangeModuleName)},
        {"CopyChannelName", Address(&CopyChannelName)},
        {"FillUnitList", Address(&FillUnitList)},
        {"StopExperiment", Address(&StopExperiment)},
        {"CreateStackedFontIndirect", Address(&CreateStackedFontIndirect)},
        {"DeleteStackedObject", Address(&DeleteStackedObject)},
        {"GlStr_RegisterByText", Address(&GlStr_RegisterByText)},
        {"GlStr_UnregisterByText", Address(&GlStr_UnregisterByText)},
        {"SetMenuForGlobalStrings", Address(&SetMenuForGlobalStrings)},
        {"RegisterMenuEntry", Address(&RegisterMenuEntry)},
        {"RegisterTimeBase", Address(&RegisterTimeBase)},
        {"UnregisterTimeBase", Address(&UnregisterTimeBase)},
        {"SetTimeBase", Address(&SetTimeBase)},
        {"SetTimeBaseTime", Address(&SetTimeBaseTime)},
        {"GetTimeBaseBlockSize", Address(&GetTimeBaseBlockSize)},
        {"GetTimeBaseSampleDistance", Address(&GetTimeBaseSampleDistance)},
        {"GetTimeBaseTime", Address(&GetTimeBaseTime)},
        {"FillTimeBaseCombo", Address(&FillTimeBaseCombo)},
        {"GetTimeBaseComboID", Address(&GetTimeBaseComboID)},
        {"TimeBaseDialog", Address(&TimeBaseDialog)},
    };
    // The rest of what DASYLab offers its extensions.
    for (const char* name :
         {"NewMemReAlloc", "GetInputFifo", "ChangeNameInString", "SendModuleMessage", "SendModChanMessage",
          "MODUL_InitAll", "MODUL_DestroyAll", "InitMatrixNew", "ShowWarning", "EnableAllWindows",
          "ShowInternalError", "PauseExperiment", "CurrentExperimentTime", "DispatchQueuedMessages",
          "BBox_FullEnter", "BBox_FullLeave", "BBox_LightEnter", "BBox_LightLeave", "CreateSatellite",
          "UpdateSatellite", "RemoveUselessSatellites", "CreateStackedPen", "CreateStackedPenIndirect",
          "CreateStackedSolidBrush", "CreateStackedBrushIndirect", "do_fft", "EditText", "LoadInterpolationTable",
          "LoadTableFromFile", "SearchForFileToLoad", "DoesFileExistAndMsg", "AskForFilenameChange",
          "CheckCreateDir", "InitPrinter", "PrintHeader", "ExitPrinter", "PrintFooter", "NextPage",
          "CheckedCreateFile", "CheckedOpenFile", "CreateAndShowToolTipWindow", "SendPanelMessage",
          "ExpandString", "ExpandStringNumber", "ExpandVarNumber", "ExpandUnitString", "ExpandUnit",
          "GlStr_RegisterByNumber", "GlStr_UnregisterByNumber", "GlStr_Set", "GlStr_Get", "GlStr_PrefixGet",
          "GlVar_RegisterByNumber", "GlVar_UnregisterByNumber", "GlVar_Set", "GlVar_Get", "GlVar_PrefixGet",
          "GlVar_VarStringGet", "GlVar_SetSyntax", "GlStr_SetSyntax", "SetMenuForGlobalVars",
          "DeleteMenuForGlobalStrings", "DeleteMenuForGlobalVars", "ShowVarsAndSelect", "DsbHasChanged",
          "RegisterExtraMemory", "FindModuleByName", "AddExtMemInstance", "RemoveExtMemInstance",
          "RegisterNewWorksheetNotification", "IncTimeBaseTime"})
      served.push_back({name, Address(&NotServed)});
    return served;
  }();
  return table;
}

}  // namespace dlab
