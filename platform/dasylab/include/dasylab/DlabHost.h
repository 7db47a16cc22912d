// A DASYLab host of our own: it loads extensions by file name, answers their look-ups from a
// name table, keeps the variables they link, records what they register (module classes, menu
// commands, time bases, global strings, message boxes) and runs worksheets of their modules
// (DlabWorksheet.h).
//
// One host lives in a process at a time: the host functions it hands out are plain C functions
// that reach it through that one instance. Extensions are called one call at a time, from the
// thread that made the host; a host function called from another thread is counted as a fault
// and answers 0.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dasylab/DlabFunctions.h"
#include "dasylab/DlabRecords.h"

namespace dlab {

class Worksheet;
class BoardDriver;

// A module class as the host keeps it after RegisterModuleClass (texts copied).
struct ModuleClass {
  std::string className;
  std::string shortName;
  std::string longName;
  HINSTANCE instance = nullptr;
  std::uint32_t parameterBlockSize = 0;
  std::uint32_t moduleStateSize = 0;
  std::uint32_t channelStateSize = 0;
  std::uint32_t stringId = 0;
  std::uint32_t bitmapResources[2] = {0, 0};  // resource ids behind the record's bitmaps
  DlabMessageCallback messageCallback = nullptr;
  DlabDataCallback dataCallback = nullptr;
};

struct LinkedVariable {
  std::string name;
  void* address = nullptr;
  std::uint32_t size = 0;
};

struct TimeBase {
  std::string name;
  std::string resource;
  DlabTimeBaseRecord record{};
  DlabTimeBaseNotification notification = nullptr;
  double time = 0.0;          // seconds
  bool ownedByHost = false;   // the host's own time bases advance by one block each cycle
};

struct MessageBoxShown {
  HWND owner = nullptr;
  std::string text;
  std::string caption;
  std::uint32_t type = 0;
};

struct HelpRequest {
  HWND owner = nullptr;
  std::string file;
  std::uint32_t command = 0;
  std::uintptr_t data = 0;
};

struct DefaultAction {
  DlabModule* module = nullptr;
  std::uint32_t message = 0;
  std::intptr_t p1 = 0;
  std::intptr_t p2 = 0;
};

struct GlobalString {
  std::string name;
  DlabModule* module = nullptr;
  DlabMessageCallback callback = nullptr;
};

// The host's help file, string 23003 of its instance (hInstDlab).
inline constexpr std::uint32_t kHelpFileString = 23003;
inline constexpr const char* kHelpFile = "dasylab.hlp";

class Host {
 public:
  // Kinds of names in the table.
  enum class NameKind { Variable, Function };
  struct LookUp {
    NameKind kind;
    std::string name;
    std::intptr_t answer;
  };

  Host();
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // The live host, or null.
  static Host* Current();

  HWND MainWindow() const { return mainWindow_; }
  HMENU MainMenu() const { return mainMenu_; }

  // ---- the name table
  // Every name the host answers, by kind, in the table's order.
  std::vector<std::string> Names(NameKind kind) const;
  // Makes a name answer 0 (until Restore), as a host that lacks it would.
  void Withhold(const std::string& name) { withheld_.insert(name); }
  void Restore(const std::string& name) { withheld_.erase(name); }
  // Every look-up made so far, in order.
  const std::vector<LookUp>& LookUps() const { return lookUps_; }
  std::intptr_t Answer(NameKind kind, const char* name);

  // ---- extensions: loaded with dlopen as DASYLab loads them. Load answers what SetupDlabDLL
  // answered, or nullopt when the file is no extension (`error` says why).
  std::optional<std::int32_t> LoadExtension(const std::string& path, std::string* error = nullptr);
  // An extension linked into the program (tests that reach its inner parts): bound as a loaded
  // one is, and let go by UnloadExtension without closing a library. Nullopt when one is bound.
  std::optional<std::int32_t> BindLinkedExtension(std::int32_t (*setup)(HWND), std::int32_t (*finish)());
  // FinishDlabDLL, then the library is closed. Answers FinishDlabDLL's answer (0 when none loaded).
  std::int32_t UnloadExtension();
  // The unload's first part alone (modules removed, FinishDlabDLL), for a host that unloads from
  // inside a call of the extension's: UnloadExtension, once that call has returned, only closes.
  std::int32_t FinishExtension();
  // The loaded extension's export, or null.
  void* ExtensionSymbol(const char* name) const;

  // ---- what extensions registered
  const std::vector<ModuleClass>& Classes() const { return classes_; }
  const ModuleClass* FindClass(const std::string& className) const;
  const std::vector<LinkedVariable>& LinkedVariables() const { return linked_; }
  int DefinedModules() const { return definedModules_; }
  // Writes the host's value of a linked variable into the extension's storage, within the
  // size the extension gave; false when no such variable is linked.
  bool WriteLinked(const std::string& name, const void* value, std::size_t size);
  template <typename T>
  bool SetLinked(const std::string& name, T value) {
    return WriteLinked(name, &value, sizeof value);
  }
  template <typename T>
  std::optional<T> GetLinked(const std::string& name) const {
    for (const LinkedVariable& v : linked_)
      if (v.name == name && v.size >= sizeof(T)) {
        T value;
        std::memcpy(&value, v.address, sizeof value);
        return value;
      }
    return std::nullopt;
  }
  const std::map<std::uint32_t, DlabMenuHandler>& MenuCommands() const { return menuCommands_; }
  // Runs a registered menu command's handler; false when none is registered.
  bool RunMenuCommand(std::uint32_t commandId);

  // ---- time bases: the host's own ids 0 ("Driver") and 1 ("Software"), and those registered
  TimeBase* FindTimeBase(std::uint32_t id);
  const std::map<std::uint32_t, TimeBase>& TimeBases() const { return timeBases_; }
  // A change made on the host's side (its time-base dialog): stored and notified.
  bool ChangeTimeBase(const DlabTimeBaseRecord& record);
  // The host's time-base dialog, which TimeBaseDialog(owner, mode) runs and whose answer it gives;
  // without one (none set) TimeBaseDialog answers 1 and changes nothing.
  using TimeBaseDialogRunner = std::function<std::int32_t(HWND owner, std::int32_t mode)>;
  void SetTimeBaseDialog(TimeBaseDialogRunner runner) { timeBaseDialog_ = std::move(runner); }
  std::int32_t RunTimeBaseDialog(HWND owner, std::int32_t mode) {
    return timeBaseDialog_ ? timeBaseDialog_(owner, mode) : 1;
  }

  // ---- recorders
  const std::vector<MessageBoxShown>& MessageBoxes() const { return messageBoxes_; }
  // Help asked for through the desktop's help service.
  const std::vector<HelpRequest>& HelpRequests() const { return helpRequests_; }
  const std::vector<GlobalString>& GlobalStrings() const { return globalStrings_; }
  // The dialog whose channel-name edit got the global-strings menu last; that menu sends the
  // dialog its copy messages (1031, 1032).
  HWND GlobalStringsMenuDialog() const { return globalStringsMenuDialog_; }
  void SetGlobalStringsMenuDialog(HWND dialog) { globalStringsMenuDialog_ = dialog; }
  // The units FillUnitList offers, in this order.
  const std::vector<std::string>& Units() const { return units_; }
  const std::vector<DefaultAction>& DefaultActions() const { return defaultActions_; }
  // The answer PerformDefaultAction gives for a message (0 unless set).
  void SetDefaultAnswer(std::uint32_t message, std::intptr_t answer) { defaultAnswers_[message] = answer; }
  int StopRequests() const { return stopRequests_; }
  // Calls of the dialog services and the functions no extension should call, as "Name(args)".
  const std::vector<std::string>& ServiceCalls() const { return serviceCalls_; }
  // Host functions called from another thread than the host's, and other broken host rules.
  std::vector<std::string> Faults() const;
  void ClearRecords();

  // The board driver the host drives beside its extension (none loaded until BoardDriver::Load).
  BoardDriver& Driver() { return *driver_; }

  Worksheet& Sheet() { return *worksheet_; }
  const Worksheet& Sheet() const { return *worksheet_; }

  // ---- used by the host functions (DlabHostFunctions.cpp)
  bool OnHostThread();
  // May come from any thread.
  void Fault(std::string what);
  void ServiceCall(std::string what) { serviceCalls_.push_back(std::move(what)); }
  void RegisterClass(const ModuleClassRecord& record);
  void DefineModule() { ++definedModules_; }
  bool DefineVariable(const char* name, void* address, std::uint32_t size);
  bool RegisterMenuEntry(std::uint32_t commandId, DlabMenuHandler handler);
  bool RegisterTimeBase(const char* name, std::uint32_t id, const char* resource,
                        DlabTimeBaseNotification notification);
  bool UnregisterTimeBase(std::uint32_t id) { return timeBases_.erase(id) != 0; }
  std::intptr_t DefaultActionFor(DlabModule* module, std::uint32_t message, std::intptr_t p1, std::intptr_t p2);
  bool AddGlobalString(const char* name, DlabModule* module, DlabMessageCallback callback);
  bool RemoveGlobalString(const char* name, DlabModule* module, DlabMessageCallback callback);
  void RequestStop() { ++stopRequests_; }
  void* Allocate(std::uint32_t size);
  void Free(void* memory);
  // The module whose callback runs now (the host's CurrentModulePtr).
  DlabModule*& CurrentModule() { return currentModule_; }

  // ---- tests only: an act of the host's from inside a host function, called with the
  // function's name by the block functions (before a block is handed out, after one is given
  // back) and GetTimeBaseTime; never again from inside the act.
  using ServiceAct = std::function<void(const char* function)>;
  void SetServiceAct(ServiceAct act) { serviceAct_ = std::move(act); }
  void ActAt(const char* function);

 private:
  static std::intptr_t MainWindowProcedure(HWND window, std::uint32_t message, std::uintptr_t wParam,
                                           std::intptr_t lParam);
  static std::int32_t RecordMessageBox(void* context, HWND owner, const char* text, const char* caption,
                                       std::uint32_t type);
  static BOOL RecordHelp(void* context, HWND owner, const char* file, std::uint32_t command, std::uintptr_t data);
  void BuildNameTable();

  HWND mainWindow_ = nullptr;
  HMENU mainMenu_ = nullptr;
  std::vector<std::pair<NameKind, std::pair<std::string, std::intptr_t>>> names_;
  std::set<std::string> withheld_;
  std::vector<LookUp> lookUps_;

  void* library_ = nullptr;
  std::int32_t (*linkedFinish_)() = nullptr;  // of an extension linked into the program
  std::optional<std::int32_t> finished_;      // FinishExtension's answer, until the library closes
  ServiceAct serviceAct_;
  bool acting_ = false;

  std::vector<ModuleClass> classes_;
  std::vector<LinkedVariable> linked_;
  int definedModules_ = 0;
  std::map<std::uint32_t, DlabMenuHandler> menuCommands_;
  std::map<std::uint32_t, TimeBase> timeBases_;
  TimeBaseDialogRunner timeBaseDialog_;
  std::vector<MessageBoxShown> messageBoxes_;
  std::vector<HelpRequest> helpRequests_;
  std::vector<GlobalString> globalStrings_;
  HWND globalStringsMenuDialog_ = nullptr;
  std::vector<std::string> units_{"V", "mV", "A", "mA", "Ohm", "deg C", "Hz", "bar"};
  std::vector<DefaultAction> defaultActions_;
  std::map<std::uint32_t, std::intptr_t> defaultAnswers_;
  int stopRequests_ = 0;
  std::vector<std::string> serviceCalls_;
  mutable std::mutex faultsLock_;
  std::vector<std::string> faults_;
  std::set<void*> allocations_;
  DlabModule* currentModule_ = nullptr;

  // The host's own variables that extensions reach by address or value.
  struct Storage;
  std::unique_ptr<Storage> storage_;
  std::unique_ptr<Worksheet> worksheet_;
  std::unique_ptr<BoardDriver> driver_;
  std::thread::id ownerThread_;
};

}  // namespace dlab
