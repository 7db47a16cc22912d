/*
 * Turns a raw 16-bit word into volts and then into text. CodingOf picks mask, sign bit and byte
 * order; the SampleDecoder constructor derives scale and offset from them, and Volts applies them
 * all to a word. TextTable sends a word through Volts and ValueText on first use and keeps the
 * text in a slot, or in a map when it is too long.
 */
#include "SampleDecoder.h"

#include <algorithm>

#include "vcl/Format.h"

namespace rawlist {

Coding CodingOf(int generation, int resolution) {
  switch (generation) {
    case 0:
      return resolution == 0 ? Coding{4095, 2048, false} : Coding{0xFFFF, 0x8000, false};
    case 1: {
      static constexpr std::uint16_t kMasks[] = {65520, 65532, 65535};
      return Coding{kMasks[resolution >= 0 && resolution <= 2 ? resolution : 0], 0x8000, false};
    }
    case 2:
      return Coding{4095, 0, false};
    default:
      // Files of LabVIEW diagrams: unsigned codes, high byte first.
      return Coding{0xFFFF, 0, true};
  }
}

SampleDecoder::SampleDecoder(int generation, int resolution, int range) : coding_(CodingOf(generation, resolution)) {
  // Dividing by the mask, not by mask + 1, puts the largest code on the range's upper end: 4095 *
  // 20 / 4095 - 10 = 10 V.
  const double m = coding_.mask;
  switch (range) {
    case 1: voltsPerCode_ = 10 / m; break;
    case 2: voltsPerCode_ = 10 / m; offset_ = -5; break;
    case 3: voltsPerCode_ = 20 / m; offset_ = -10; break;
    default: voltsPerCode_ = 5 / m; break;
  }
}

float SampleDecoder::Volts(std::uint16_t w, int gain) const {
  if (coding_.swapBytes) w = static_cast<std::uint16_t>((w >> 8) | (w << 8));
  const unsigned code = (w & coding_.mask) ^ coding_.sign;
  return static_cast<float>((code * voltsPerCode_ + offset_) / (gain == 0 ? 1 : gain));
}

std::string ValueText(std::string_view mask, float value) {
  if (!mask.empty()) {
    if (auto text = vcl::TryFormatFloat(mask, value)) return *text;
  }
  return vcl::FormatFloat("0.000000", value);
}

// The decoder is held by reference, so it must outlive the table.
TextTable::TextTable(const SampleDecoder& decoder, std::string mask, int gain)
    : decoder_(decoder), mask_(std::move(mask)), gain_(gain), texts_(65536), made_(65536, 0) {}

void TextTable::Make(std::uint16_t w) {
  const std::string text = ValueText(mask_, decoder_.Volts(w, gain_));
  CodeText& slot = texts_[w];
  if (text.size() <= CodeText::kSlot) {
    std::copy(text.begin(), text.end(), slot.chars.begin());
    slot.size = static_cast<std::uint8_t>(text.size());
  } else {
    slot.size = CodeText::kLong;
    longTexts_[w] = text;
  }
  made_[w] = 1;
}

}  // namespace rawlist
