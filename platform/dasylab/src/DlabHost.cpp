// The host: its name table, the extension it loaded and what that extension registered.
#include "dasylab/DlabHost.h"
#include "dasylab/DlabDriver.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "HostFunctionTable.h"
#include "dasylab/DlabWorksheet.h"

namespace dlab {
namespace {

// Host functions get no context argument and reach the host through this pointer. The constructor
// sets it before anything else and the destructor clears it last, so services still work while an
// extension finishes.
Host* g_current = nullptr;

using SetupFn = std::int32_t (*)(HWND);
using FinishFn = std::int32_t (*)();

}  // namespace

// What the host's variables point at. Texts are the host's folders and worksheet details; the
// records are zeroed areas of generous size, as extensions read only a few fields of them.
struct Host::Storage {
  char instance[16] = {};
  char globalModuleClass[64] = {};
  HWND desk = nullptr;
  DlabModule* modules[256] = {};
  DlabModule* viewModule = nullptr;
  std::uint16_t numberOfModules = 0;
  std::uint32_t highModuleNumber = 0;
  std::uint32_t currentModuleNumber = 0;
  std::int32_t displayWithoutWindow = 0;
  std::int32_t pauseIsDisabled = 0;
  std::uint8_t layerOutputParam[256] = {};
  std::uint8_t streamOptions[1024] = {};
  std::uint8_t tempStreamOptions[1024] = {};
  std::uint8_t coldJunctionRefs[256] = {};
  std::uint8_t coldJunctionTemp[256] = {};
  double experimentStartTime = 0.0;
  std::uint32_t startingTimeTicks = 0;
  std::uint8_t sysInfo[1024] = {};
  std::uint8_t sysOpt[1024] = {};
  std::uint8_t serialOpt[1024] = {};
  std::uintptr_t ddeInstance = 0;
  std::uintptr_t toolTip = 0;
  std::int32_t windowOrder = 0;
  // The name table keeps the c_str() pointers of these strings, so each needs its final text
  // before BuildNameTable runs; a longer text assigned later could move the buffer and leave
  // extensions with a dead pointer.
  std::string startupDir, exeDir, flowChart, fullFlowChart, iniFile, streamingDir, flowchartDir, dataDir,
      deviceDir, utilityDir;
  std::string author = "Host user", company = "Host company", department = "Laboratory",
              title = "Untitled worksheet", info = "Made by dlab-host", dapSetup = "DAP";
  HBITMAP bitChannel = nullptr;
  HBITMAP bitLessMore = nullptr;
};

Host::Host() : storage_(std::make_unique<Storage>()), ownerThread_(std::this_thread::get_id()) {
  if (g_current != nullptr) std::abort();  // one host per process: its functions reach it through g_current
  g_current = this;
  mainWindow_ = DlabCreateWindow(&Host::MainWindowProcedure, this);
  mainMenu_ = DlabCreateMenu();
  for (const char* item : {"&File", "&Edit", "&Modules", "E&xperiment", "&Window", "&Help"})
    DlabAppendMenu(mainMenu_, DLAB_MF_POPUP, reinterpret_cast<std::uintptr_t>(DlabCreateMenu()), item);
  storage_->bitChannel = DlabLoadBitmap(storage_->instance, 1);
  storage_->bitLessMore = DlabLoadBitmap(storage_->instance, 2);
  char exe[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string exePath = n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : std::string("./dlab-host");
  // Keeps the trailing slash, so file names can be appended directly: /opt/lab/host gives
  // /opt/lab/, and the fallback path gives ./ as the folder.
  storage_->exeDir = exePath.substr(0, exePath.find_last_of('/') + 1);
  storage_->startupDir = storage_->exeDir;
  storage_->iniFile = storage_->exeDir + "dasylab.ini";
  storage_->streamingDir = storage_->flowchartDir = storage_->dataDir = storage_->deviceDir =
      storage_->utilityDir = storage_->exeDir;
  storage_->flowChart = "untitled.dsb";
  storage_->fullFlowChart = storage_->exeDir + storage_->flowChart;
  // Must follow the steps above: the table stores the menu and bitmap handles by value and the
  // text pointers as they are now.
  BuildNameTable();
  // Ids 0 and 1 are taken before an extension is loaded, so RegisterTimeBase refuses them; the
  // trailing true marks them as the host's own, which FinishExtension leaves in place.
  timeBases_[0] = TimeBase{"Driver", "", DlabTimeBaseRecord{0, 1, 512, 2, 0.001, {0, 0}}, nullptr, 0.0, true};
  timeBases_[1] = TimeBase{"Software", "", DlabTimeBaseRecord{1, 1, 1, 2, 0.01, {0, 0}}, nullptr, 0.0, true};
  DlabSetMessageBoxHandler(&Host::RecordMessageBox, this);
  DlabSetHelpHandler(&Host::RecordHelp, this);
  DlabSetString(storage_->instance, kHelpFileString, kHelpFile);
  worksheet_ = std::make_unique<Worksheet>(*this);
  driver_ = std::make_unique<BoardDriver>();
}

// The extension is unloaded while the worksheet, the main window, the handlers and g_current still
// exist, because FinishExtension uses the worksheet and the extension's finish function may still
// call host functions. Memory is freed after that, since finish may hand blocks back through Free.
Host::~Host() {
  driver_.reset();
  UnloadExtension();
  worksheet_.reset();
  DlabSetMessageBoxHandler(nullptr, nullptr);
  DlabSetHelpHandler(nullptr, nullptr);
  DlabSetString(storage_->instance, kHelpFileString, nullptr);
  DlabDestroyMenu(mainMenu_);
  DlabDestroyWindow(mainWindow_);
  DlabDeleteBitmap(storage_->bitChannel);
  DlabDeleteBitmap(storage_->bitLessMore);
  for (void* memory : allocations_) std::free(memory);
  g_current = nullptr;
}

Host* Host::Current() { return g_current; }

bool Host::OnHostThread() { return std::this_thread::get_id() == ownerThread_; }

// Fills names_ with variables first, then functions. A name starting with & is answered with the
// address of a variable, through which an extension sees later changes; a name without it is
// answered with the value itself: a number, a handle or a pointer to text.
void Host::BuildNameTable() {
  Storage& s = *storage_;
  auto value = [this](const char* name, std::intptr_t v) {
    names_.push_back({NameKind::Variable, {name, v}});
  };
  auto address = [&](const char* name, const void* where) { value(name, reinterpret_cast<std::intptr_t>(where)); };
  address("hInstDlab", s.instance);
  address("MainMenu", mainMenu_);
  address("GlobalModuleClass", s.globalModuleClass);
  address("&hwndDesk", &s.desk);
  address("&Module", &s.modules);
  address("&ViewModule", &s.viewModule);
  address("&wNumberOfModules", &s.numberOfModules);
  address("&uiHighModuleNumber", &s.highModuleNumber);
  address("&CurrentModule", &s.currentModuleNumber);
  address("&CurrentModulePtr", &currentModule_);
  value("uiVersionsTyp", 1);
  value("uiDistributorTyp", 1);
  // The date and time formats are values that may well be 0; this host's are all set.
  value("bDateDayLeadingZero", 1);
  value("bDateMonthLeadingZero", 1);
  value("bDateYearLong", 1);
  value("wDateFormat", 1);
  value("bTime24h", 1);
  value("bTimeLeadingZero", 1);
  value("TimeTrenn", ':');
  value("DezTrenn", '.');
  value("bDecLeadingZero", 1);
  value("DateTrenn", '.');
  address("&bDisplayWithoutWnd", &s.displayWithoutWindow);
  address("&bPauseIsDisabled", &s.pauseIsDisabled);
  address("&LAYER_OutputParam", s.layerOutputParam);
  address("&StreamOptionen", s.streamOptions);
  address("&TempStreamOptionen", s.tempStreamOptions);
  address("&CJ_Refs", s.coldJunctionRefs);
  address("&CJ_Temp", s.coldJunctionTemp);
  address("hBitChannel", s.bitChannel);
  address("hBitLessMore", s.bitLessMore);
  // The names take consecutive stock object numbers in list order, from 8 for hDkGrayPen to 12 for
  // hGreenBrush; inserting a name in the middle would shift those after it.
  std::int32_t penOrBrush = 8;
  for (const char* name : {"hDkGrayPen", "hPipePenRed", "hPipePenGreen", "hLightRedBrush", "hGreenBrush"})
    value(name, static_cast<std::intptr_t>(DlabGetStockObject(penOrBrush++)));
  address("InitialStartupDir", s.startupDir.c_str());
  address("ExeFileDir", s.exeDir.c_str());
  address("NameOfFlowChart", s.flowChart.c_str());
  address("FullNameOfFlowChart", s.fullFlowChart.c_str());
  address("ProgFileNameIni", s.iniFile.c_str());
  address("DefStreamingDir", s.streamingDir.c_str());
  address("DefFlowchartDir", s.flowchartDir.c_str());
  address("DefDataDir", s.dataDir.c_str());
  address("DefDeviceDir", s.deviceDir.c_str());
  address("DefUtilityDir", s.utilityDir.c_str());
  address("GlobalFlowChartInfo.Author", s.author.c_str());
  address("GlobalFlowChartInfo.Company", s.company.c_str());
  address("GlobalFlowChartInfo.Department", s.department.c_str());
  address("GlobalFlowChartInfo.Title", s.title.c_str());
  address("GlobalFlowChartInfo.Info", s.info.c_str());
  address("DapSetup", s.dapSetup.c_str());
  address("&ExperimentStartTime", &s.experimentStartTime);
  address("&StartingTimeTicks", &s.startingTimeTicks);
  address("&SysInfo", s.sysInfo);
  address("&SysOpt", s.sysOpt);
  address("&SerialOpt", s.serialOpt);
  address("&DdeInstance", &s.ddeInstance);
  address("&ToolTip", &s.toolTip);
  address("&nWindowOrder", &s.windowOrder);
  for (const HostFunctionEntry& f : HostFunctionTable())
    names_.push_back({NameKind::Function, {f.name, reinterpret_cast<std::intptr_t>(f.address)}});
}

std::vector<std::string> Host::Names(NameKind kind) const {
  std::vector<std::string> out;
  for (const auto& [k, entry] : names_)
    if (k == kind) out.push_back(entry.first);
  return out;
}

// Gives 0 for a null, unknown or withheld name and for one asked for under the wrong kind. Apart
// from null, each question is recorded with its answer, so failed look-ups show up in lookUps_
// too.
std::intptr_t Host::Answer(NameKind kind, const char* name) {
  if (name == nullptr) return 0;
  std::intptr_t answer = 0;
  if (withheld_.count(name) == 0)
    for (const auto& [k, entry] : names_)
      if (k == kind && entry.first == name) {
        answer = entry.second;
        break;
      }
  lookUps_.push_back({kind, name, answer});
  return answer;
}

// An extension asks by sending the main window a message with the name's address in lParam; the
// message result is the answer. Other messages and calls from a foreign thread get 0 and leave no
// record.
std::intptr_t Host::MainWindowProcedure(HWND window, std::uint32_t message, std::uintptr_t, std::intptr_t lParam) {
  auto* host = static_cast<Host*>(DlabWindowContext(window));
  if (host == nullptr || !host->OnHostThread()) return 0;
  const char* name = reinterpret_cast<const char*>(lParam);
  if (message == WM_DLAB_GETVARIABLE) return host->Answer(NameKind::Variable, name);
  if (message == WM_DLAB_GETFUNCTION) return host->Answer(NameKind::Function, name);
  return 0;
}

std::int32_t Host::RecordMessageBox(void* context, HWND owner, const char* text, const char* caption,
                                    std::uint32_t type) {
  auto* host = static_cast<Host*>(context);
  host->messageBoxes_.push_back({owner, text != nullptr ? text : "", caption != nullptr ? caption : "", type});
  return DLAB_IDOK;
}

BOOL Host::RecordHelp(void* context, HWND owner, const char* file, std::uint32_t command, std::uintptr_t data) {
  auto* host = static_cast<Host*>(context);
  host->helpRequests_.push_back({owner, file != nullptr ? file : "", command, data});
  return TRUE;
}

// The result is the answer of SetupDlabDLL, whatever its value; nullopt means that setup did not
// run, and error, if given, then holds the reason. An extension whose setup reports trouble still
// counts as loaded and has to be unloaded before another can come in.
std::optional<std::int32_t> Host::LoadExtension(const std::string& path, std::string* error) {
  auto fail = [&](std::string why) -> std::optional<std::int32_t> {
    if (error != nullptr) *error = std::move(why);
    return std::nullopt;
  };
  if (library_ != nullptr || linkedFinish_ != nullptr) return fail("an extension is loaded already");
  // RTLD_NOW resolves undefined symbols here, so a library that cannot be bound fails now instead
  // of in the middle of a later call; RTLD_LOCAL keeps its exports from satisfying other
  // libraries.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return fail(dlerror());
  auto setup = reinterpret_cast<SetupFn>(dlsym(library, "SetupDlabDLL"));
  // FinishDlabDLL is checked for here because FinishExtension looks it up again and calls it
  // without a test.
  if (setup == nullptr || dlsym(library, "FinishDlabDLL") == nullptr) {
    dlclose(library);
    return fail(path + " exports no SetupDlabDLL and FinishDlabDLL");
  }
  library_ = library;
  return setup(mainWindow_);
}

// Takes an extension linked into the program, with no library to open. The kept finish pointer
// doubles as the mark that an extension is present, so a null one is refused, as is a second
// extension.
std::optional<std::int32_t> Host::BindLinkedExtension(SetupFn setup, FinishFn finish) {
  if (library_ != nullptr || linkedFinish_ != nullptr || setup == nullptr || finish == nullptr) return std::nullopt;
  linkedFinish_ = finish;
  return setup(mainWindow_);
}

// Ends the extension once. For a library the answer is kept in finished_, so a later call, such as
// the one from UnloadExtension, returns it without running finish again; for a linked extension
// linkedFinish_ is cleared and a later call gives 0.
std::int32_t Host::FinishExtension() {
  if (finished_) return *finished_;
  if (library_ == nullptr && linkedFinish_ == nullptr) return 0;
  worksheet_->RemoveAll();  // their classes' callbacks go with the library
  auto finish = library_ != nullptr ? reinterpret_cast<FinishFn>(dlsym(library_, "FinishDlabDLL")) : linkedFinish_;
  const std::int32_t answer = finish();
  linkedFinish_ = nullptr;
  // What the extension registered dies with it.
  classes_.clear();
  linked_.clear();
  menuCommands_.clear();
  globalStrings_.clear();
  for (auto it = timeBases_.begin(); it != timeBases_.end();)
    it = it->second.ownedByHost ? std::next(it) : timeBases_.erase(it);
  if (library_ != nullptr) finished_ = answer;
  return answer;
}

// Finish must run before dlclose, as its code lives in the library. Resetting finished_ lets the
// next extension be finished in its turn. With nothing loaded this gives 0.
std::int32_t Host::UnloadExtension() {
  const std::int32_t answer = FinishExtension();
  if (library_ != nullptr) dlclose(library_);
  library_ = nullptr;
  finished_.reset();
  return answer;
}

// Host functions call this at fixed points to let an installed act step in. acting_ stops
// recursion: an act that itself calls GetInputBlock comes back here and is ignored.
void Host::ActAt(const char* function) {
  if (!serviceAct_ || acting_) return;
  acting_ = true;
  // Run from a copy, so that the act may be replaced while it is still running.
  const ServiceAct act = serviceAct_;
  act(function);
  acting_ = false;
}

void* Host::ExtensionSymbol(const char* name) const { return library_ != nullptr ? dlsym(library_, name) : nullptr; }

const ModuleClass* Host::FindClass(const std::string& className) const {
  for (const ModuleClass& c : classes_)
    if (c.className == className) return &c;
  return nullptr;
}

// Copies the texts, so the extension need not keep the record's strings alive. An empty or already
// registered class name is recorded as a fault and dropped; the first registration stands.
void Host::RegisterClass(const ModuleClassRecord& record) {
  auto text = [](const char* t) { return t != nullptr ? std::string(t) : std::string(); };
  ModuleClass cls;
  cls.className = text(record.className);
  cls.shortName = text(record.shortName);
  cls.longName = text(record.longName);
  cls.instance = record.instance;
  cls.parameterBlockSize = record.parameterBlockSize;
  cls.moduleStateSize = record.moduleStateSize;
  cls.channelStateSize = record.channelStateSize;
  cls.stringId = record.stringId;
  cls.bitmapResources[0] = DlabBitmapResource(record.bitmaps[0]);
  cls.bitmapResources[1] = DlabBitmapResource(record.bitmaps[1]);
  cls.messageCallback = record.messageCallback;
  cls.dataCallback = record.dataCallback;
  if (cls.className.empty() || FindClass(cls.className) != nullptr) {
    Fault("RegisterModuleClass with an empty or registered class name \"" + cls.className + "\"");
    return;
  }
  classes_.push_back(std::move(cls));
}

// A name defined again gets the new address and size, which keeps one entry per name. The memory
// stays the extension's.
bool Host::DefineVariable(const char* name, void* address, std::uint32_t size) {
  if (name == nullptr || address == nullptr || size == 0) return false;
  for (LinkedVariable& v : linked_)
    if (v.name == name) {
      v.address = address;
      v.size = size;
      return true;
    }
  linked_.push_back({name, address, size});
  return true;
}

bool Host::WriteLinked(const std::string& name, const void* value, std::size_t size) {
  for (const LinkedVariable& v : linked_)
    if (v.name == name) {
      // The smaller size limits the copy: 8 bytes offered to a 4-byte variable write 4, and 4
      // bytes offered to an 8-byte one leave its last 4 as they were.
      std::memcpy(v.address, value, std::min<std::size_t>(size, v.size));
      return true;
    }
  return false;
}

bool Host::RegisterMenuEntry(std::uint32_t commandId, DlabMenuHandler handler) {
  if (handler == nullptr) return false;
  menuCommands_[commandId] = handler;
  return true;
}

bool Host::RunMenuCommand(std::uint32_t commandId) {
  auto found = menuCommands_.find(commandId);
  if (found == menuCommands_.end()) return false;
  found->second();
  return true;
}

TimeBase* Host::FindTimeBase(std::uint32_t id) {
  auto found = timeBases_.find(id);
  return found != timeBases_.end() ? &found->second : nullptr;
}

// An id in use is refused rather than replaced. Of the new record just the id is set here; the
// other fields keep their defaults until SetTimeBase or ChangeTimeBase fills them.
bool Host::RegisterTimeBase(const char* name, std::uint32_t id, const char* resource,
                            DlabTimeBaseNotification notification) {
  if (name == nullptr || timeBases_.count(id) != 0) return false;
  TimeBase base;
  base.name = name;
  base.resource = resource != nullptr ? resource : "";
  base.notification = notification;
  base.record.id = id;
  timeBases_[id] = std::move(base);
  return true;
}

// Changes a time base from the host's side and tells the extension, unlike the SetTimeBase host
// function, which stores silently. The record is stored before the notification, so a callback
// asking for the block size gets the new one.
bool Host::ChangeTimeBase(const DlabTimeBaseRecord& record) {
  TimeBase* base = FindTimeBase(record.id);
  if (base == nullptr) return false;
  base->record = record;
  if (base->notification != nullptr) base->notification(&base->record);
  return true;
}

std::intptr_t Host::DefaultActionFor(DlabModule* module, std::uint32_t message, std::intptr_t p1, std::intptr_t p2) {
  defaultActions_.push_back({module, message, p1, p2});
  auto found = defaultAnswers_.find(message);
  return found != defaultAnswers_.end() ? found->second : 0;
}

// The same registration may be made twice and then needs two removals, as RemoveGlobalString
// erases one matching entry at a time.
bool Host::AddGlobalString(const char* name, DlabModule* module, DlabMessageCallback callback) {
  if (name == nullptr) return false;
  globalStrings_.push_back({name, module, callback});
  return true;
}

bool Host::RemoveGlobalString(const char* name, DlabModule* module, DlabMessageCallback callback) {
  if (name == nullptr) return false;
  auto found = std::find_if(globalStrings_.begin(), globalStrings_.end(), [&](const GlobalString& g) {
    return g.name == name && g.module == module && g.callback == callback;
  });
  if (found == globalStrings_.end()) return false;
  globalStrings_.erase(found);
  return true;
}

// Memory comes zeroed. A size of 0 is raised to 1 so that the caller still gets an address of its
// own to hand back to Free.
void* Host::Allocate(std::uint32_t size) {
  void* memory = std::calloc(1, size > 0 ? size : 1);
  if (memory != nullptr) allocations_.insert(memory);
  return memory;
}

void Host::Free(void* memory) {
  if (memory == nullptr) return;
  // Leaving the set comes before std::free, so a foreign pointer or one freed twice is recorded as
  // a fault and does not reach the allocator.
  if (allocations_.erase(memory) == 0) {
    Fault("memory freed that the host did not hand out");
    return;
  }
  std::free(memory);
}

// Returns a copy made under the lock, since Fault can be called from a foreign thread while the
// caller reads.
std::vector<std::string> Host::Faults() const {
  std::lock_guard guard(faultsLock_);
  return faults_;
}

void Host::Fault(std::string what) {
  std::lock_guard guard(faultsLock_);
  faults_.push_back(std::move(what));
}

void Host::ClearRecords() {
  lookUps_.clear();
  messageBoxes_.clear();
  helpRequests_.clear();
  defaultActions_.clear();
  serviceCalls_.clear();
  {
    std::lock_guard guard(faultsLock_);
    faults_.clear();
  }
  stopRequests_ = 0;
}

}  // namespace dlab
