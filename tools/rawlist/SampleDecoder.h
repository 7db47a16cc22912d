// Raw 16-bit codes of a stream file into volts and into their texts, by board generation,
// resolution and input range.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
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

// The texts of every word at one gain, made once each when first asked for: a stream file
// holds at most 65,536 distinct codes, so large files format each code once.
class TextTable {
 public:
  TextTable(const SampleDecoder& decoder, std::string mask, int gain);
  const std::string& Text(std::uint16_t w) {
    if (made_[w] == 0) Make(w);
    return texts_[w];
  }

 private:
  const SampleDecoder& decoder_;
  std::string mask_;
  int gain_;
  void Make(std::uint16_t w);

  std::vector<std::string> texts_;
  std::vector<std::uint8_t> made_;
};

}  // namespace rawlist
