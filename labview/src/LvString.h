// LabVIEW's length-prefixed strings: a count byte, then that many bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace cvlv {

inline constexpr std::size_t kPStrMaxChars = 255;

// Exactly the counted bytes; empty for a null pointer.
inline std::string_view ReadPStr(const std::uint8_t* text) {
  if (text == nullptr) return {};
  return {reinterpret_cast<const char*>(text + 1), text[0]};
}

// At most 255 characters after the count byte, then the count.
inline void WritePStr(std::uint8_t* out, std::string_view text) {
  if (out == nullptr) return;
  const std::size_t n = text.size() < kPStrMaxChars ? text.size() : kPStrMaxChars;
  if (n != 0) std::memcpy(out + 1, text.data(), n);
  out[0] = static_cast<std::uint8_t>(n);
}

}  // namespace cvlv
