// Activation of in-process servers: the classes root names each class's shared library under
// CLSID\{clsid}\InprocServer32; the library is opened once, kept in a table and closed by
// CoFreeUnusedLibraries when it says it can be unloaded.
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "com/bstr.h"
#include "com/dispatch.h"
#include "com/object.h"
#include "com/typeinfo.h"
#include "git.h"
#include "names.h"
#include "registry/registry.h"

namespace {

using corvane::registry::Key;
using corvane::registry::Root;
using corvane::registry::Status;
using corvane::registry::Store;

// One opened library with its two entry points. PinServer enters a Server in the table only when
// getClassObject was found, so callers use that pointer untested. canUnloadNow may stay null, and
// CoFreeUnusedLibraries then keeps the library open.
struct Server {
  void* handle = nullptr;
  DllGetClassObjectFn getClassObject = nullptr;
  DllCanUnloadNowFn canUnloadNow = nullptr;
  int callsInside = 0;  // DllGetClassObject calls running now: never closed under them
};

// The mutex guards the map and also callsInside of every entry. PinServer hands out raw Server
// pointers, which stay valid while pinned because an entry is erased only when its callsInside is
// 0.
struct ServerTable {
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<Server>> servers;  // by canonical path
};

ServerTable& Servers() {
  static ServerTable* table = new ServerTable;  // never destroyed: servers may outlive main
  return *table;
}

// Nesting depth of CoInitializeEx on this thread. The mode means something only while count is
// above 0, and it is overwritten by each accepted call.
struct ThreadInit {
  int count = 0;
  DWORD mode = 0;
};
thread_local ThreadInit tInit;

// Folds a missing key, a missing value and a value of another type into REGDB_E_CLASSNOTREG; other
// failures become REGDB_E_READREGDB. An empty string that was read still gives S_OK, so callers
// that need a path test for emptiness themselves.
HRESULT ReadDefault(std::string_view path, std::string& out) {
  Key key;
  Status s = Store().OpenKey(Root::ClassesRoot, path, key);
  if (s == Status::Ok) s = key.GetString("", out);
  if (s == Status::Ok) return S_OK;
  return s == Status::NotFound || s == Status::WrongType ? REGDB_E_CLASSNOTREG : REGDB_E_READREGDB;
}

// Opens (or finds) the server and pins it while its DllGetClassObject runs.
HRESULT PinServer(const std::string& path, Server*& out) {
  // Canonical form makes links and dot segments that lead to the same file share one table entry,
  // and so one call count. If it can't be computed, the path as registered serves as the key.
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(path, ec);
  const std::string name = ec ? path : canonical.string();
  ServerTable& table = Servers();
  // Held across the lookup, the dlopen and the insertion, so two threads asking for the same path
  // can't both open it and add an entry.
  std::lock_guard lock(table.mutex);
  auto it = table.servers.find(name);
  if (it == table.servers.end()) {
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a later call.
    // RTLD_LOCAL keeps the symbols of one server, whose entry points carry the same names as those
    // of the others, out of the lookups of libraries loaded later.
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return CO_E_DLLNOTFOUND;
    auto server = std::make_unique<Server>();
    server->handle = handle;
    server->getClassObject = reinterpret_cast<DllGetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
    server->canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(dlsym(handle, "DllCanUnloadNow"));
    // Such a library is closed and not entered, so a later request for the same path tries it
    // afresh.
    if (!server->getClassObject) {
      dlclose(handle);
      return CO_E_ERRORINDLL;
    }
    it = table.servers.emplace(name, std::move(server)).first;
  }
  // Counted under the same lock as the lookup: otherwise CoFreeUnusedLibraries could close the
  // library between finding it and calling into it.
  ++it->second->callsInside;
  out = it->second.get();
  return S_OK;
}

// Must be called once for each successful PinServer, and the pointer must not be used afterwards,
// since the entry may then be erased. It takes the mutex again because the server's own code ran
// without it.
void UnpinServer(Server* server) {
  std::lock_guard lock(Servers().mutex);
  --server->callsInside;
}

// The registered path of a library version at a locale: the locale itself, its language with
// no sublanguage, the neutral locale, then any locale registered.
HRESULT TypeLibPath(const std::string& version, LCID lcid, std::string& path) {
  // The locale key is lower-case hex without a prefix: 0x409 is looked up under the version key as
  // 409\linux64. An entry that exists but is empty counts as not found, and the search goes on.
  const auto at = [&](LCID l) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", l);
    return SUCCEEDED(ReadDefault(version + "\\" + text + "\\linux64", path)) && !path.empty();
  };
  // The mask keeps the primary language bits. For lcid 0x409 the keys tried are 409, then 9, then
  // 0.
  if (at(lcid) || at(lcid & 0x3FF) || at(0)) return S_OK;
  Key key;
  std::vector<std::string> locales;
  // The last resort takes the first locale, in the order SubKeyNames gives them, that has a path
  // for this platform.
  if (Store().OpenKey(Root::ClassesRoot, version, key) == Status::Ok && key.SubKeyNames(locales) == Status::Ok) {
    for (const std::string& locale : locales)
      if (SUCCEEDED(ReadDefault(version + "\\" + locale + "\\linux64", path)) && !path.empty()) return S_OK;
  }
  return TYPE_E_LIBNOTREGISTERED;
}

}  // namespace

extern "C" {

// Calls on one thread nest. A first call with COINIT_APARTMENTTHREADED gives S_OK and count 1, a
// second gives S_FALSE and count 2, and one without that flag then gives RPC_E_CHANGED_MODE with
// the count still 2. A refused call must therefore not be paired with CoUninitialize. Only that
// one flag is compared.
HRESULT CoInitializeEx(LPVOID, DWORD mode) {
  const DWORD apartment = mode & COINIT_APARTMENTTHREADED;
  if (tInit.count > 0 && tInit.mode != apartment) return RPC_E_CHANGED_MODE;
  tInit.mode = apartment;
  return tInit.count++ == 0 ? S_OK : S_FALSE;
}

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

// Surplus calls are ignored, so the count can't go negative. Once it is back at 0 the thread may
// choose the other mode. No library is closed here.
void CoUninitialize() {
  if (tInit.count > 0) --tInit.count;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID, REFIID iid, LPVOID* out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  // A request that allows neither in-process context can't be met here and is answered as if the
  // class were not registered.
  if (!(context & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER))) return REGDB_E_CLASSNOTREG;
  // This class is served by the program itself, so it is answered before the registry is read and
  // needs no entry there.
  if (clsid == CLSID_StdGlobalInterfaceTable) return com::GlobalTableClassObject(iid, out);
  std::string path;
  const std::string key = "CLSID\\" + com::FormatGuid(clsid) + "\\InprocServer32";
  if (HRESULT hr = ReadDefault(key, path); FAILED(hr)) return hr;
  if (path.empty()) return REGDB_E_CLASSNOTREG;
  Server* server = nullptr;
  if (HRESULT hr = PinServer(path, server); FAILED(hr)) return hr;
  // Runs without the table's mutex, so a server may itself call CoGetClassObject for another
  // class. The pin alone keeps the library open meanwhile; after UnpinServer, that rests on the
  // server's own DllCanUnloadNow.
  const HRESULT hr = server->getClassObject(clsid, iid, out);
  UnpinServer(server);
  return hr;
}

HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** library) {
  if (!library) return E_INVALIDARG;
  *library = nullptr;
  // Version numbers are written in decimal: major 2 and minor 1 end the key with 2.1, the form
  // that RegisteredTypeInfo parses back.
  const std::string version = "TypeLib\\" + com::FormatGuid(libid) + "\\" + std::to_string(major) + "." + std::to_string(minor);
  std::string path;
  if (HRESULT hr = TypeLibPath(version, lcid, path); FAILED(hr)) return hr;
  Server* server = nullptr;
  if (HRESULT hr = PinServer(path, server); FAILED(hr)) return hr;
  // The server's stand-in for the type-library resource of its file.
  HRESULT hr = server->getClassObject(libid, IID_ITypeLib, reinterpret_cast<LPVOID*>(library));
  UnpinServer(server);
  // A server that loads but doesn't know the library identifier is reported in the terms of type
  // libraries, not of classes.
  if (hr == CLASS_E_CLASSNOTAVAILABLE) hr = TYPE_E_LIBNOTREGISTERED;
  return hr;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, LPVOID* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // An aggregating caller must ask for IUnknown first: that is the inner object's own IUnknown,
  // through which the outer object controls its lifetime.
  if (outer && !(iid == IID_IUnknown)) return CLASS_E_NOAGGREGATION;
  com::ComPtr<IClassFactory> factory;
  if (HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, factory.PutVoid()); FAILED(hr))
    return hr;
  return factory->CreateInstance(outer, iid, out);
}

void CoFreeUnusedLibraries() {
  ServerTable& table = Servers();
  std::lock_guard lock(table.mutex);
  for (auto it = table.servers.begin(); it != table.servers.end();) {
    Server& s = *it->second;
    // The count is tested first, so a server with a call inside is not even asked. The comparison
    // is with S_OK and not SUCCEEDED, because S_FALSE, the answer for a server still in use, is a
    // success code too. A server without the entry point stays loaded.
    if (s.callsInside == 0 && s.canUnloadNow && s.canUnloadNow() == S_OK) {
      dlclose(s.handle);
      it = table.servers.erase(it);
    } else {
      ++it;
    }
  }
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* out) {
  if (!progId || !out) return E_INVALIDARG;
  std::string name = com::Utf16ToUtf8(progId);
  // CurVer leads from a version-independent name to the current one; a few hops at most.
  for (int hop = 0; hop < 4 && !name.empty(); ++hop) {
    std::string text;
    if (SUCCEEDED(ReadDefault(name + "\\CLSID", text))) {
      const auto clsid = com::ParseGuid(text);
      // A CLSID that is present but malformed ends the search at once; CurVer is followed only
      // when the CLSID can't be read.
      if (!clsid) return CO_E_CLASSSTRING;
      *out = *clsid;
      return S_OK;
    }
    std::string next;
    // A name that points to itself stops here, ignoring case. Longer cycles are ended by the limit
    // of four names, and both end in CO_E_CLASSSTRING.
    if (FAILED(ReadDefault(name + "\\CurVer", next)) || com::EqualsIgnoreCase(next, name)) break;
    name = next;
  }
  return CO_E_CLASSSTRING;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  std::string progId;
  if (HRESULT hr = ReadDefault("CLSID\\" + com::FormatGuid(clsid) + "\\ProgID", progId); FAILED(hr))
    return hr;
  const std::u16string text = com::Utf8ToUtf16(progId);
  *out = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
  // The block comes from CoTaskMemAlloc, so the caller frees it with CoTaskMemFree. On failure the
  // out pointer is already null.
  if (!*out) return E_OUTOFMEMORY;
  std::char_traits<char16_t>::copy(*out, text.c_str(), text.size() + 1);
  return S_OK;
}

}  // extern "C"

namespace com {

std::size_t LoadedServerCount() {
  std::lock_guard lock(Servers().mutex);
  return Servers().servers.size();
}


// Follows the registry from the interface to its library identifier and version, loads that
// library through LoadRegTypeLib and asks it for the description of the interface. Registry
// failures in the first steps, read errors included, all come back as TYPE_E_LIBNOTREGISTERED.
HRESULT RegisteredTypeInfo(REFIID iid, LCID lcid, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  const std::string key = "Interface\\" + FormatGuid(iid) + "\\TypeLib";
  std::string text, version;
  if (FAILED(ReadDefault(key, text))) return TYPE_E_LIBNOTREGISTERED;
  const std::optional<GUID> libid = ParseGuid(text);
  if (!libid) return TYPE_E_LIBNOTREGISTERED;
  Key typeLib;
  if (Store().OpenKey(Root::ClassesRoot, key, typeLib) != Status::Ok || typeLib.GetString("Version", version) != Status::Ok)
    return TYPE_E_LIBNOTREGISTERED;
  unsigned major = 0, minor = 0;
  // Both numbers are required: "2.1" gives major 2 and minor 1, while "2" converts only one field
  // and is refused.
  if (std::sscanf(version.c_str(), "%u.%u", &major, &minor) != 2) return TYPE_E_LIBNOTREGISTERED;
  ComPtr<ITypeLib> library;
  if (HRESULT hr = LoadRegTypeLib(*libid, static_cast<WORD>(major), static_cast<WORD>(minor), lcid, library.Put());
      FAILED(hr))
    return hr;
  return library->GetTypeInfoOfGuid(iid, info);
}

}  // namespace com
