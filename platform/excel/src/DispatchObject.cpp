/*
 * Serves automation calls on the host's objects: GetIDsOfNames turns a name into a number, and
 * Invoke turns the number back into a member, checks the kind of call, copies the arguments into
 * an Invocation and hands that to the object's own Call. Before Call, Invoke runs a pending act
 * and looks for a fault set for the member; both are kept in the shared HostState under lower-case
 * names. The state's mutex is held just for these lookups, so acts and Call start without it.
 */
#include "DispatchObject.h"

#include <cctype>

#include "com/api.h"
#include "com/bstr.h"
#include "excel/Host.h"

namespace excel {

// Makes the keys for member faults and acts, so storing and looking up must both go through it.
// The unsigned cast matters for bytes above 127, for which tolower is undefined when they are
// negative.
std::string LowerName(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

namespace {

// An overflow and an impossible conversion both come out as false; the exact code is lost.
bool Convert(const VARIANT& in, VARTYPE vt, com::Variant& out) {
  return SUCCEEDED(VariantChangeType(out.Put(), &in, 0, vt));
}

// Failures of the dispatch machinery itself come back as they are; the members' own failures
// as an exception with a description.
bool DispatchLevel(HRESULT hr) {
  return hr == DISP_E_MEMBERNOTFOUND || hr == DISP_E_BADPARAMCOUNT || hr == DISP_E_TYPEMISMATCH ||
         hr == DISP_E_PARAMNOTFOUND || hr == DISP_E_UNKNOWNNAME || hr == DISP_E_NONAMEDARGS ||
         hr == DISP_E_OVERFLOW;
}

}  // namespace

// S_OK means that no fault is set. The entry is read, not removed, so it hits later calls too.
HRESULT HostState::Fault(const std::string& member) const {
  std::lock_guard lock(mutex);
  auto it = memberFaults.find(LowerName(member));
  return it == memberFaults.end() ? S_OK : it->second;
}

namespace {
// Moves the act out and erases it under the lock, so it runs once even when two threads ask. It is
// returned rather than called here, so that it runs unlocked; without an entry the function is
// empty and callers test for that.
template <class Key>
std::function<void()> Take(std::mutex& mutex, std::map<Key, std::function<void()>>& acts, const Key& key) {
  std::lock_guard lock(mutex);
  std::function<void()> act;
  if (auto found = acts.find(key); found != acts.end()) {
    act = std::move(found->second);
    acts.erase(found);
  }
  return act;
}
}  // namespace

std::function<void()> HostState::TakeAct(int xlfn) { return Take(mutex, functionActs, xlfn); }

std::function<void()> HostState::TakeAct(const std::string& member) {
  return Take(mutex, memberActs, LowerName(member));
}

// An argument is missing when the list is too short or when the client passed automation's marker
// for a skipped optional one.
bool Invocation::IsMissing(std::size_t i) const {
  return i >= args.size() || (args[i].vt == VT_ERROR && args[i].scode == DISP_E_PARAMNOTFOUND);
}

// v is written on success alone, so a caller's preset default survives. False covers both missing
// and unconvertible; IsMissing tells them apart.
bool Invocation::Int(std::size_t i, std::int32_t& v) const {
  com::Variant out;
  if (IsMissing(i) || !Convert(args[i], VT_I4, out)) return false;
  v = out.lVal;
  return true;
}

bool Invocation::Text(std::size_t i, std::string& v) const {
  com::Variant out;
  if (IsMissing(i) || !Convert(args[i], VT_BSTR, out)) return false;
  v = com::ToUtf8(out.bstrVal);
  return true;
}

bool Invocation::Boolean(std::size_t i, bool& v) const {
  com::Variant out;
  if (IsMissing(i) || !Convert(args[i], VT_BOOL, out)) return false;
  v = out.boolVal != VARIANT_FALSE;
  return true;
}

HRESULT DispatchObject::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDispatch) {
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG DispatchObject::Release() {
  // The count is kept in a local because refs_ is gone after the delete. It starts at 1, the
  // creator's reference.
  ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT DispatchObject::GetTypeInfoCount(UINT* pctinfo) {
  if (!pctinfo) return E_POINTER;
  *pctinfo = 0;
  return S_OK;
}

HRESULT DispatchObject::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) {
  if (ppTInfo) *ppTInfo = nullptr;
  return E_NOTIMPL;
}

HRESULT DispatchObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (!names || !ids || count == 0) return E_POINTER;
  // Only the member name is resolved; parameter names are not served (no named arguments).
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  if (!names[0]) return DISP_E_UNKNOWNNAME;
  std::u16string_view wide(names[0]);
  const std::string name = com::Utf16ToUtf8(wide);
  auto members = Members();
  // A member's number is its table position plus one, so the third gets 3 and Invoke reads
  // members[2]. Reordering the table therefore changes the numbers clients may hold.
  for (std::size_t i = 0; i < members.size(); ++i)
    if (EqualNoCase(name, members[i].name)) ids[0] = static_cast<DISPID>(i + 1);
  // Dynamic names come second, so a table member hides a macro of the same name.
  if (ids[0] == DISPID_UNKNOWN) ids[0] = DynamicId(name);
  // With parameter names given, ids[0] is filled in all the same, but the call as a whole reports
  // unknown names.
  if (ids[0] == DISPID_UNKNOWN || count > 1) return DISP_E_UNKNOWNNAME;
  return S_OK;
}

HRESULT DispatchObject::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                               VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) {
  {
    // A host that has gone answers nothing more, as a server whose process ended.
    std::lock_guard lock(state_->mutex);
    if (!state_->host) return kDisconnected;
  }
  // An object without a default member gets DISPID_UNKNOWN here, which lies outside the table and
  // goes on to DynamicName.
  if (id == DISPID_VALUE) id = DefaultMember();
  auto members = Members();
  std::string name;
  // Dynamic members keep this value, so they can be called or read but not put.
  WORD allowed = kMethod;
  if (id >= 1 && static_cast<std::size_t>(id) <= members.size()) {
    name = members[id - 1].name;
    allowed = members[id - 1].flags;
  } else {
    name = DynamicName(id);
    if (name.empty()) return DISP_E_MEMBERNOTFOUND;
  }
  // A get may come as a method call and the other way round, as automation clients do.
  if (flags & (kMethod | kGet)) flags |= allowed & (kMethod | kGet);
  if (!(flags & allowed)) return DISP_E_MEMBERNOTFOUND;

  Invocation call;
  call.flags = flags & allowed;
  call.result = result;
  // Initialised before the call, so that VariantClear after a failure meets a valid variant.
  if (result) VariantInit(result);
  UINT positional = params ? params->cArgs : 0;
  if (params && params->cArgs && !params->rgvarg) return E_POINTER;
  call.put = (call.flags & kPut) != 0;
  if (call.put) {
    if (positional == 0) return DISP_E_BADPARAMCOUNT;
    if (params->cNamedArgs > 1 || (params->cNamedArgs == 1 && params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT))
      return DISP_E_NONAMEDARGS;
    if (FAILED(VariantCopyInd(&call.value, &params->rgvarg[0]))) return DISP_E_TYPEMISMATCH;
    // The put's value is counted in cArgs but is not a positional argument.
    --positional;
  } else if (params && params->cNamedArgs) {
    return DISP_E_NONAMEDARGS;
  }
  call.count = positional;
  for (UINT i = 0; i < positional; ++i) {
    // rgvarg holds the last argument first; after a put's value.
    const VARIANT& arg = params->rgvarg[(call.put ? 1 : 0) + positional - 1 - i];
    com::Variant copy;
    if (FAILED(VariantCopyInd(&copy, &arg))) return DISP_E_TYPEMISMATCH;
    call.args.push_back(std::move(copy));
  }

  // The act runs before the fault is looked up, so it can set a fault for this very call.
  if (auto act = state_->TakeAct(name)) act();
  HRESULT hr = state_->Fault(name);
  if (hr == S_OK) hr = Call(id, call);
  if (SUCCEEDED(hr)) return hr;
  if (result) VariantClear(result);
  if (hr == DISP_E_TYPEMISMATCH && argErr) *argErr = call.argErr;
  if (DispatchLevel(hr) || !excepInfo) return hr;
  *excepInfo = EXCEPINFO{};
  excepInfo->scode = hr;
  // Both strings pass to the caller, who frees them.
  excepInfo->bstrSource = com::AllocBstr("xl-host");
  excepInfo->bstrDescription = com::AllocBstr(call.error.empty() ? name + " failed" : call.error);
  return DISP_E_EXCEPTION;
}

// Takes over the caller's reference: it moves into the result without an AddRef, or is released
// when no result is wanted.
void ReturnObject(Invocation& call, IDispatch* object) {
  if (call.result) {
    call.result->vt = VT_DISPATCH;
    call.result->pdispVal = object;
  } else if (object) {
    object->Release();
  }
}

}  // namespace excel
