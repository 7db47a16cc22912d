// How the layer matches a caller's name against a description's: without regard to ASCII case.
#pragma once

#include <cstddef>
#include <string_view>

#include "com/types.h"

namespace com {

inline char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

inline bool NameEquals(const char* declared, LPCOLESTR asked) {
  if (declared == nullptr || asked == nullptr) return false;
  std::size_t i = 0;
  for (; declared[i] && asked[i]; ++i)
    if (FoldAscii(static_cast<unsigned char>(declared[i])) != FoldAscii(asked[i])) return false;
  return declared[i] == 0 && asked[i] == 0;
}

inline bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(static_cast<unsigned char>(a[i])) != FoldAscii(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace com
