// Bounded scanning of the model table's texts: separated tokens and decimal numbers. Nothing here
// reads past the view it is given, whatever the text holds.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace cv::text {

// A table text as a view of at most `limit` characters (a null text is empty).
[[nodiscard]] inline std::string_view bounded(const char* s, std::size_t limit) noexcept {
  return s == nullptr ? std::string_view{} : std::string_view(s, ::strnlen(s, limit));
}

// The next token of `rest` between separators; runs of separators count as one, as a tokenizer
// of C strings treats them. Empty when nothing is left.
[[nodiscard]] constexpr std::string_view next_token(std::string_view& rest, char sep) noexcept {
  std::size_t begin = 0;
  while (begin < rest.size() && rest[begin] == sep) ++begin;
  std::size_t end = begin;
  while (end < rest.size() && rest[end] != sep) ++end;
  std::string_view token = rest.substr(begin, end - begin);
  rest.remove_prefix(end);
  return token;
}

// The leading decimal digits of `s` as a number (0 without digits), saturated at 2^31 - 1.
[[nodiscard]] constexpr std::int32_t leading_decimal(std::string_view s) noexcept {
  std::int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    v = v * 10 + (c - '0');
    if (v > INT32_MAX) return INT32_MAX;
  }
  return static_cast<std::int32_t>(v);
}

}  // namespace cv::text
