// The late-bound objects of our host: IDispatch served from a small member table per object.
// Unlike the servers' dual interfaces of platform/com, these take property puts and
// parameterised properties, as the spreadsheet's object model needs.
#pragma once

#include <atomic>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "HostState.h"
#include "com/interfaces.h"
#include "com/variant.h"

namespace excel {

// One call: the arguments first to last (references followed), the value of a put.
struct Invocation {
  WORD flags = 0;
  std::vector<com::Variant> args;  // by-reference arguments copied to values
  com::Variant value;
  bool put = false;
  VARIANT* result = nullptr;
  std::string error;  // the description of a failure
  UINT argErr = 0;    // the failing argument's index in rgvarg
  UINT count = 0;     // number of positional arguments as given

  HRESULT Fail(HRESULT hr, std::string text) {
    error = std::move(text);
    return hr;
  }
  HRESULT Mismatch(std::size_t i) {
    argErr = static_cast<UINT>(count - 1 - i);
    return DISP_E_TYPEMISMATCH;
  }
  bool Int(std::size_t i, std::int32_t& v) const;
  bool Text(std::size_t i, std::string& v) const;
  bool Boolean(std::size_t i, bool& v) const;
  bool IsMissing(std::size_t i) const;
};

class DispatchObject : public IDispatch {
 public:
  explicit DispatchObject(std::shared_ptr<HostState> state) : state_(std::move(state)) {}
  virtual ~DispatchObject() = default;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override;
  HRESULT GetTypeInfoCount(UINT* pctinfo) override;
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepInfo, UINT* argErr) override;

 protected:
  struct Member {
    const char* name;
    WORD flags;  // DISPATCH_METHOD, DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUT
  };
  virtual std::span<const Member> Members() const = 0;
  virtual DISPID DefaultMember() const { return DISPID_UNKNOWN; }
  // Members beyond the table (a workbook's macros): an identifier above the table's, its name.
  virtual DISPID DynamicId(const std::string&) { return DISPID_UNKNOWN; }
  virtual std::string DynamicName(DISPID) const { return ""; }
  virtual HRESULT Call(DISPID id, Invocation& call) = 0;

  std::shared_ptr<HostState> state_;

 private:
  std::atomic<ULONG> refs_{1};
};

// Hands a new object (its first reference) out as the call's result.
void ReturnObject(Invocation& call, IDispatch* object);

inline constexpr WORD kGet = DISPATCH_PROPERTYGET;
inline constexpr WORD kPut = DISPATCH_PROPERTYPUT;
inline constexpr WORD kMethod = DISPATCH_METHOD;

}  // namespace excel
