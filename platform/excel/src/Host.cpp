/*
 * Runs the spreadsheet host: it keeps the open workbooks, loads add-ins and runs macros by calling
 * the add-ins' exports. A macro asked for on the host's thread runs at once; requests from other
 * threads wait in a queue until Pump, PumpFor or PumpUntil takes them out. Books, queue, faults
 * and acts live in a HostState shared with the automation objects and guarded by one mutex. That
 * mutex is not recursive, so it is released before macros and add-in code run.
 */
#include "excel/Host.h"

#include <algorithm>
#include <atomic>
#include <cctype>

#include <dlfcn.h>
#include <unistd.h>

#include "HostState.h"
#include "win/winmodule.h"

namespace excel {
namespace {

using Lock = std::lock_guard<std::mutex>;

// The host that libXlCall32 forwards to; one per process.
std::atomic<Host*> installed_host{nullptr};

// Matches the signature XlInstallHost expects, with result and count in another order than in
// Excel4. Without an installed host the call fails.
int ForwardExcel4v(int xlfn, XLOPER* result, int count, XLOPER** args) {
  Host* host = installed_host.load();
  return host ? host->Excel4(xlfn, result, count, args) : xlretFailed;
}

// Pending calls beyond this many distinct ones are refused: a queue that grows without bound
// means the host's thread no longer pumps.
constexpr std::size_t kMaxQueued = 1024;

}  // namespace

std::shared_ptr<OpenBook> HostState::AddBook() {
  Lock lock(mutex);
  // Opened files draw from the same counter, so after a file with serial 2 the next new book is
  // Book3. Serials are not handed out again when a book closes, which keeps old sheet identifiers
  // from naming a newer book.
  const std::uint32_t serial = nextSerial++;
  auto book = std::make_shared<OpenBook>(OpenBook{Workbook("Book" + std::to_string(serial)), "", serial});
  book->book.AddSheet("Sheet1");
  books.push_back(book);
  active = book;
  return book;
}

// On the host's thread the result is the macro's own. From other threads S_OK means queued, or
// already waiting, and a later failure is not reported.
HRESULT HostState::Run(const std::string& name, const std::vector<std::int32_t>& args, std::string* error) {
  if (std::this_thread::get_id() == thread) {
    Host* h;
    {
      Lock lock(mutex);
      // Just the pointer is read under the lock; RunNow takes the same mutex itself.
      h = host;
    }
    if (!h) {
      if (error) *error = "The host has gone";
      return kDisconnected;
    }
    return h->RunNow(name, args, error);
  }
  Lock lock(mutex);
  QueuedRun run{name, args};
  // An equal request still waiting stands for this one too, so two quick calls with the same name
  // and arguments run once. The test precedes the size limit, so a full queue still accepts
  // repeats.
  if (std::find(queue.begin(), queue.end(), run) != queue.end()) return S_OK;
  if (queue.size() >= kMaxQueued) {
    if (error) *error = "The host is not answering";
    return kCallRejected;
  }
  queue.push_back(std::move(run));
  queueWake.notify_all();
  return S_OK;
}

Host::Host() : state_(std::make_shared<HostState>()) {
  // The thread that constructs the host becomes its thread; Excel4 and Run compare against it.
  state_->thread = std::this_thread::get_id();
  state_->host = this;
  application_ = NewApplication(state_);
  installed_host.store(this);
  XlInstallHost(application_, &ForwardExcel4v);
}

Host::~Host() {
  {
    Lock lock(state_->mutex);
    // Automation objects that clients still hold share the state and outlive the host; from here
    // on their Invoke answers kDisconnected.
    state_->host = nullptr;
  }
  // Done without the lock and with the C interface still installed, so clean-up code in an add-in
  // can still call xlFree.
  UnloadAddIns();
  Host* self = this;
  // Takes the interface down only if it is still this host's; one installed later stays. The
  // exchange overwrites its first argument on failure, hence the copy of this.
  if (installed_host.compare_exchange_strong(self, nullptr)) XlInstallHost(nullptr, nullptr);
  application_->Release();
  // Arrays an add-in never freed.
  Lock lock(state_->mutex);
  // Has to follow the unloading, since an add-in may free its arrays until then.
  for (auto& [array, count] : state_->coerced) FreeCoerced(array, count);
  state_->coerced.clear();
  state_->books.clear();
  state_->active.reset();
}

bool Host::OnHostThread() const { return std::this_thread::get_id() == state_->thread; }

namespace {

// A bare file name is looked for in the library folder beside the host's program first (as the
// suite installs it), then by the loader's own search.
std::string AddInPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  char exe[4096];
  // readlink adds no terminator, so the string below is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return name;
  std::string dir(exe, static_cast<std::size_t>(n));
  // For a program at /opt/app/bin/host this leaves /opt/app/bin, and the candidate becomes
  // /opt/app/bin/../lib/ plus the name.
  dir.erase(dir.find_last_of('/'));
  const std::string candidate = dir + "/../lib/" + name;
  return ::access(candidate.c_str(), R_OK) == 0 ? candidate : name;
}

}  // namespace

bool Host::LoadAddIn(const std::string& path, std::string& error) {
  // dlopen would take an empty name for the program itself.
  if (path.empty()) {
    error = "an add-in is named by its file";
    return false;
  }
  // RTLD_NOW makes unresolved functions fail here instead of in the middle of a macro. RTLD_LOCAL
  // keeps the add-ins' symbols apart, which is why CallExport asks the handles one by one.
  void* handle = ::dlopen(AddInPath(path).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    error = why ? why : "cannot load " + path;
    return false;
  }
  // Loading the same file twice stores its handle twice; dlopen counts its uses, so UnloadAddIns
  // stays in balance.
  addins_.push_back(handle);
  return true;
}

// Goes from the last loaded to the first, so an add-in is gone before those loaded ahead of it.
void Host::UnloadAddIns() {
  while (!addins_.empty()) {
    ::dlclose(addins_.back());
    addins_.pop_back();
  }
}

// The function type is chosen from the number of arguments alone, so the export must take exactly
// that many 32-bit integers and return nothing.
bool Host::CallExport(const std::string& name, const std::vector<std::int32_t>& args, std::string& error) {
  if (args.size() > 2) {
    error = "an export takes at most two arguments";
    return false;
  }
  void* symbol = nullptr;
  // The earliest loaded add-in that has the name wins.
  for (void* handle : addins_)
    if ((symbol = win::ModuleExport(handle, name.c_str()))) break;
  if (!symbol) {
    error = "no such export: " + name;
    return false;
  }
  switch (args.size()) {
    case 0: reinterpret_cast<void (*)()>(symbol)(); break;
    case 1: reinterpret_cast<void (*)(std::int32_t)>(symbol)(args[0]); break;
    default: reinterpret_cast<void (*)(std::int32_t, std::int32_t)>(symbol)(args[0], args[1]); break;
  }
  return true;
}

std::string Host::NewWorkbook() {
  auto book = state_->AddBook();
  // AddBook has released the mutex by now; holding it across that call would deadlock.
  Lock lock(state_->mutex);
  return book->book.Name();
}

bool Host::OpenWorkbook(const std::string& path, std::string& error) {
  // The file is read before locking, so a slow load holds up no other thread.
  auto loaded = LoadWorkbookFile(path, error);
  if (!loaded) return false;
  Lock lock(state_->mutex);
  // Names must be unique without regard to case, also across folders, because the name excludes
  // the path.
  for (const auto& open : state_->books)
    if (EqualNoCase(open->book.Name(), loaded->Name())) {
      error = "a workbook named " + loaded->Name() + " is open already";
      return false;
    }
  auto book = std::make_shared<OpenBook>(OpenBook{std::move(*loaded), path, state_->nextSerial++});
  state_->books.push_back(book);
  state_->active = book;
  return true;
}

// Copies the book under the lock and writes the copy without it. A change made during the writing
// stays in the open book but misses the file.
bool Host::SaveActiveWorkbook(const std::string& path, std::string& error) {
  std::shared_ptr<OpenBook> book;
  std::string target;
  Workbook copy("");
  {
    Lock lock(state_->mutex);
    book = state_->active;
    if (!book) {
      error = "no workbook is active";
      return false;
    }
    target = path.empty() ? book->path : path;
    if (target.empty()) {
      error = "the workbook has no file yet: give one";
      return false;
    }
    copy = book->book;
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole target is the
    // name.
    copy.SetName(target.substr(target.find_last_of('/') + 1));
  }
  if (!SaveWorkbookFile(copy, target, error)) return false;
  Lock lock(state_->mutex);
  // Path and name change only after the file is written, so a failed save leaves the book as it
  // was. The shared pointer keeps it alive if it was closed meanwhile.
  book->path = target;
  book->book.SetName(copy.Name());
  return true;
}

bool Host::CloseActiveWorkbook() {
  Lock lock(state_->mutex);
  if (!state_->active) return false;
  std::erase(state_->books, state_->active);
  // The last book in the list takes over, not the one that was active before. Nothing is saved
  // here.
  state_->active = state_->books.empty() ? nullptr : state_->books.back();
  return true;
}

// f runs with the mutex held, so it must not call host methods that lock, and should not keep the
// pointer. It gets null when no book is active.
void Host::WithActiveWorkbook(const std::function<void(Workbook*)>& f) {
  Lock lock(state_->mutex);
  f(state_->active ? &state_->active->book : nullptr);
}

std::string Host::StatusBar() const {
  Lock lock(state_->mutex);
  return state_->statusBar;
}

HRESULT Host::RunMacro(const std::string& name, const std::vector<std::int32_t>& args, std::string* error) {
  return state_->Run(name, args, error);
}

HRESULT Host::RunNow(const std::string& name, const std::vector<std::int32_t>& args, std::string* error) {
  auto fail = [&](HRESULT hr, const std::string& why) {
    if (error) *error = why;
    return hr;
  };
  Macro macro;
  {
    Lock lock(state_->mutex);
    // The active book's macros come first, then the other books in the order they were added.
    const Macro* found = state_->active ? state_->active->book.FindMacro(name) : nullptr;
    for (const auto& book : state_->books)
      if (!found) found = book->book.FindMacro(name);
    if (!found) return fail(kHostError, "The macro '" + name + "' cannot be found");
    // A copy, because the lock ends here and the export may change or close the book that holds
    // the macro.
    macro = *found;
  }
  ++macros_run_;
  // A macro without an export succeeds and has already been counted.
  if (macro.exportName.empty()) return S_OK;
  std::vector<std::int32_t> values;
  // An argument such as 7 is passed as it stands, while $2 stands for the caller's second value,
  // args[1]. Caller's values that no placeholder names are ignored.
  for (const auto& a : macro.arguments) {
    if (a[0] != '$') {
      values.push_back(std::stoi(a));  // checked when the macro was read
      continue;
    }
    std::size_t n = std::stoul(a.substr(1));
    if (n > args.size()) return fail(DISP_E_BADPARAMCOUNT, "The macro '" + name + "' needs more arguments");
    values.push_back(args[n - 1]);
  }
  std::string why;
  if (!CallExport(macro.exportName, values, why)) return fail(kHostError, why);
  return S_OK;
}

std::size_t Host::Pump() {
  std::size_t ran = 0;
  for (;;) {
    QueuedRun run;
    {
      // Locked anew for each run, so a macro can queue further ones; they are run in this same
      // call.
      Lock lock(state_->mutex);
      if (state_->queue.empty()) return ran;
      run = std::move(state_->queue.front());
      state_->queue.pop_front();
    }
    // A queued macro's failure has nobody to go back to, as with the host's timer messages.
    (void)RunNow(run.name, run.args, nullptr);
    ++ran;
  }
}

std::size_t Host::PumpFor(std::chrono::milliseconds duration) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  std::size_t ran = Pump();
  for (;;) {
    {
      std::unique_lock lock(state_->mutex);
      // False means that the deadline has passed with the queue empty. Waiting work is still run
      // after the deadline, so a long macro can stretch the duration.
      if (!state_->queueWake.wait_until(lock, deadline, [&] { return !state_->queue.empty(); })) return ran;
    }
    ran += Pump();
  }
}

bool Host::PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    Pump();
    // Tested after pumping and before the clock, so even a timeout of zero pumps and checks once.
    if (done()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    std::unique_lock lock(state_->mutex);
    // The wait is cut to 10 ms because done may turn true without anything being queued to wake
    // it.
    state_->queueWake.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(10)),
                                 [&] { return !state_->queue.empty(); });
  }
}

std::uint64_t Host::MacrosRun() const { return macros_run_; }

IDispatch* Host::Application() {
  // The caller gets a reference of its own and must release it.
  application_->AddRef();
  return application_;
}

// The fault stays until ClearFaults or until S_OK is set for the same member, which Invoke takes
// as no fault.
void Host::FailMember(const std::string& member, HRESULT hr) {
  Lock lock(state_->mutex);
  state_->memberFaults[LowerName(member)] = hr;
}

// Unlike with members, a success code is no way to lift the fault: Excel4 returns whatever is
// stored and skips the work.
void Host::FailFunction(int xlfn, int code) {
  Lock lock(state_->mutex);
  state_->functionFaults[xlfn] = code;
}

// The act runs once, in the next call of the function that passes the argument checks. A new act
// replaces a waiting one and an empty one cancels it.
void Host::ActInFunction(int xlfn, std::function<void()> act) {
  Lock lock(state_->mutex);
  if (act) state_->functionActs[xlfn] = std::move(act);
  else state_->functionActs.erase(xlfn);
}

void Host::ActInMember(const std::string& member, std::function<void()> act) {
  Lock lock(state_->mutex);
  if (act) state_->memberActs[LowerName(member)] = std::move(act);
  else state_->memberActs.erase(LowerName(member));
}

// Waiting acts are not touched; they go by running or by setting an empty one.
void Host::ClearFaults() {
  Lock lock(state_->mutex);
  state_->memberFaults.clear();
  state_->functionFaults.clear();
}

}  // namespace excel
