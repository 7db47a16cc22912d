// Raw 16-bit codes of a stream file into volts and into their texts, by board generation,
// resolution and input range.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace rawlist {

struct Coding {
  std::uint16_t mask = 0xFFFF;
  std::uint16_t sign = 0x8000;
  bool swapBytes = false;
};

[[nodiscard]] Coding CodingOf(int generation, int resolution);

class SampleDecoder {
 public:
  SampleDecoder(int generation, int resolution, int range);

  // The volts of word `w` (as the file's two bytes give it, little-endian) at gain `gain`
  // (0 counts as 1), rounded to single precision.
  [[nodiscard]] float Volts(std::uint16_t w, int gain) const;

 private:
  Coding coding_;
  double voltsPerCode_ = 0;
  double offset_ = 0;
};

// The format text of a value: FormatFloat with the mask; an empty mask, or one the formatter
// rejects, is "0.000000".
[[nodiscard]] std::string ValueText(std::string_view mask, float value);

// A value's text, kept in a slot of fixed size so that the converter's inner loop copies it
// whole without a call; 32 bytes, so that the texts of a stream's codes stay in the cache.
struct CodeText {
  static constexpr std::size_t kSlot = 31;
  static constexpr std::uint8_t kLong = 0xFF;  // the text is longer than a slot: see LongText
  std::array<char, kSlot> chars{};
  std::uint8_t size = 0;
};
static_assert(sizeof(CodeText) == 32);

// The texts of every word at one gain, made once each when first asked for: a stream file
// holds at most 65,536 distinct codes, so large files format each code once.
class TextTable {
 public:
  TextTable(const SampleDecoder& decoder, std::string mask, int gain);
  const CodeText& Text(std::uint16_t w) {
    if (made_[w] == 0) Make(w);
    return texts_[w];
  }
  // The text of a slot marked long.
  [[nodiscard]] const std::string& LongText(std::uint16_t w) const { return longTexts_.at(w); }
  [[nodiscard]] std::string_view View(std::uint16_t w) {
    const CodeText& t = Text(w);
    return t.size == CodeText::kLong ? std::string_view(LongText(w)) : std::string_view(t.chars.data(), t.size);
  }

 private:
  void Make(std::uint16_t w);

  const SampleDecoder& decoder_;
  std::string mask_;
  int gain_;
  std::vector<CodeText> texts_;
  std::vector<std::uint8_t> made_;
  std::unordered_map<std::uint16_t, std::string> longTexts_;
};

}  // namespace rawlist
