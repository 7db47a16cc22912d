// Reference-counted objects, class factories and the module count of a server.
//
// An implementation class derives from the interfaces it serves (and from helpers such as
// `Dual<I, Desc>`), names them in `using Interfaces = com::Interfaces<...>`, and is created as
// `ComObject<Impl>`, which supplies IUnknown: an atomic count, the QueryInterface table and
// aggregation (an outer object then owns the identity; the inner unknown stays separate).
#pragma once

#include <atomic>
#include <new>
#include <type_traits>
#include <utility>

#include "com/api.h"
#include "com/ptr.h"

namespace com {

// Live objects and LockServer locks of one module (one shared library or program).
class Module {
 public:
  void ObjectCreated() { count_.fetch_add(1, std::memory_order_relaxed); }
  void ObjectDestroyed() { count_.fetch_sub(1, std::memory_order_acq_rel); }
  void Lock() { count_.fetch_add(1, std::memory_order_relaxed); }
  void Unlock() { count_.fetch_sub(1, std::memory_order_acq_rel); }
  [[nodiscard]] long Count() const { return count_.load(std::memory_order_acquire); }
  // The answer of DllCanUnloadNow.
  [[nodiscard]] HRESULT CanUnloadNow() const { return Count() == 0 ? S_OK : S_FALSE; }

 private:
  std::atomic<long> count_{0};
};

// Every binary that defines COM objects defines its own module with COM_DEFINE_MODULE() in one
// source file; the symbol is hidden, so each shared library counts its own objects.
__attribute__((visibility("hidden"))) Module& ThisModule();

#define COM_DEFINE_MODULE()                                        \
  __attribute__((visibility("hidden"))) ::com::Module& com::ThisModule() { \
    static ::com::Module module;                                   \
    return module;                                                 \
  }

template <class... I>
struct Interfaces {};

namespace detail {

template <class I>
constexpr bool kIsDispatch = std::is_base_of_v<IDispatch, I>;

template <class I, class Impl>
void* AsDispatch(Impl* self) {
  if constexpr (kIsDispatch<I>) return static_cast<IDispatch*>(static_cast<I*>(self));
  else return nullptr;
}

// Answers iid from the list; the first dual interface also answers IDispatch.
template <class Impl, class... I>
void* FindInterface(Impl* self, REFIID iid, Interfaces<I...>) {
  void* found = nullptr;
  ((found == nullptr && iid == IidOf<I> ? (found = static_cast<I*>(self)) : nullptr), ...);
  if (found == nullptr && iid == IID_IDispatch)
    ((found == nullptr ? (found = AsDispatch<I>(self)) : nullptr), ...);
  return found;
}

}  // namespace detail

template <class Impl>
class ComObject final : public Impl {
 public:
  template <class... Args>
  explicit ComObject(IUnknown* outer, Args&&... args)
      : Impl(std::forward<Args>(args)...), inner_(this), outer_(outer ? outer : &inner_) {
    ThisModule().ObjectCreated();
  }
  ~ComObject() = default;

  HRESULT QueryInterface(REFIID iid, void** out) override { return outer_->QueryInterface(iid, out); }
  ULONG AddRef() override { return outer_->AddRef(); }
  ULONG Release() override { return outer_->Release(); }

  // The non-delegating unknown: what an aggregating outer object holds.
  IUnknown* Inner() { return &inner_; }

  // Makes an object and asks it for iid; with an outer object only IUnknown may be asked for.
  template <class... Args>
  static HRESULT Create(IUnknown* outer, REFIID iid, void** out, Args&&... args) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer && !(iid == IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    auto* object = new (std::nothrow) ComObject(outer, std::forward<Args>(args)...);
    if (!object) return E_OUTOFMEMORY;
    object->inner_.AddRef();  // keeps it alive through a failing initialisation
    HRESULT hr = object->Initialise();
    if (SUCCEEDED(hr)) hr = object->inner_.QueryInterface(iid, out);
    object->inner_.Release();
    return hr;
  }

 private:
  struct InnerUnknown final : IUnknown {
    explicit InnerUnknown(ComObject* owner) : owner_(owner) {}
    HRESULT QueryInterface(REFIID iid, void** out) override {
      if (!out) return E_POINTER;
      if (iid == IID_IUnknown) {
        *out = static_cast<IUnknown*>(this);
      } else {
        *out = detail::FindInterface(static_cast<Impl*>(owner_), iid, typename Impl::Interfaces{});
        if (!*out) return E_NOINTERFACE;
      }
      static_cast<IUnknown*>(*out)->AddRef();
      return S_OK;
    }
    ULONG AddRef() override { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override {
      const ULONG left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
      if (left == 0) {
        delete owner_;
        // Counted down only once the implementation's destructor has finished, so that the
        // module cannot be closed while that code still runs.
        ThisModule().ObjectDestroyed();
      }
      return left;
    }
    ComObject* owner_;
    std::atomic<ULONG> count_{0};
  };

  HRESULT Initialise() {
    if constexpr (requires(Impl& i) { i.FinalConstruct(); }) return Impl::FinalConstruct();
    return S_OK;
  }

  InnerUnknown inner_;
  IUnknown* outer_;  // the inner unknown itself when not aggregated
};

// How a class factory makes one object: (outer, iid, out).
using CreatorFn = HRESULT (*)(IUnknown* outer, REFIID iid, void** out);

template <class Impl>
HRESULT CreatorOf(IUnknown* outer, REFIID iid, void** out) {
  return ComObject<Impl>::Create(outer, iid, out);
}

// A class factory is an object of the module too, so a client that holds one keeps the
// server loaded.
class ClassFactory : public IClassFactory {
 public:
  using Interfaces = com::Interfaces<IClassFactory>;
  explicit ClassFactory(CreatorFn create) : create_(create) {}
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    return create_(outer, iid, out);
  }
  HRESULT LockServer(BOOL lock) override {
    if (lock) ThisModule().Lock(); else ThisModule().Unlock();
    return S_OK;
  }

 private:
  CreatorFn create_;
};

// One row of a server's class table.
struct ClassEntry {
  const CLSID* clsid;
  CreatorFn create;
};

// The body of DllGetClassObject over a server's class table.
template <std::size_t N>
HRESULT GetClassObject(const ClassEntry (&table)[N], REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  for (const ClassEntry& entry : table)
    if (*entry.clsid == clsid) return ComObject<ClassFactory>::Create(nullptr, iid, out, entry.create);
  return CLASS_E_CLASSNOTAVAILABLE;
}

// ISupportErrorInfo: S_OK for the listed interfaces, S_FALSE for every other.
template <class... I>
class SupportErrorInfo : public ISupportErrorInfo {
 public:
  HRESULT InterfaceSupportsErrorInfo(REFIID iid) override {
    return ((iid == IidOf<I>) || ...) ? S_OK : S_FALSE;
  }
};

// Makes an error object with the description (and source, when given) the thread's error
// information, and returns hr, so that a method can `return ReportError(hr, "...")`.
COM_API HRESULT ReportError(HRESULT hr, std::string_view description, std::string_view source = {},
                            const GUID& iid = GUID_NULL);
// The description of the thread's error information, taken (and cleared) from it.
[[nodiscard]] COM_API std::string TakeErrorDescription();

}  // namespace com

// The export mark of the four entry points of a server.
#define COM_SERVER_EXPORT extern "C" __attribute__((visibility("default")))
