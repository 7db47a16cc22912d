/*
 * Keeps a board's digital outputs, simulated pins and latches as plain registers and works out the
 * input afresh on each read. write_output, set_loopback and set_stimulus take input_word() before
 * they change anything and hand it to detect, which compares it with the word after the change.
 * Banked boards resolve a bank in bank_live, and both the one-shot snapshot and the external latch
 * copy their values from it. Scripted words are consumed in read_input alone, so edge detection
 * does not see them.
 */
#include "digital.h"

namespace cv::lvrt {
namespace {

// Shifting a 32-bit value by 32 is undefined in C++, so full width is handled apart; 8 bits give
// 0xFF and 0 bits give 0.
std::uint32_t mask_of(std::uint32_t bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1; }

}  // namespace

DigitalUnit::DigitalUnit(const ModelTraits& traits)
    : banked_(traits.board_class == CvClassDigitalIo),
      input_mask_(mask_of(traits.di.bits)),
      output_mask_(mask_of(traits.dout.bits)) {}

std::uint32_t DigitalUnit::input_word() const {
  if (banked_) return bank_live(0);
  return (loopback_ ? output_ : stimulus_) & input_mask_;
}

void DigitalUnit::script_input(std::vector<std::uint32_t> words) { script_.assign(words.begin(), words.end()); }

std::uint32_t DigitalUnit::read_input() {
  if (script_.empty()) return input_word();
  const std::uint32_t word = script_.front() & (banked_ ? 0xFFFFu : input_mask_);
  script_.pop_front();
  return word;
}

void DigitalUnit::detect(std::uint32_t before) {
  const std::uint32_t after = input_word();
  const std::uint32_t rising = ~before & after, falling = before & ~after;
  for (unsigned line = 0; line < 16; ++line) {
    const bool r = (rising >> line & 1) != 0 && (input_config >> (2 * line) & 1) != 0;
    const bool f = (falling >> line & 1) != 0 && (input_config >> (2 * line + 1) & 1) != 0;
    if (r || f) {
      latched_ = after;
      return;
    }
  }
}

void DigitalUnit::write_output(std::uint32_t value) {
  const std::uint32_t before = input_word();
  output_ = value & output_mask_;
  detect(before);
}

void DigitalUnit::set_loopback(bool on) {
  const std::uint32_t before = input_word();
  loopback_ = on;
  detect(before);
}

void DigitalUnit::set_stimulus(int port, std::uint32_t value) {
  const std::uint32_t before = input_word();
  if (banked_) {
    bank_stimulus_[static_cast<std::size_t>(port & 7)] = static_cast<std::uint16_t>(value);
  } else {
    stimulus_ = value;
  }
  detect(before);
}

std::uint16_t DigitalUnit::bank_live(int bank) const {
  const std::size_t b = static_cast<std::size_t>(bank & 7);
  if ((output_banks_ >> b & 1) != 0) return bank_out_[b];
  const std::size_t partner = b ^ 4;
  // Loopback reaches an input bank only while its partner drives: bank 1 reads bank 5 if 5 is an
  // output, otherwise its own stimulus.
  if (loopback_ && (output_banks_ >> partner & 1) != 0) return bank_out_[partner];
  return bank_stimulus_[b];
}

void DigitalUnit::write_bank(int bank, std::uint16_t value) { bank_out_[static_cast<std::size_t>(bank & 7)] = value; }

void DigitalUnit::set_directions(int half, unsigned nibble) {
  for (int i = 0; i < 4; ++i) {
    const unsigned bit = 1u << (half + i);
    // The nibble is inverted on storage, since output_banks_ marks outputs: half 4 with nibble 0x3
    // makes banks 4 and 5 inputs and sets bits 6 and 7.
    output_banks_ = static_cast<std::uint8_t>((nibble >> i & 1) != 0 ? output_banks_ & ~bit : output_banks_ | bit);
  }
}

void DigitalUnit::set_prop(int half, unsigned nibble) {
  for (int i = 0; i < 4; ++i) {
    const unsigned bit = 1u << (half + i);
    prop_banks_ = static_cast<std::uint8_t>((nibble >> i & 1) != 0 ? prop_banks_ & ~bit : prop_banks_ | bit);
  }
}

// Copies four banks at one moment, so that separate read_bank calls return values that belong
// together. Each pending bit is spent by the first read of its bank; latching again overwrites
// unread values.
void DigitalUnit::latch_half(int half) {
  for (int b = half; b < half + 4; ++b) {
    snapshot_[static_cast<std::size_t>(b)] = bank_live(b);
    snapshot_pending_ = static_cast<std::uint8_t>(snapshot_pending_ | 1u << b);
  }
}

std::uint16_t DigitalUnit::read_bank(int bank) {
  const int b = bank & 7;
  if ((snapshot_pending_ >> b & 1) != 0) {
    snapshot_pending_ = static_cast<std::uint8_t>(snapshot_pending_ & ~(1u << b));
    return snapshot_[static_cast<std::size_t>(b)];
  }
  return bank_live(b);
}

void DigitalUnit::set_external_latch(int half, bool on) {
  const unsigned bit = half == 0 ? 1u : 2u;
  ext_halves_ = static_cast<std::uint8_t>(on ? ext_halves_ | bit : ext_halves_ & ~bit);
}

void DigitalUnit::strobe_external_latch() {
  for (int half : {0, 4}) {
    if ((ext_halves_ & (half == 0 ? 1u : 2u)) == 0) continue;
    for (int b = half; b < half + 4; ++b) ext_latched_[static_cast<std::size_t>(b)] = bank_live(b);
  }
}

// The first two banks of the half: low word the first.
std::uint32_t DigitalUnit::external_latched(int half) const {
  const std::size_t b = half == 0 ? 0 : 4;
  return ext_latched_[b] | static_cast<std::uint32_t>(ext_latched_[b + 1]) << 16;
}

}  // namespace cv::lvrt
