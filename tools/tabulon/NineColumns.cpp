#include "NineColumns.h"

#include <array>
#include <cctype>
#include <charconv>
#include <string>

namespace tabulon {
namespace {

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The nine integers of `line`, or false.
bool ParseLine(const std::string& line, std::array<std::int32_t, kColumns>& numbers) {
  std::size_t at = 0, found = 0;
  const char* text = line.data();
  for (;;) {
    while (at < line.size() && IsBlank(text[at])) ++at;
    if (at == line.size()) break;
    if (found == kColumns) return false;
    std::size_t begin = at;
    if (text[at] == '+') ++begin;
    const auto [end, error] = std::from_chars(text + begin, text + line.size(), numbers[found]);
    if (error != std::errc{} || (end != text + line.size() && !IsBlank(*end))) return false;
    at = static_cast<std::size_t>(end - text);
    ++found;
  }
  return found == kColumns;
}

bool ReadLine(std::FILE* in, std::string& line) {
  line.clear();
  int c;
  while ((c = std::fgetc(in)) != EOF && c != '\n') line += static_cast<char>(c);
  return c != EOF || !line.empty();
}

}  // namespace

std::vector<std::int32_t> ReadNineColumns(std::FILE* in, std::size_t maxLines) {
  std::vector<std::int32_t> numbers;
  std::string line;
  std::array<std::int32_t, kColumns> row{};
  std::size_t lines = 0;
  while (lines < maxLines && ReadLine(in, line)) {
    bool blank = true;
    for (char c : line) blank = blank && IsBlank(c);
    if (blank) continue;
    if (!ParseLine(line, row)) break;
    numbers.insert(numbers.end(), row.begin(), row.end());
    ++lines;
  }
  return numbers;
}

}  // namespace tabulon
