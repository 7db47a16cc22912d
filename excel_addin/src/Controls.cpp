#include "Controls.h"

#include <algorithm>
#include <cmath>

namespace quillon {
namespace {

// Index 0 stays empty, so that the labels keep their 1-based numbers.
const std::array<std::string, 261>& ColumnNames() {
  static const std::array<std::string, 261> names = [] {
    std::array<std::string, 261> n{};
    for (int i = 1; i <= 26; ++i) n[i] = std::string{' ', char('A' + i - 1)};
    for (int i = 27; i <= 260; ++i) n[i] = std::string{char('A' + (i - 27) / 26), char('A' + (i - 27) % 26)};
    return n;
  }();
  return names;
}

}  // namespace

void SpinEdit::Set(double v) {
  if (!std::isfinite(v)) return;
  v = std::clamp(std::nearbyint(v), double(min), double(max));
  value = static_cast<std::int32_t>(v);
}

void RadioGroup::Set(std::int32_t i) { index = std::clamp(i, -1, count - 1); }

const std::string& ColumnName(std::int32_t index) {
  static const std::string none;
  return index >= 1 && index <= 260 ? ColumnNames()[std::size_t(index)] : none;
}

std::int32_t ColumnOfName(const std::string& text) {
  const auto& names = ColumnNames();
  for (std::int32_t i = 1; i <= 256; ++i)
    if (names[std::size_t(i)] == text) return i;
  return 0;
}

}  // namespace quillon
