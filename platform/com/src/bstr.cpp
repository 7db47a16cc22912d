/*
 * Allocates, measures and frees length-prefixed UTF-16 strings, and converts between UTF-8 and
 * UTF-16. The allocating functions all end in AllocBytes, which fixes the layout of the block;
 * SysFreeString and SysStringByteLen rely on that layout when they step back from the text
 * pointer. The converters don't fail on malformed input but put U+FFFD in its place. Nothing is
 * shared between calls, and a null string is treated as an empty one when measured or freed.
 */
#include "com/bstr.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// The length prefix sits in the 4 bytes before the text; the block starts 8 bytes before it
// so that the text keeps the allocator's alignment.
constexpr std::size_t kHeader = 8;
// Leaves room for the header and the final NUL within 32 bits, so the byte count fits its prefix
// and the block size can't wrap even where size_t has 32 bits.
constexpr std::size_t kMaxBytes = std::numeric_limits<std::uint32_t>::max() - kHeader - 2;

// Three characters are 6 bytes and need a block of 16: the length 6 at offset 4, the text at 8 and
// the NUL at 14. Null data gives zeroed text of the asked length. The result points inside the
// block, so only SysFreeString may free it.
BSTR AllocBytes(const void* data, std::size_t bytes) {
  if (bytes > kMaxBytes) return nullptr;
  auto* block = static_cast<char*>(CoTaskMemAlloc(kHeader + bytes + sizeof(OLECHAR)));
  if (!block) return nullptr;
  const auto length = static_cast<std::uint32_t>(bytes);
  std::memcpy(block + kHeader - 4, &length, 4);
  char* text = block + kHeader;
  if (data) std::memcpy(text, data, bytes);
  else std::memset(text, 0, bytes);
  // A NUL after the text, also after an odd byte count.
  text[bytes] = 0;
  text[bytes + 1] = 0;
  return reinterpret_cast<BSTR>(text);
}

// Writes one code point as one to four bytes: U+20AC becomes E2 82 AC. The caller must pass no
// surrogate and nothing above 0x10FFFF; Utf16ToUtf8 sees to both.
void Append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

extern "C" {

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  return AllocBytes(text, std::char_traits<char16_t>::length(text) * sizeof(OLECHAR));
}

// The length is taken as given, so the text may contain NULs and needs no terminator.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  return AllocBytes(text, static_cast<std::size_t>(length) * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(const char* bytes, UINT length) { return AllocBytes(bytes, length); }

// The copy is made before the old string is freed, so text may point into the old string, and a
// failed allocation leaves the target as it was. Null text frees the old string, stores null and
// succeeds.
INT SysReAllocString(BSTR* target, const OLECHAR* text) {
  if (!target) return FALSE;
  BSTR fresh = SysAllocString(text);
  if (text && !fresh) return FALSE;
  SysFreeString(*target);
  *target = fresh;
  return TRUE;
}

void SysFreeString(BSTR text) {
  if (text) CoTaskMemFree(reinterpret_cast<char*>(text) - kHeader);
}

UINT SysStringByteLen(BSTR text) {
  if (!text) return 0;
  std::uint32_t length;
  std::memcpy(&length, reinterpret_cast<char*>(text) - 4, 4);
  return length;
}

// An odd byte count rounds down: 5 bytes count as 2 characters.
UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

}  // extern "C"

namespace com {

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    char32_t c = kReplacement;
    std::size_t extra = 0;
    // The smallest code point that needs this many bytes. It rejects overlong forms: C0 80 decodes
    // to 0, which is below 0x80, and becomes U+FFFD.
    char32_t min = 0;
    if (b < 0x80) { c = b; }
    else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; extra = 1; min = 0x80; }
    else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; extra = 2; min = 0x800; }
    else if ((b & 0xF8) == 0xF0) { c = b & 0x07; extra = 3; min = 0x10000; }
    else { extra = 0; c = kReplacement; }
    ++i;
    bool ok = true;
    // On a bad or missing continuation byte, i stays on that byte and it is decoded afresh. E2 41
    // therefore gives U+FFFD followed by "A", and the letter isn't lost.
    for (std::size_t k = 0; k < extra; ++k, ++i) {
      if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      c = c << 6 | (static_cast<unsigned char>(text[i]) & 0x3F);
    }
    if (!ok || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
    // Beyond 16 bits the code point is split into a surrogate pair: U+1F600 less 0x10000 is
    // 0xF600, which gives D83D DE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // Only a high surrogate directly followed by a low one is joined. A surrogate left alone, also
    // at the end of the text, is replaced in the next branch.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    Append(out, c);
  }
  return out;
}

std::string ToUtf8(BSTR text) { return Utf16ToUtf8(View(text)); }

BSTR AllocBstr(std::u16string_view text) {
  // Checked before the length is narrowed to UINT, where a larger size would wrap to a short
  // string.
  if (text.size() > kMaxBytes / sizeof(OLECHAR)) return nullptr;
  return SysAllocStringLen(text.empty() ? u"" : text.data(), static_cast<UINT>(text.size()));
}

// The converted temporary lives until the whole expression is done, so the view into it holds
// while the text is copied.
BSTR AllocBstr(std::string_view utf8) { return AllocBstr(std::u16string_view(Utf8ToUtf16(utf8))); }

}  // namespace com
