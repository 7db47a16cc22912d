// The Global Interface Table. Without apartments an interface is valid on every thread, so the
// table keeps one reference per entry and hands out the object asked for the interface.
#include "git.h"

#include <map>
#include <mutex>

#include "com/object.h"

namespace {

class GlobalInterfaceTable : public IGlobalInterfaceTable {
 public:
  using Interfaces = com::Interfaces<IGlobalInterfaceTable>;

  HRESULT RegisterInterfaceInGlobal(IUnknown* object, REFIID iid, DWORD* cookie) override {
    if (!object || !cookie) return E_INVALIDARG;
    *cookie = 0;
    com::ComPtr<IUnknown> held;
    if (HRESULT hr = object->QueryInterface(iid, held.PutVoid()); FAILED(hr)) return hr;
    std::lock_guard lock(mutex_);
    do {
      if (++next_ == 0) next_ = 1;
    } while (entries_.count(next_));
    entries_.emplace(next_, Entry{std::move(held), iid});
    *cookie = next_;
    return S_OK;
  }

  HRESULT RevokeInterfaceFromGlobal(DWORD cookie) override {
    com::ComPtr<IUnknown> released;  // released after the lock: it may run any destructor
    {
      std::lock_guard lock(mutex_);
      auto it = entries_.find(cookie);
      if (it == entries_.end()) return E_INVALIDARG;
      released = std::move(it->second.object);
      entries_.erase(it);
    }
    return S_OK;
  }

  HRESULT GetInterfaceFromGlobal(DWORD cookie, REFIID iid, void** out) override {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    com::ComPtr<IUnknown> object;
    {
      std::lock_guard lock(mutex_);
      auto it = entries_.find(cookie);
      if (it == entries_.end()) return E_INVALIDARG;
      object = it->second.object;
    }
    return object->QueryInterface(iid, out);
  }

 private:
  struct Entry {
    com::ComPtr<IUnknown> object;
    IID iid;
  };
  std::mutex mutex_;
  std::map<DWORD, Entry> entries_;
  DWORD next_ = 0;
};

class GlobalTableFactory : public IClassFactory {
 public:
  using Interfaces = com::Interfaces<IClassFactory>;
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    com::ComPtr<IGlobalInterfaceTable> table = com::ComPtr<IGlobalInterfaceTable>::Attach(com::GlobalTable());
    if (!table) return E_OUTOFMEMORY;
    return table->QueryInterface(iid, out);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

}  // namespace

namespace com {

IGlobalInterfaceTable* GlobalTable() {
  // Made once and kept for the process's life, as the standard table is.
  static IGlobalInterfaceTable* const table = [] {
    IGlobalInterfaceTable* t = nullptr;
    (void)ComObject<GlobalInterfaceTable>::Create(nullptr, IID_IGlobalInterfaceTable, reinterpret_cast<void**>(&t));
    return t;
  }();
  if (table) table->AddRef();
  return table;
}

HRESULT GlobalTableClassObject(REFIID iid, void** out) {
  return ComObject<GlobalTableFactory>::Create(nullptr, iid, out);
}

}  // namespace com
