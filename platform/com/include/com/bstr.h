// Owning BSTR and the conversions between BSTR (UTF-16) and UTF-8 text.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "com/api.h"

namespace com {

// Invalid input (a lone surrogate, a bad UTF-8 sequence) becomes U+FFFD; nothing is dropped.
[[nodiscard]] COM_API std::u16string Utf8ToUtf16(std::string_view text);
[[nodiscard]] COM_API std::string Utf16ToUtf8(std::u16string_view text);
// The text of a BSTR as UTF-8; a null BSTR is the empty text, as in COM.
[[nodiscard]] COM_API std::string ToUtf8(BSTR text);
// A new BSTR (null only when memory runs out).
[[nodiscard]] COM_API BSTR AllocBstr(std::string_view utf8);
[[nodiscard]] COM_API BSTR AllocBstr(std::u16string_view text);
// The length-aware view of a BSTR (it may hold NULs).
[[nodiscard]] inline std::u16string_view View(BSTR text) {
  return text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view();
}

class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::string_view utf8) : s_(AllocBstr(utf8)) {}
  explicit Bstr(std::u16string_view text) : s_(AllocBstr(text)) {}
  explicit Bstr(const char16_t* text) : s_(SysAllocString(text)) {}
  Bstr(const Bstr& other) : s_(other.s_ ? AllocBstr(com::View(other.s_)) : nullptr) {}
  Bstr(Bstr&& other) noexcept : s_(std::exchange(other.s_, nullptr)) {}
  Bstr& operator=(Bstr other) noexcept {
    std::swap(s_, other.s_);
    return *this;
  }
  ~Bstr() { SysFreeString(s_); }

  static Bstr Attach(BSTR s) {
    Bstr out;
    out.s_ = s;
    return out;
  }
  [[nodiscard]] BSTR Detach() { return std::exchange(s_, nullptr); }
  BSTR* Put() {
    SysFreeString(std::exchange(s_, nullptr));
    return &s_;
  }
  BSTR Get() const { return s_; }
  UINT Length() const { return SysStringLen(s_); }
  std::u16string_view View() const { return com::View(s_); }
  std::string Utf8() const { return ToUtf8(s_); }

 private:
  BSTR s_ = nullptr;
};

}  // namespace com
