// The automation layer to the host: late-bound calls by member name on the application object,
// names resolved at each call. Failures become AutomationError, which every call site catches.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "com/interfaces.h"
#include "com/variant.h"

namespace quillon {

class AutomationError : public std::runtime_error {
 public:
  AutomationError(HRESULT code, const std::string& text) : std::runtime_error(text), code_(code) {}
  HRESULT Code() const { return code_; }

 private:
  HRESULT code_;
};

// Every member path the add-in uses, with what it passes; one row each.
enum class MemberKind { Get, Put, Call };
struct MemberUse {
  const char* path;  // dotted, from the application object
  MemberKind kind;
  const char* arguments;
};
std::span<const MemberUse> MemberTable();

// A reference on a host object (owned).
class Automation {
 public:
  Automation() = default;
  explicit Automation(IDispatch* object) : object_(object) {}  // takes the reference
  Automation(const Automation& other);
  Automation& operator=(Automation other) noexcept;
  ~Automation();

  // The running host's application object, through the attach call; AutomationError when no
  // host runs.
  static Automation Attach();
  // The same without throwing: the attach call's result, and `application` set on success. The
  // form is made while the library loads, where no exception should be thrown for a host that
  // is simply not the spreadsheet.
  static HRESULT TryAttach(Automation& application);

  explicit operator bool() const { return object_ != nullptr; }
  IDispatch* Get() const { return object_; }

  // The member's value (a property get, which also serves a method with a result).
  com::Variant GetProperty(const std::string& name, const std::vector<com::Variant>& args = {}) const;
  // A sub-object; AutomationError when the member gives no object.
  Automation Object(const std::string& name, const std::vector<com::Variant>& args = {}) const;
  void PutProperty(const std::string& name, const std::vector<com::Variant>& args, const com::Variant& value) const;
  com::Variant Call(const std::string& name, const std::vector<com::Variant>& args = {}) const;

 private:
  com::Variant Invoke(const std::string& name, WORD flags, const std::vector<com::Variant>& args,
                      const com::Variant* value) const;
  IDispatch* object_ = nullptr;
};

// A value as a 32-bit integer or a Boolean, the way a variant conversion does it (a host object
// gives its default value first).
std::int32_t ToInt(const com::Variant& value);
bool ToBool(const com::Variant& value);
std::string ToText(const com::Variant& value);
double ToReal(const com::Variant& value);

// The member paths of the table, one function each.
std::string ActiveWorkbookName(const Automation& excel);
void AddWorkbook(const Automation& excel);
void SetStatusBar(const Automation& excel, const std::string& text);
void RunMacro(const Automation& excel, const std::string& macro, std::int32_t kind);
void PutCell(const Automation& excel, std::int32_t row, std::int32_t column, const com::Variant& value);
com::Variant GetCell(const Automation& excel, std::int32_t row, std::int32_t column);
Automation CustomProperties(const Automation& excel);
// On the properties of CustomProperties, one reference kept for many keys. Type 1 number,
// 2 Boolean, 4 text.
void AddProperty(const Automation& properties, const std::string& name, std::int32_t type, const com::Variant& value);
void PutProperty(const Automation& properties, const std::string& name, const com::Variant& value);
com::Variant GetPropertyValue(const Automation& properties, const std::string& name);
void SettingsChanged(const Automation& excel);

}  // namespace quillon
