// Stream files written and text files read back by the converters' tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_program.h"

namespace tools::test {

// 16-bit words, little-endian, then `extraBytes` bytes of 0x11 (a torn last word).
inline void WriteWords(const std::filesystem::path& path, const std::vector<std::uint16_t>& words,
                       std::size_t extraBytes = 0) {
  std::ofstream out(path, std::ios::binary);
  for (std::uint16_t w : words) {
    out.put(static_cast<char>(w & 0xFF));
    out.put(static_cast<char>(w >> 8));
  }
  for (std::size_t i = 0; i < extraBytes; ++i) out.put('\x11');
}

// The lines of a text whose every line ends in CR LF (checked).
inline std::vector<std::string> CrLfLines(const std::filesystem::path& path) {
  const std::string text = ReadText(path);
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(text.substr(at, end - at));
  EXPECT_EQ(at, text.size()) << "every line ends in CR LF";
  return lines;
}

}  // namespace tools::test
