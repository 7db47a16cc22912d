#include "cv_description.h"

#include <charconv>
#include <cstring>
#include <string_view>

#include "cv_model_table.h"
#include "cv_text.h"

namespace cv {
namespace {

// The serial number text starts at EEPROM byte 2.
constexpr std::size_t kSerialByte = 2;

// No table text comes near this; it only bounds the scans.
constexpr std::size_t kListScanLimit = 255;

// Analog output of boards with analog input: two 12-bit converters. 204 codes per volt (not
// 204.8) is the factor callers have always converted with.
constexpr float kMfCodesPerVolt = 204.0f;
constexpr std::uint16_t kMfOutputMask = 0x0FFF;
// Analog-output boards: 16-bit converters, 3276 codes per volt likewise.
constexpr float kAoCodesPerVolt = 3276.0f;
constexpr std::uint16_t kAoOutputMask = 0xFFFF;

// Subsystem selectors of the capability parser.
constexpr std::uint32_t kCapsAI = 1, kCapsAO = 2, kCapsDI = 3, kCapsDO = 4, kCapsCT = 5;

// EEPROM bytes in little-endian order of the words read; bytes beyond them read as 0.
struct Eeprom {
  const std::uint16_t* words;
  std::size_t count;

  [[nodiscard]] std::uint8_t byte(std::size_t i) const {
    if (i / 2 >= count) return 0;
    const std::uint16_t w = words[i / 2];
    return static_cast<std::uint8_t>(i % 2 == 0 ? w & 0xFF : w >> 8);
  }
};

template <std::size_t N>
void copy_text(char (&dst)[N], const char* src) {
  const std::string_view s = text::bounded(src, N - 1);
  std::memcpy(dst, s.data(), s.size());
  dst[s.size()] = '\0';
}

// Up to its terminator, cut to the field; the bytes past the words read end it.
void copy_serial(char (&dst)[CvSerialChars], const Eeprom& e) {
  std::size_t n = 0;
  for (; n < CvSerialChars - 1; ++n) {
    const char c = static_cast<char>(e.byte(kSerialByte + n));
    if (c == '\0') break;
    dst[n] = c;
  }
  dst[n] = '\0';
}

void set_counts(CvSubsystemInfo& b, std::uint32_t class_id, std::uint32_t subsystem) {
  b.channels = static_cast<std::uint32_t>(parse_caps(class_id, subsystem, kCapsCount));
  b.bits = static_cast<std::uint32_t>(parse_caps(class_id, subsystem, kCapsBits));
}

// Each number of the list is a gain; placeholder words ("No", "x") are not numbers.
void fill_gains(CvSubsystemInfo& b, const char* list) {
  std::string_view rest = text::bounded(list, kListScanLimit);
  for (std::string_view t = text::next_token(rest, ' '); !t.empty() && b.gain_count < CvMaxGains;
       t = text::next_token(rest, ' ')) {
    float g = 0;
    if (std::from_chars(t.data(), t.data() + t.size(), g).ec == std::errc{}) {
      b.gains[b.gain_count++] = g;
    }
  }
}

// One range per token: a U (unipolar) or B (bipolar) followed by the maximum in volts. A token
// without either letter ("0") is a bipolar range of 0 V. The list holds the single-ended ranges
// and then the differential ones with the same values, so the count is half the tokens.
void fill_ranges(CvSubsystemInfo& b, const char* list) {
  const float steps = static_cast<float>((b.data_mask | 0xFu) + 1u);
  std::string_view rest = text::bounded(list, kListScanLimit);
  std::uint32_t n = 0;
  for (std::string_view t = text::next_token(rest, ' '); !t.empty() && n < CvMaxRanges;
       t = text::next_token(rest, ' '), ++n) {
    const std::size_t at = t.find_first_of("UB");
    const bool unipolar = at != std::string_view::npos && t[at] == 'U';
    const std::string_view digits = at == std::string_view::npos ? std::string_view{}
                                                                 : t.substr(at + 1);
    const float max = static_cast<std::uint16_t>(text::leading_decimal(digits));
    const float min = unipolar ? 0.0f : -max;
    b.range_min[n] = min;
    b.range_max[n] = max;
    b.lsb[n] = (unipolar ? 1.0f : 2.0f) * max / steps;
    b.offset[n] = -min;
  }
  b.range_count = n / 2;
}

void fill_analog_in(CvSubsystemInfo& b, std::uint32_t class_id, const CvModelCaps& row,
                    const Eeprom& e) {
  set_counts(b, class_id, kCapsAI);
  b.rate = row.ai_rate;
  b.data_xor = static_cast<std::uint16_t>(row.data_coding & 0xFFFF);
  b.data_mask = static_cast<std::uint16_t>(row.data_coding >> 16);
  fill_gains(b, row.gains);
  fill_ranges(b, row.ai_ranges);
  b.fifo_size = e.byte(0) * 1024u;
  b.second_fifo_size = e.byte(1) * 256u;
}

void fill_analog_out(CvSubsystemInfo& b, std::uint32_t class_id, const CvModelCaps& row,
                     float codes_per_volt, std::uint16_t mask) {
  set_counts(b, class_id, kCapsAO);
  b.rate = row.ao_rate;
  b.gain_count = 1;
  b.gains[0] = 1.0f;
  b.range_count = 1;
  b.range_min[0] = -10.0f;
  b.range_max[0] = 10.0f;
  b.lsb[0] = codes_per_volt;  // codes per volt in this block
  b.offset[0] = 10.0f;
  b.data_xor = 0;
  b.data_mask = mask;
  b.fifo_size = 2048;
  b.second_fifo_size = 2;
}

void fill_digital_and_counter(CvAdapterInfo& info, std::uint32_t class_id,
                              const CvModelCaps& row) {
  set_counts(info.digital_in, class_id, kCapsDI);
  info.digital_in.rate = row.second_clock;
  set_counts(info.digital_out, class_id, kCapsDO);
  info.digital_out.rate = row.second_clock;
  set_counts(info.counter, class_id, kCapsCT);
  info.counter.rate = row.base_clock;
}

}  // namespace

std::uint32_t model_id_of(const CvPciConfig& pci) noexcept {
  const std::uint32_t id = pci.bytes[kPciSubsystemId] | (pci.bytes[kPciSubsystemId + 1] << 8);
  return id & kModelIdMask;
}

int caps_after_pci(int pci_result, const CvPciConfig& pci, const CvModelCaps** out) noexcept {
  if (out == nullptr) return -1;
  if (pci_result < 0) return pci_result;
  *out = find_model(model_id_of(pci));
  return *out != nullptr ? pci_result : -1;
}

int describe_board(std::uint32_t model_id, const std::uint16_t* words, std::size_t count,
                   CvAdapterInfo* info) noexcept {
  const CvModelCaps* row = find_model(model_id);
  if (info == nullptr || row == nullptr) return -1;
  const Eeprom eeprom{words, words != nullptr ? count : 0};

  *info = CvAdapterInfo{};
  info->model_id = model_id;
  // Capability tokens and class come from the class id (a PXI form's PCI twin); every other
  // field from the model's own row.
  const std::uint32_t class_id = class_id_of(model_id);
  info->board_class = board_class_of(model_id);
  copy_text(info->name, row->name);
  copy_serial(info->serial, eeprom);
  // The routing bytes stay 0 here: the PXI routing keeps its own record, unrouted (0xFF) until
  // a signal is connected.

  if (has_analog_in(info->board_class)) {
    fill_analog_in(info->analog_in, class_id, *row, eeprom);
    fill_analog_out(info->analog_out, class_id, *row, kMfCodesPerVolt, kMfOutputMask);
    fill_digital_and_counter(*info, class_id, *row);
  } else if (info->board_class == CvClassAnalogOut) {
    fill_analog_out(info->analog_out, class_id, *row, kAoCodesPerVolt, kAoOutputMask);
    fill_digital_and_counter(*info, class_id, *row);
  } else if (info->board_class == CvClassDigitalIo) {
    fill_digital_and_counter(*info, class_id, *row);
  }
  return 0;
}

}  // namespace cv
