/*
 * Supplies the arithmetic and list texts behind the setup dialog, with no window involved. The
 * setters bring a value into range before storing it, the list builders turn board gains and
 * channel counts into the strings offered, and the lookups turn a chosen text back into a number.
 * The column functions share one label table.
 */
#include "Controls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quillon {
namespace {

// Index 0 stays empty, so that the labels keep their 1-based numbers.
const std::array<std::string, 261>& ColumnNames() {
  // Built on the first call and kept. From 27 on, the quotient picks the first letter and the
  // remainder the second: 53 gives 26 / 26 = 1 and 0, so "BA".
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
  // NaN and infinities leave the old value, since NaN would pass through the clamp into the
  // integer cast.
  if (!std::isfinite(v)) return;
  v = std::clamp(std::nearbyint(v), double(min), double(max));
  value = static_cast<std::int32_t>(v);
}

void RadioGroup::Set(std::int32_t i) { index = std::clamp(i, -1, count - 1); }

const std::string& ColumnName(std::int32_t index) {
  static const std::string none;
  return index >= 1 && index <= 260 ? ColumnNames()[std::size_t(index)] : none;
}

// The match is exact, leading space included: " A" gives 1, "A" gives 0.
std::int32_t ColumnOfName(const std::string& text) {
  const auto& names = ColumnNames();
  for (std::int32_t i = 1; i <= 256; ++i)
    if (names[std::size_t(i)] == text) return i;
  return 0;
}

std::vector<std::string> RangePickList(const float* gains, std::size_t count, std::int32_t rangeItem, bool bipolar) {
  std::vector<std::string> list;
  const double base = rangeItem == 1 ? 10 : 5;
  for (std::size_t i = 0; i < count; ++i) {
    char number[32];
    // A gain of 0 would divide by zero: such an entry reads as the base.
    const double g = gains[i] > 0 ? double(gains[i]) : 1.0;
    std::snprintf(number, sizeof number, "%.3G", base / g);
    list.push_back(bipolar ? "\u00B1 " + std::string(number) + " V" : " 0-" + std::string(number) + " V");
  }
  return list;
}

// The order matches RangePickList's rangeItem: 0 for 5 V, 1 for 10 V.
std::array<std::string, 2> RangeCaptions(bool bipolar) {
  if (bipolar) return {"\u00B1  5  V", "\u00B1 10 V"};
  return {" 0-5 V", " 0-10 V"};
}

std::vector<std::string> ChannelPickList(std::uint32_t count) {
  std::vector<std::string> list;
  for (std::uint32_t i = 0; i < count; ++i) list.push_back(std::to_string(i));
  return list;
}

const std::vector<std::string>& TypePickList() {
  static const std::vector<std::string> types{"Volt", "Raw", "J-\u00B0F", "K-\u00B0F", "J-\u00B0C", "K-\u00B0C", "FFT", "FFT (Wnd)"};
  return types;
}

// Division rounds down: 200000 over 3 channels gives 66666. A channel count below 1 counts as 1.
std::int32_t RateLimit(std::uint32_t boardRate, std::int32_t channels) {
  return std::max<std::int32_t>(1, std::int32_t(boardRate / std::uint32_t(std::max(channels, 1))));
}

double PointsTopQuirk(double v) { return v == 11 || v == 101 || v == 1001 ? v - 1 : v; }

CheckState ClickedState(CheckState s) { return s == CheckState::Checked ? CheckState::Unchecked : CheckState::Checked; }

std::int32_t PickIndex(const std::vector<std::string>& list, const std::string& text) {
  const auto it = std::find(list.begin(), list.end(), text);
  return it == list.end() ? -1 : std::int32_t(it - list.begin());
}

}  // namespace quillon
