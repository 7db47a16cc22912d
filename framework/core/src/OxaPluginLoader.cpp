#include "OxaPluginLoader.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include <oxadaq/OxaDaqFlat.h>
#include <oxadaq/OxaDriverRegistry.h>
#include <oxaplugin/OxaOs.h>
#include <oxaplugin/OxaOsDir.h>
#include <registry/registry.h>

#include "OxaLabVIEW.h"

namespace OxaDaq {

namespace {

constexpr std::string_view kPluginKey = "Software\\Oxa\\OOP";
constexpr std::string_view kPluginValue = "PluginDir";
// The value is read into a buffer of this many bytes, terminator included.
constexpr std::size_t kPluginDirBuffer = 260;
constexpr std::string_view kPluginExtension = "cvd";
// Names are handed out with "://" and a terminator into callers' buffers that carry no size.
constexpr std::size_t kMaxDriverName = OXADAQ_DRIVER_PREFIX_ROOM - 4;

std::string LowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string PluginPath(const std::string& directory, const char* name) {
  std::string path = directory;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + name;
}

bool HasPluginExtension(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  return dot != std::string::npos && LowerCase(path.substr(dot + 1)) == kPluginExtension;
}

std::string ParentFolder(const char* file) {
  std::unique_ptr<char, decltype(&std::free)> real(realpath(file, nullptr), &std::free);
  if (!real) return {};
  std::string path(real.get());
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

// Why code in a file or folder described by `st` must not run as the caller, or "": it belongs
// to another user than the caller or root, or others than its owner can write it (a sticky
// folder would still let them add plug-ins).
std::string UnsafeToRun(const struct stat& st) {
  if (st.st_uid != geteuid() && st.st_uid != 0) return "belongs to another user (uid " + std::to_string(st.st_uid) + ")";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));  // a sticky bit too
    return std::string("can be written by other users (mode ") + mode + ")";
  }
  return {};
}

// A folder that cannot be looked at is left to the scan, which reports it.
bool FolderIsSafe(const std::string& directory) {
  struct stat st {};
  if (stat(directory.c_str(), &st) != 0) return true;
  const std::string unsafe = UnsafeToRun(st);
  if (unsafe.empty()) return true;
  OxaOsTrace("OxaDaq: plug-in folder %s %s and is not used\n", directory.c_str(), unsafe.c_str());
  return false;
}

// The file and the folder it really lives in (a link may lead elsewhere) must both be safe.
bool PluginIsSafe(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
  struct stat st {};
  if (!real || stat(real.get(), &st) != 0) return true;  // the load reports what is wrong
  std::string unsafe = UnsafeToRun(st);
  if (unsafe.empty()) {
    const std::string folder = ParentFolder(real.get());
    struct stat in {};
    if (!folder.empty() && stat(folder.c_str(), &in) == 0) {
      unsafe = UnsafeToRun(in);
      if (!unsafe.empty()) unsafe = "lies in folder " + folder + ", which " + unsafe;
    }
  }
  if (unsafe.empty()) return true;
  OxaOsTrace("OxaDaq: %s %s and is not loaded\n", path.c_str(), unsafe.c_str());
  return false;
}

// Never destroyed: plug-ins finalised at the process's end, and threads still running then, may
// use it after the static destructors have run.
struct CLoaderState {
  std::recursive_mutex lock;  // held while deferred plug-ins load; they may call back
  CDriverRegistry registry;
  // Files found while a plug-in of the folder was itself still loading (a host opened the plug-in,
  // which loaded the core): loaded at the first use of the registry, once no library is half-made.
  std::vector<std::string> deferred;
  std::atomic<bool> hasDeferred{false};
  bool loadingDeferred = false;
};

CLoaderState& Loader() {
  static CLoaderState* const state = new CLoaderState;
  return *state;
}

void LoadPlugin(const std::string& path) {
  if (!PluginIsSafe(path)) return;
  const std::intptr_t library = OxaOsLoadLibrary(path.c_str());
  if (library < 0) {
    OxaOsTrace("OxaDaq: %s is not a loadable library\n", path.c_str());
    return;
  }
  auto entry = reinterpret_cast<OxaGetOxaDaqDriverFunction>(OxaOsGetSymbol(library, OxaDaqDriverEntryPoint));
  if (entry == nullptr) {
    OxaOsTrace("OxaDaq: %s has no %s\n", path.c_str(), OxaDaqDriverEntryPoint);
    (void)OxaOsFreeLibrary(library);
    return;
  }
  // A plug-in's failure must not end the process that loads the core.
  IOxaDaqDriver* driver = nullptr;
  const char* reported = nullptr;
  try {
    driver = entry();
    if (driver != nullptr) reported = driver->GetName();
  } catch (...) {
    driver = nullptr;
  }
  // The library stays loaded: its code may already be in use (threads, registered callbacks).
  if (driver == nullptr || reported == nullptr) {
    OxaOsTrace("OxaDaq: %s gives no driver\n", path.c_str());
    return;
  }
  if (std::strlen(reported) > kMaxDriverName) {
    OxaOsTrace("OxaDaq: %s gives a driver name longer than %zu characters\n", path.c_str(), kMaxDriverName);
    return;
  }
  std::string name = LowerCase(reported);
  const bool recorded = Loader().registry.try_emplace(name, CDriverEntry{library, driver, name}).second;
  OxaOsTrace("OxaDaq: %s %s driver %s\n", path.c_str(), recorded ? "gives" : "repeats the name of", name.c_str());
}

// Whether the library at `path` is already in the process, without loading it. The core holds
// the reference it took: the deferred load takes the plug-in's own.
bool AlreadyLoaded(const std::string& path) {
  // A library that is still being loaded must not be closed here: its count may be ours alone.
  return dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD) != nullptr;
}

// The "*.cvd" files of `directory` in the order they are loaded, or nothing when the folder cannot
// be scanned (reported as the scan's failure).
std::optional<std::vector<std::string>> PluginFiles(const std::string& directory) {
  OxaOsDirEntry** entries = nullptr;
  const int count = OxaOsScanDir(directory.c_str(), &entries, nullptr, OxaOsAlphaSort);
  if (count < 0) {
    std::perror("scandir");
    return std::nullopt;
  }
  std::vector<std::string> files;
  // From the end of the sorted list, so that of two files with one driver name the one sorting
  // last is found first and keeps it. The first entry is taken for "." and never examined, so a
  // file whose name sorts before "." (such as "!x.cvd") is not loaded.
  for (int i = count - 1; i >= 1; --i) {
    std::string path = PluginPath(directory, entries[i]->d_name);
    if (HasPluginExtension(path)) files.push_back(std::move(path));
  }
  OxaOsFreeScanDir(entries, count);
  return files;
}

void LoadDeferredPlugins() {
  CLoaderState& loader = Loader();
  if (!loader.hasDeferred.load(std::memory_order_acquire)) return;
  const std::lock_guard guard(loader.lock);
  // A deferred plug-in that asks for drivers while it is being loaded sees those found so far.
  if (loader.loadingDeferred || !loader.hasDeferred.load(std::memory_order_relaxed)) return;
  loader.loadingDeferred = true;
  try {
    for (const std::string& path : loader.deferred) LoadPlugin(path);
  } catch (...) {
    // As at start-up: a failed load leaves fewer drivers.
  }
  loader.deferred.clear();
  loader.loadingDeferred = false;
  loader.hasDeferred.store(false, std::memory_order_release);
}

}  // namespace

CDriverRegistry& DriverRegistry() {
  LoadDeferredPlugins();
  return Loader().registry;
}

IOxaDaqDriver* FindDriver(const std::string& name) {
  const CDriverRegistry& registry = DriverRegistry();
  const auto found = registry.find(name);
  return found == registry.end() ? nullptr : found->second.driver;
}

bool GetDriverPrefix(int index, std::string& prefix) {
  const CDriverRegistry& registry = DriverRegistry();
  if (index < 0 || static_cast<std::size_t>(index) >= registry.size()) return false;
  auto entry = registry.begin();
  std::advance(entry, index);
  prefix = entry->first + "://";
  return true;
}

std::string CoreFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&CoreFolder), &info) != 0 && info.dli_fname != nullptr &&
      std::strchr(info.dli_fname, '/') != nullptr)
    return ParentFolder(info.dli_fname);
  // Linked into a program rather than loaded as a library: the program's own folder.
  return ParentFolder("/proc/self/exe");
}

std::string PluginDirectory() {
  std::string value;
  const corvane::registry::Status status =
      corvane::registry::ReadString(corvane::registry::Root::LocalMachine, kPluginKey, kPluginValue, value);
  if (status != corvane::registry::Status::Ok) value.clear();
  if (value.size() >= kPluginDirBuffer) {
    OxaOsTrace("OxaDaq: PluginDir is longer than %zu characters and is not used\n", kPluginDirBuffer - 1);
    value.clear();
  }
  // A relative folder would be found from the caller's working folder, whose files must not run
  // code here; so would the current directory itself.
  if (!value.empty() && value.front() != '/') {
    OxaOsTrace("OxaDaq: PluginDir \"%s\" is not an absolute path and is not used\n", value.c_str());
    value.clear();
  }
  return value.empty() ? CoreFolder() : value;
}

void LoadPlugins(const std::string& directory) {
  if (directory.empty() || !FolderIsSafe(directory)) return;
  // The trace answers where the core looked and what it found there: each plug-in says what it
  // gave as it loads.
  OxaOsTrace("OxaDaq: loading the plug-ins (*.cvd) of %s\n", directory.c_str());
  std::optional<std::vector<std::string>> files = PluginFiles(directory);
  if (!files) {
    OxaOsTrace("OxaDaq: %s cannot be scanned; no plug-in is loaded\n", directory.c_str());
    return;
  }
  if (files->empty()) OxaOsTrace("OxaDaq: no plug-in (*.cvd) in %s\n", directory.c_str());
  // A plug-in already in the process is one a host is loading, which brought the core in: its
  // entry point must not be called before its own start-up has run.
  bool deferred = false;
  for (const std::string& path : *files) deferred = AlreadyLoaded(path) || deferred;
  if (deferred) {
    CLoaderState& loader = Loader();
    const std::lock_guard guard(loader.lock);
    loader.deferred = std::move(*files);
    loader.hasDeferred.store(true, std::memory_order_release);
    return;
  }
  for (const std::string& path : *files) LoadPlugin(path);
}

void StartUpLibrary() noexcept {
  try {
    // Sockets need no start-up on this platform.
    LoadPlugins(PluginDirectory());
    BindLabVIEWHooks();
  } catch (...) {
    // Loading the core succeeds whatever happens; a failed start leaves fewer drivers.
  }
}

}  // namespace OxaDaq
