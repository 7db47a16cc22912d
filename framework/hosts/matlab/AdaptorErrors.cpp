/*
 * Turns result codes into texts and reports failures to the engine as COM errors. Two fixed tables
 * serve the module's and the system's codes, while the framework's codes are translated by the
 * framework itself. A code without a text gives an empty result, not a failure.
 */
#include "AdaptorErrors.h"

#include <cstring>

#include <oxadaq/OxaException.h>

namespace oxadaqm {
namespace {

struct CodeText {
  HRESULT code;
  const char* text;
};

// The module's string table.
constexpr CodeText kStrings[] = {{102, "Oxadaq"}};

// The messages the system gives for the codes an adaptor meets.
constexpr CodeText kSystemMessages[] = {
    {E_UNEXPECTED, "Catastrophic failure"},
    {E_NOTIMPL, "Not implemented"},
    {E_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
    {E_INVALIDARG, "The parameter is incorrect."},
    {E_NOINTERFACE, "No such interface supported"},
    {E_POINTER, "Invalid pointer"},
    {E_ABORT, "Operation aborted"},
    {E_FAIL, "Unspecified error"},
    {E_ACCESSDENIED, "General access denied error"},
    {DISP_E_EXCEPTION, "Exception occurred."},
    {DISP_E_TYPEMISMATCH, "Type mismatch."},
    {DISP_E_OVERFLOW, "Out of present range."},
    {DISP_E_MEMBERNOTFOUND, "Member not found."},
    {REGDB_E_CLASSNOTREG, "Class not registered"},
    {CLASS_E_NOAGGREGATION, "Class does not support aggregation (or class object is remote)"},
};

}  // namespace

// The module's table is searched first, by the low 16 bits alone: 0x80040066 gives 0x66, which is
// 102, so the result is "Oxadaq" with count 0.
ErrorText GetErrorText(HRESULT code) {
  const auto id = static_cast<HRESULT>(static_cast<std::uint32_t>(code) & 0xFFFFu);
  for (const CodeText& s : kStrings)
    if (s.code == id && *s.text) return {s.text, 0};
  // Here the whole code must match. E_FAIL gives "Unspecified error" with count 17.
  for (const CodeText& m : kSystemMessages)
    if (m.code == code) return {m.text, static_cast<LONG>(std::strlen(m.text))};
  return {};
}

std::string FrameworkErrorText(HRESULT code) {
  using OxaDaq::COxaException;
  // The framework gives its fallback text for every code it does not hold.
  const char* unknown = COxaException::TranslateError(OxaDaq::OXADAQ_ERR_UNKNOWN);
  // The unknown code's own text is the fallback, so it counts as no text.
  if (code == OxaDaq::OXADAQ_ERR_UNKNOWN) return {};
  const char* text = COxaException::TranslateError(static_cast<OxaDaq::_oxaError>(code));
  if (!text || std::strcmp(text, unknown) == 0) return {};
  return text;
}

HRESULT ReportClassError(const CLSID& clsid, std::string_view text) {
  std::string source;
  LPOLESTR progId = nullptr;
  // A null or unregistered class leaves the source empty, and the error is still reported. The
  // string from ProgIDFromCLSID belongs to the caller, hence the CoTaskMemFree.
  if (!(clsid == GUID_NULL) && SUCCEEDED(ProgIDFromCLSID(clsid, &progId)) && progId) {
    source = com::Utf16ToUtf8(progId);
    CoTaskMemFree(progId);
  }
  return com::ReportError(DISP_E_EXCEPTION, text, source);
}

}  // namespace oxadaqm
