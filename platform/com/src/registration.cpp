// Registration of a server's classes, type library, interfaces and application identity in
// the classes root, from the library's description.
#include "com/registration.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>

#include "registry/registry.h"

namespace com {

namespace {

using corvane::registry::Key;
using corvane::registry::Root;
using corvane::registry::Status;
using corvane::registry::Store;

// Folds every registry failure into one code for the class and application steps; the type library
// functions return TYPE_E_REGISTRYACCESS instead.
HRESULT Fail(Status s) { return s == Status::Ok ? S_OK : SELFREG_E_CLASS; }

// Writes path's default value (and creates the key).
Status WriteDefault(const Store& store, const std::string& path, std::string_view value) {
  Key key;
  Status s = store.CreateKey(Root::ClassesRoot, path, key);
  return s == Status::Ok ? key.SetString("", value) : s;
}

// A missing key counts as deleted, so a first registration and a repeated unregistration both
// succeed.
Status DeleteTreeIfPresent(const Store& store, const std::string& path) {
  const Status s = store.DeleteTree(Root::ClassesRoot, path);
  return s == Status::NotFound ? Status::Ok : s;
}

// Removes a key that is left without sub-keys and values.
void DeleteIfEmpty(const Store& store, const std::string& path) {
  // A key that cannot be opened or listed is left alone, and the outcome is not reported: this is
  // tidying, not a step that may fail the caller.
  Key key;
  if (store.OpenKey(Root::ClassesRoot, path, key) != Status::Ok) return;
  std::vector<std::string> subKeys;
  std::vector<corvane::registry::ValueInfo> values;
  if (key.SubKeyNames(subKeys) == Status::Ok && key.Values(values) == Status::Ok && subKeys.empty() &&
      values.empty())
    (void)store.DeleteKey(Root::ClassesRoot, path);
}

// A program identifier key goes only while it still names the class.
Status DeleteProgId(const Store& store, const char* progId, const CLSID& clsid) {
  if (!progId) return Status::Ok;
  Key key;
  Status s = store.OpenKey(Root::ClassesRoot, std::string(progId) + "\\CLSID", key);
  if (s == Status::NotFound) return Status::Ok;
  std::string text;
  if (s == Status::Ok) s = key.GetString("", text);
  // Without a readable class identifier nothing shows that the key belongs to this class, so it
  // stays and the step still succeeds.
  if (s == Status::NotFound || s == Status::WrongType) return Status::Ok;
  if (s != Status::Ok) return s;
  // Compared as GUIDs, not as text, so the case of the digits and missing braces make no
  // difference.
  const auto named = ParseGuid(text);
  if (!named || !(*named == clsid)) return Status::Ok;
  return DeleteTreeIfPresent(store, progId);
}

Status WriteProgId(const Store& store, const char* progId, const ClassDesc& cls, const char* curVer) {
  if (!progId) return Status::Ok;
  const std::string base(progId);
  // Clears the whole tree first, so that a sub-key from an earlier registration, such as CurVer,
  // does not outlive it.
  Status s = DeleteTreeIfPresent(store, base);
  if (s == Status::Ok) s = WriteDefault(store, base, cls.description);
  if (s == Status::Ok) s = WriteDefault(store, base + "\\CLSID", FormatGuid(cls.clsid));
  if (s == Status::Ok && curVer) s = WriteDefault(store, base + "\\CurVer", curVer);
  return s;
}

// Registration and unregistration must arrive at the same key: without appModuleName it comes from
// the file name alone, so "/opt/x/server.so" gives "AppID\server.so" in whatever directory the
// module lies.
std::string AppModuleKey(const LibraryDesc& library, std::string_view modulePath) {
  if (library.appModuleName) return std::string("AppID\\") + library.appModuleName;
  return "AppID\\" + std::filesystem::path(modulePath).filename().string();
}

}  // namespace

// Finds the loaded module that contains the address. Symbolic links are resolved where possible,
// otherwise the loader's own name is returned; an address in no module gives an empty string.
std::string ModulePath(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname) return {};
  std::error_code ec;
  auto path = std::filesystem::canonical(info.dli_fname, ec);
  return ec ? std::string(info.dli_fname) : path.string();
}

// Serves both as the key under the library's identifier and as the Version value of its
// interfaces, so the two agree: 1 and 2 give "1.2".
std::string VersionKey(const LibraryDesc& library) {
  return std::to_string(library.majorVersion) + "." + std::to_string(library.minorVersion);
}

// The first failure is carried in s and turns every later step into a no-op; keys written before
// it stay.
HRESULT RegisterClassKeys(const ClassDesc& cls, const LibraryDesc& library, std::string_view modulePath) {
  const Store store;
  // CurVer links the version-independent name to the versioned one, so it is written only when
  // both exist: "Lib.Thing" then points to "Lib.Thing.1".
  const bool twoNames = cls.progId && cls.versionIndependentProgId;
  Status s = WriteProgId(store, cls.progId, cls, nullptr);
  if (s == Status::Ok)
    s = WriteProgId(store, cls.versionIndependentProgId, cls, twoNames ? cls.progId : nullptr);
  const std::string key = "CLSID\\" + FormatGuid(cls.clsid);
  // Must precede every write below this key, since it removes the whole tree; optional entries the
  // description no longer has disappear with it.
  if (s == Status::Ok) s = DeleteTreeIfPresent(store, key);
  if (s == Status::Ok) s = WriteDefault(store, key, cls.description);
  if (s == Status::Ok && cls.progId) s = WriteDefault(store, key + "\\ProgID", cls.progId);
  if (s == Status::Ok && cls.versionIndependentProgId)
    s = WriteDefault(store, key + "\\VersionIndependentProgID", cls.versionIndependentProgId);
  if (s == Status::Ok && cls.programmable) {
    Key programmable;
    s = store.CreateKey(Root::ClassesRoot, key + "\\Programmable", programmable);
  }
  if (s == Status::Ok) s = WriteDefault(store, key + "\\InprocServer32", modulePath);
  if (s == Status::Ok && cls.threadingModel) {
    Key server;
    // OpenKey is enough because the InprocServer32 key was created just above; the threading model
    // is a named value beside its default value, the module path.
    s = store.OpenKey(Root::ClassesRoot, key + "\\InprocServer32", server);
    if (s == Status::Ok) s = server.SetString("ThreadingModel", cls.threadingModel);
  }
  if (s == Status::Ok && library.appId) {
    Key classKey;
    s = store.OpenKey(Root::ClassesRoot, key, classKey);
    if (s == Status::Ok) s = classKey.SetString("AppID", FormatGuid(*library.appId));
  }
  if (s == Status::Ok) s = WriteDefault(store, key + "\\TypeLib", FormatGuid(library.libid));
  if (s == Status::Ok && cls.auxUserType2) s = WriteDefault(store, key + "\\AuxUserType\\2", cls.auxUserType2);
  if (s == Status::Ok && cls.auxUserType3) s = WriteDefault(store, key + "\\AuxUserType\\3", cls.auxUserType3);
  return Fail(s);
}

HRESULT UnregisterClassKeys(const ClassDesc& cls) {
  const Store store;
  // The program identifiers go before the class key, each only if it still names this class. A
  // failure here leaves the class key in place, so the call can be repeated.
  Status s = DeleteProgId(store, cls.progId, cls.clsid);
  if (s == Status::Ok) s = DeleteProgId(store, cls.versionIndependentProgId, cls.clsid);
  if (s == Status::Ok) s = DeleteTreeIfPresent(store, "CLSID\\" + FormatGuid(cls.clsid));
  return Fail(s);
}

// Writes the library under its identifier and version, then one Interface key for each described
// interface, pointing back to the library. Only this version's tree is replaced; other versions
// under the same identifier stay.
HRESULT RegisterTypeLibrary(const LibraryDesc& library, std::string_view modulePath) {
  const Store store;
  const std::string libid = FormatGuid(library.libid);
  const std::string key = "TypeLib\\" + libid + "\\" + VersionKey(library);
  Status s = DeleteTreeIfPresent(store, key);
  if (s == Status::Ok) s = WriteDefault(store, key, library.help ? library.help : library.name);
  char lcid[16];
  // The locale key is named in hexadecimal without a prefix: 1033 becomes "409" and 0 stays "0".
  std::snprintf(lcid, sizeof lcid, "%x", library.lcid);
  if (s == Status::Ok) s = WriteDefault(store, key + "\\" + lcid + "\\linux64", modulePath);
  if (s == Status::Ok) s = WriteDefault(store, key + "\\FLAGS", "0");
  if (s == Status::Ok)
    s = WriteDefault(store, key + "\\HELPDIR", std::filesystem::path(modulePath).parent_path().string());
  for (const InterfaceDesc* iface : library.interfaces) {
    if (s != Status::Ok) break;
    const std::string ikey = "Interface\\" + FormatGuid(iface->iid);
    s = DeleteTreeIfPresent(store, ikey);
    if (s == Status::Ok) s = WriteDefault(store, ikey, iface->name);
    if (s == Status::Ok) s = WriteDefault(store, ikey + "\\ProxyStubClsid32", FormatGuid(CLSID_PSOAInterface));
    if (s == Status::Ok) s = WriteDefault(store, ikey + "\\TypeLib", libid);
    if (s == Status::Ok) {
      Key tl;
      // The TypeLib key was created just above with the library's identifier as its default value;
      // the version beside it completes the path to the library's own key.
      s = store.OpenKey(Root::ClassesRoot, ikey + "\\TypeLib", tl);
      if (s == Status::Ok) s = tl.SetString("Version", VersionKey(library));
    }
  }
  return s == Status::Ok ? S_OK : TYPE_E_REGISTRYACCESS;
}

HRESULT UnregisterTypeLibrary(const LibraryDesc& library) {
  const Store store;
  const std::string libid = "TypeLib\\" + FormatGuid(library.libid);
  Status s = DeleteTreeIfPresent(store, libid + "\\" + VersionKey(library));
  // Runs after the version's tree is gone, as that sub-key would otherwise keep the parent from
  // being empty.
  if (s == Status::Ok) DeleteIfEmpty(store, libid);  // other versions may stay
  for (const InterfaceDesc* iface : library.interfaces)
    if (s == Status::Ok) s = DeleteTreeIfPresent(store, "Interface\\" + FormatGuid(iface->iid));
  return s == Status::Ok ? S_OK : TYPE_E_REGISTRYACCESS;
}

// Writes two keys: one named by the identifier, holding the display name, and one named by the
// module, whose AppID value leads back to the first. A library without an application identifier
// has nothing to write and succeeds.
HRESULT RegisterAppId(const LibraryDesc& library, std::string_view modulePath) {
  if (!library.appId) return S_OK;
  const Store store;
  const std::string id = FormatGuid(*library.appId);
  Status s = WriteDefault(store, "AppID\\" + id, library.appName ? library.appName : library.name);
  if (s == Status::Ok) {
    Key module;
    s = store.CreateKey(Root::ClassesRoot, AppModuleKey(library, modulePath), module);
    if (s == Status::Ok) s = module.SetString("AppID", id);
  }
  return Fail(s);
}

// Needs the module file name used at registration when the library gives no appModuleName, or the
// module's key is not found and stays behind.
HRESULT UnregisterAppId(const LibraryDesc& library, std::string_view modulePath) {
  if (!library.appId) return S_OK;
  const Store store;
  Status s = DeleteTreeIfPresent(store, "AppID\\" + FormatGuid(*library.appId));
  if (s == Status::Ok) s = DeleteTreeIfPresent(store, AppModuleKey(library, modulePath));
  return Fail(s);
}

// Stops at the first failure and returns its code, without undoing the steps already done.
HRESULT RegisterServer(const LibraryDesc& library, std::string_view modulePath) {
  HRESULT hr = RegisterAppId(library, modulePath);
  for (const ClassDesc& cls : library.classes)
    if (SUCCEEDED(hr)) hr = RegisterClassKeys(cls, library, modulePath);
  if (SUCCEEDED(hr)) hr = RegisterTypeLibrary(library, modulePath);
  return hr;
}

HRESULT UnregisterServer(const LibraryDesc& library, std::string_view modulePath) {
  // Every step runs, so that one failure leaves no more behind than it must.
  HRESULT first = S_OK;
  auto keep = [&](HRESULT hr) {
    // Keeps the earliest failure; later ones do not replace it.
    if (SUCCEEDED(first) && FAILED(hr)) first = hr;
  };
  for (const ClassDesc& cls : library.classes) keep(UnregisterClassKeys(cls));
  keep(UnregisterTypeLibrary(library));
  keep(UnregisterAppId(library, modulePath));
  return first;
}

}  // namespace com
