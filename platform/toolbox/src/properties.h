// The engine's property objects and property containers.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "com/com.h"
#include "toolbox/interfaces.h"

namespace toolbox::detail {

// Names compare without regard to ASCII case, as the toolbox's property names do.
bool SameName(std::string_view a, std::string_view b);

class Property : public IEnginePropertyAlias, public IPropValue {
 public:
  using Interfaces = com::Interfaces<IEngineProperty, IEnginePropertyAlias, IPropRoot, IPropValue>;
  Property(std::string name, const VARIANT& initial);

  // IPropRoot
  HRESULT GetName(BSTR* name) override;
  HRESULT GetType(VARTYPE* type) override;
  HRESULT IsEnumerated(VARIANT_BOOL* enumerated) override;
  HRESULT GetUserCode(LONG* code) override;
  HRESULT SetUserCode(LONG code) override;
  HRESULT GetReadOnly(VARIANT_BOOL* value) override;
  HRESULT SetReadOnly(VARIANT_BOOL value) override;
  HRESULT GetReadOnlyRunning(VARIANT_BOOL* value) override;
  HRESULT SetReadOnlyRunning(VARIANT_BOOL value) override;
  HRESULT GetHidden(VARIANT_BOOL* value) override;
  HRESULT SetHidden(VARIANT_BOOL value) override;
  HRESULT GetValueRange(VARIANT* min, VARIANT* max) override;
  HRESULT SetValueRange(VARIANT* min, VARIANT* max) override;
  // IEngineProperty
  HRESULT ResetToDefault() override;
  HRESULT GetDefaultValue(VARIANT* value) override;
  HRESULT SetDefaultValue(VARIANT value) override;
  HRESULT GetEnumCount(LONG* count) override;
  HRESULT GetEnumValue(LONG index, LONG* value, BSTR* name) override;
  HRESULT ClearEnumValues() override;
  HRESULT FindEnumName(LONG value, BSTR* name) override;
  HRESULT FindEnumValue(BSTR name, LONG* value) override;
  HRESULT AddEnumValue(LONG value, BSTR name) override;
  HRESULT RemoveEnumValue(LONG value) override;
  HRESULT CheckValue(VARIANT* value) override;
  HRESULT GetValue(VARIANT* value) override;
  HRESULT SetValue(VARIANT value) override;
  // IPropValue
  HRESULT GetPropValue(VARIANT* value) override { return GetValue(value); }
  HRESULT PutValue(VARIANT* value) override { return value ? SetValue(*value) : E_POINTER; }

  const std::string& Name() const { return name_; }

 private:
  // The value as it would be stored (enumeration names become their values), or a failure.
  HRESULT Accept(const VARIANT& in, com::Variant& out) const;

  mutable std::mutex mutex_;
  const std::string name_;
  com::Variant value_, default_, min_, max_;
  std::vector<std::pair<LONG, std::string>> enums_;
  LONG userCode_ = 0;
  bool readOnly_ = false, readOnlyRunning_ = false, hidden_ = false;
};

// Members (plain values), properties and child containers, each by name.
class Container : public IPropContainer, public IEngineContainer {
 public:
  using Interfaces = com::Interfaces<IPropContainer, IEngineContainer>;

  HRESULT get_MemberValue(BSTR name, VARIANT* value) override;
  HRESULT put_MemberValue(BSTR name, VARIANT value) override;
  HRESULT GetMemberInterface(BSTR name, REFIID iid, void** out) override;
  HRESULT CreateProperty(BSTR name, VARIANT* initial, REFIID iid, void** out) override;
  HRESULT GetMemberCount(LONG* count) override;
  HRESULT GetMemberName(LONG index, BSTR* name) override;

  // The engine's own definitions; a name already there is replaced.
  HRESULT AddProperty(std::string name, const VARIANT& initial, com::ComPtr<IEngineProperty>* out = nullptr);
  HRESULT AddChild(std::string name, com::ComPtr<IPropContainer>* out = nullptr);
  com::ComPtr<IEngineProperty> FindProperty(std::string_view name) const;

 private:
  struct Member {
    std::string name;
    com::Variant value;
  };
  mutable std::mutex mutex_;
  std::vector<Member> members_;  // in the order first put
  std::vector<std::pair<std::string, com::ComPtr<IEngineProperty>>> properties_;
  std::vector<std::pair<std::string, com::ComPtr<IPropContainer>>> children_;
};

// A new container of this engine.
HRESULT NewContainer(com::ComPtr<IPropContainer>& out);
// The C++ object behind an interface of this engine's containers (never null for our own).
Container* AsContainer(IPropContainer* container);

}  // namespace toolbox::detail
