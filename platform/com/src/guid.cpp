/*
 * Converts GUIDs between their binary form and text, and orders them for sorted containers.
 * ParseGuid and FormatGuid do the work on narrow strings; the extern "C" functions wrap them with
 * UTF-16 conversion, buffer checks and HRESULTs. Parsing walks one cursor through the text, which
 * ReadHex and Expect move forward, and gives up at the first mismatch.
 */
#include <cstdio>
#include <cstring>

#include "com/api.h"
#include "com/bstr.h"

namespace com {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads exactly the given number of digits, highest first: "1F" gives 1, then 1 << 4 | 15 = 31. On
// failure the cursor stays at the offending character and out holds a partial value.
bool ReadHex(std::string_view text, std::size_t& at, int digits, std::uint64_t& out) {
  out = 0;
  for (int i = 0; i < digits; ++i, ++at) {
    if (at >= text.size()) return false;
    const int v = HexValue(text[at]);
    if (v < 0) return false;
    out = out << 4 | static_cast<std::uint64_t>(v);
  }
  return true;
}

bool Expect(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

}  // namespace

std::optional<GUID> ParseGuid(std::string_view text) {
  const bool braced = !text.empty() && text.front() == '{';
  if (braced) {
    // A lone "{" fails here, as its last character is not "}", so substr below has at least two
    // characters to strip.
    if (text.back() != '}') return std::nullopt;
    text = text.substr(1, text.size() - 2);
  }
  // 32 digits and 4 dashes. With the length fixed, a parse that reaches the end has used all the
  // text, so no check for trailing characters is needed.
  if (text.size() != 36) return std::nullopt;
  GUID g{};
  std::size_t at = 0;
  std::uint64_t v = 0;
  if (!ReadHex(text, at, 8, v) || !Expect(text, at, '-')) return std::nullopt;
  g.Data1 = static_cast<std::uint32_t>(v);
  if (!ReadHex(text, at, 4, v) || !Expect(text, at, '-')) return std::nullopt;
  g.Data2 = static_cast<std::uint16_t>(v);
  if (!ReadHex(text, at, 4, v) || !Expect(text, at, '-')) return std::nullopt;
  g.Data3 = static_cast<std::uint16_t>(v);
  for (int i = 0; i < 8; ++i) {
    // The fourth dash falls between Data4[1] and Data4[2].
    if (i == 2 && !Expect(text, at, '-')) return std::nullopt;
    if (!ReadHex(text, at, 2, v)) return std::nullopt;
    g.Data4[i] = static_cast<std::uint8_t>(v);
  }
  return g;
}

std::string FormatGuid(const GUID& g) {
  // 38 characters and the terminator; StringFromCLSID allocates the same 39.
  char buf[39];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1,
                g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

// Orders by bytes in memory, which on a little-endian machine is not the order of the printed
// text.
bool GuidLess::operator()(const GUID& a, const GUID& b) const {
  return std::memcmp(&a, &b, sizeof(GUID)) < 0;
}

}  // namespace com

extern "C" {

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* out) {
  if (!out) return E_INVALIDARG;
  // Null text is the null GUID and a success, not an error.
  if (!text) {
    *out = GUID_NULL;
    return S_OK;
  }
  std::u16string_view view(text);
  // ParseGuid also takes text without braces, so the brace is demanded here. A rejected string
  // leaves *out untouched.
  if (view.empty() || view.front() != u'{') return CO_E_CLASSSTRING;
  const auto g = com::ParseGuid(com::Utf16ToUtf8(view));
  if (!g) return CO_E_CLASSSTRING;
  *out = *g;
  return S_OK;
}

HRESULT IIDFromString(LPCOLESTR text, IID* out) {
  const HRESULT hr = CLSIDFromString(text, out);
  return hr == CO_E_CLASSSTRING ? E_INVALIDARG : hr;
}

// Returns the length with the terminator, 39, or 0 with nothing written when the buffer is missing
// or too small.
INT StringFromGUID2(REFGUID guid, LPOLESTR out, INT cchMax) {
  const std::string text = com::FormatGuid(guid);
  if (!out || cchMax < static_cast<INT>(text.size() + 1)) return 0;
  for (std::size_t i = 0; i < text.size(); ++i) out[i] = static_cast<OLECHAR>(text[i]);
  out[text.size()] = 0;
  return static_cast<INT>(text.size() + 1);
}

// The caller frees the string with CoTaskMemFree.
HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* out) {
  if (!out) return E_INVALIDARG;
  *out = static_cast<LPOLESTR>(CoTaskMemAlloc(39 * sizeof(OLECHAR)));
  if (!*out) return E_OUTOFMEMORY;
  StringFromGUID2(clsid, *out, 39);
  return S_OK;
}

}  // extern "C"
