/*
 * Reaches the spreadsheet through late-bound IDispatch calls, with one small function per
 * operation the add-in needs. A call walks from the application object to a sub-object by name;
 * Invoke resolves that name, lays out the arguments and turns a failed HRESULT into an
 * AutomationError. A non-empty Automation owns one COM reference, so the temporaries along a path
 * release themselves at the end of the expression. Results come back as variants, which ToInt,
 * ToBool, ToText and ToReal convert after replacing a held object by its default value.
 */
#include "ExcelAutomation.h"

#include <utility>

#include "com/api.h"
#include "com/bstr.h"
#include "excel/xlcall.h"

namespace quillon {
namespace {

// The functions below do not consult this table, so a changed or added member path has to be
// entered here by hand to keep the two in step.
constexpr MemberUse kMembers[] = {
    {"ActiveWorkbook.Name", MemberKind::Get, "none"},
    {"Workbooks.Add", MemberKind::Call, "none"},
    {"Application.StatusBar", MemberKind::Put, "text"},
    {"Run", MemberKind::Call, "macro name, kind"},
    {"Application.Cells.Item", MemberKind::Put, "row, column, integer or Boolean"},
    {"Application.Cells.Item", MemberKind::Get, "row, column"},
    {"ActiveWorkbook.CustomDocumentProperties", MemberKind::Get, "none"},
    {"ActiveWorkbook.CustomDocumentProperties.Add", MemberKind::Call, "name, FALSE, type 1, 2 or 4, value, FALSE"},
    {"ActiveWorkbook.CustomDocumentProperties.Item", MemberKind::Put, "name, value"},
    {"ActiveWorkbook.CustomDocumentProperties.Item.Value", MemberKind::Get, "name; none"},
    {"ActiveWorkbook.OnSettingsChanged", MemberKind::Call, "none"},
};

// Builds the error text and frees the three strings the failed call left in info, so it may run
// only once per EXCEPINFO. Without a description it names the member and the code in hex:
// E_POINTER on Run gives "Run failed with 0x80004003". Callers zero info beforehand, and
// SysFreeString accepts the nulls that remain.
std::string Describe(const std::string& name, HRESULT hr, EXCEPINFO& info) {
  std::string text;
  if (hr == DISP_E_EXCEPTION) {
    if (info.bstrDescription) text = com::ToUtf8(info.bstrDescription);
    hr = info.scode ? info.scode : hr;
  }
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrHelpFile);
  if (text.empty()) {
    char code[16];
    std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(hr));
    text = name + " failed with 0x" + code;
  }
  return text;
}

// DISP_E_EXCEPTION only says that the member raised something; scode, when filled in, holds the
// actual failure.
HRESULT ExceptionCode(HRESULT hr, const EXCEPINFO& info) {
  return hr == DISP_E_EXCEPTION && info.scode ? info.scode : hr;
}

}  // namespace

std::span<const MemberUse> MemberTable() { return kMembers; }

Automation::Automation(const Automation& other) : object_(other.object_) {
  if (object_) object_->AddRef();
}

// Taking the argument by value and swapping makes self-assignment harmless; the old reference is
// released when other is destroyed.
Automation& Automation::operator=(Automation other) noexcept {
  std::swap(object_, other.object_);
  return *this;
}

Automation::~Automation() {
  if (object_) object_->Release();
}

HRESULT Automation::TryAttach(Automation& application) {
  IDispatch* object = nullptr;
  HRESULT hr = XlAttachApplication(&object);
  // A success without an object counts as a failure, so application is only ever set to a usable
  // handle; otherwise it keeps what it held.
  if (SUCCEEDED(hr) && !object) hr = E_POINTER;
  if (SUCCEEDED(hr)) application = Automation(object);
  return hr;
}

Automation Automation::Attach() {
  Automation application;
  if (const HRESULT hr = TryAttach(application); FAILED(hr)) throw AutomationError(hr, "Operation unavailable");
  return application;
}

com::Variant Automation::Invoke(const std::string& name, WORD flags, const std::vector<com::Variant>& args,
                                const com::Variant* value) const {
  if (!object_) throw AutomationError(E_POINTER, "No host object for " + name);
  std::u16string wide = com::Utf8ToUtf16(name);
  LPOLESTR names[] = {wide.data()};
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = object_->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  if (FAILED(hr)) throw AutomationError(hr, "Unknown name " + name);
  // rgvarg holds the arguments last first; a put's value comes first, named DISPID_PROPERTYPUT.
  std::vector<VARIANT> rgvarg;
  // These are plain VARIANT copies that own nothing, so args and value must outlive the call. For
  // Item(3, 2) = v the array reads v, 2, 3, with the first entry as the one named argument.
  if (value) rgvarg.push_back(*value);
  for (auto it = args.rbegin(); it != args.rend(); ++it) rgvarg.push_back(*it);
  DISPID putId = DISPID_PROPERTYPUT;
  DISPPARAMS params{rgvarg.data(), value ? &putId : nullptr, static_cast<UINT>(rgvarg.size()), value ? 1u : 0u};
  com::Variant result;
  EXCEPINFO info{};
  UINT argErr = 0;
  hr = object_->Invoke(id, IID_NULL, 0, flags, &params, value ? nullptr : &result, &info, &argErr);
  if (FAILED(hr)) {
    HRESULT code = ExceptionCode(hr, info);
    throw AutomationError(code, Describe(name, hr, info));
  }
  return result;
}

com::Variant Automation::GetProperty(const std::string& name, const std::vector<com::Variant>& args) const {
  return Invoke(name, DISPATCH_PROPERTYGET | DISPATCH_METHOD, args, nullptr);
}

Automation Automation::Object(const std::string& name, const std::vector<com::Variant>& args) const {
  com::Variant v = GetProperty(name, args);
  if (v.vt != VT_DISPATCH || !v.pdispVal) throw AutomationError(E_POINTER, name + ": object required");
  IDispatch* object = v.pdispVal;
  // The variant v still owns its reference and drops it on return, so the new handle needs one of
  // its own.
  object->AddRef();
  return Automation(object);
}

void Automation::PutProperty(const std::string& name, const std::vector<com::Variant>& args,
                             const com::Variant& value) const {
  Invoke(name, DISPATCH_PROPERTYPUT, args, &value);
}

com::Variant Automation::Call(const std::string& name, const std::vector<com::Variant>& args) const {
  return Invoke(name, DISPATCH_METHOD, args, nullptr);
}

namespace {

// A host object held in a variant stands for its default value.
com::Variant Value(const com::Variant& v) {
  if (v.vt != VT_DISPATCH) return v;
  if (!v.pdispVal) throw AutomationError(DISP_E_TYPEMISMATCH, "Object variable not set");
  v.pdispVal->AddRef();
  Automation object(v.pdispVal);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  com::Variant result;
  EXCEPINFO info{};
  HRESULT hr = object.Get()->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, &info, nullptr);
  // The two arguments may be evaluated in either order: Describe frees the strings but leaves
  // scode, the only field ExceptionCode reads.
  if (FAILED(hr)) throw AutomationError(ExceptionCode(hr, info), Describe("Value", hr, info));
  return result;
}

com::Variant Changed(const com::Variant& v, VARTYPE vt) {
  com::Variant value = Value(v);
  com::Variant out;
  HRESULT hr = VariantChangeType(out.Put(), &value, 0, vt);
  // An impossible conversion, such as the text "abc" to VT_I4, comes back as a failed HRESULT and
  // is thrown here.
  if (FAILED(hr)) throw AutomationError(hr, "Could not convert variant");
  return out;
}

}  // namespace

std::int32_t ToInt(const com::Variant& value) { return Changed(value, VT_I4).lVal; }
// VARIANT_TRUE is -1, so the test is against VARIANT_FALSE and not for 1.
bool ToBool(const com::Variant& value) { return Changed(value, VT_BOOL).boolVal != VARIANT_FALSE; }
// The converted variant lives until the end of the full expression, so its string is still valid
// while ToUtf8 reads it.
std::string ToText(const com::Variant& value) { return com::ToUtf8(Changed(value, VT_BSTR).bstrVal); }
double ToReal(const com::Variant& value) { return Changed(value, VT_R8).dblVal; }

std::string ActiveWorkbookName(const Automation& excel) {
  return ToText(excel.Object("ActiveWorkbook").GetProperty("Name"));
}

void AddWorkbook(const Automation& excel) { excel.Object("Workbooks").Call("Add"); }

void SetStatusBar(const Automation& excel, const std::string& text) {
  excel.Object("Application").PutProperty("StatusBar", {}, com::Variant::Str(text));
}

void RunMacro(const Automation& excel, const std::string& macro, std::int32_t kind) {
  excel.Call("Run", {com::Variant::Str(macro), com::Variant::I4(kind)});
}

void PutCell(const Automation& excel, std::int32_t row, std::int32_t column, const com::Variant& value) {
  excel.Object("Application").Object("Cells").PutProperty("Item", {com::Variant::I4(row), com::Variant::I4(column)}, value);
}

com::Variant GetCell(const Automation& excel, std::int32_t row, std::int32_t column) {
  return excel.Object("Application").Object("Cells").GetProperty("Item", {com::Variant::I4(row), com::Variant::I4(column)});
}

Automation CustomProperties(const Automation& excel) {
  return excel.Object("ActiveWorkbook").Object("CustomDocumentProperties");
}

void AddProperty(const Automation& properties, const std::string& name, std::int32_t type, const com::Variant& value) {
  properties.Call("Add", {com::Variant::Str(name), com::Variant::Bool(false), com::Variant::I4(type), value,
                                       com::Variant::Bool(false)});
}

void PutProperty(const Automation& properties, const std::string& name, const com::Variant& value) {
  properties.PutProperty("Item", {com::Variant::Str(name)}, value);
}

com::Variant GetPropertyValue(const Automation& properties, const std::string& name) {
  // Item with a name gives the property object, whose content takes a second get; PutProperty
  // above writes through Item directly.
  return properties.Object("Item", {com::Variant::Str(name)}).GetProperty("Value");
}

void SettingsChanged(const Automation& excel) { excel.Object("ActiveWorkbook").Call("OnSettingsChanged"); }

}  // namespace quillon
