/*
 * Builds the emulator's description of a board from its row in the model table. traits_of() finds
 * the row by model id, takes the numeric fields as they are and has the small parsers turn the
 * capability tokens and the gain and range texts into numbers. Texts that yield no usable number
 * fall back to defaults, so a found row gives a complete result.
 */
#include "model_traits.h"

#include <string_view>

#include "corvane/cv_protocol.h"
#include "cv_model_table.h"
#include "cv_text.h"

namespace cv::lvrt {
namespace {

constexpr std::size_t kTextLimit = 100;  // the table's texts are short; never scan further

SubsystemCaps caps(std::uint32_t class_id, std::uint32_t subsystem) {
  return {static_cast<std::uint32_t>(parse_caps(class_id, subsystem, kCapsCount)),
          static_cast<std::uint32_t>(parse_caps(class_id, subsystem, kCapsBits))};
}

// "1 10 100 1000" -> gains by code; "No" and missing entries stay 1.
std::array<float, 4> gains_of(const char* list) {
  std::array<float, 4> gains{1, 1, 1, 1};
  std::string_view rest = text::bounded(list, kTextLimit);
  for (float& g : gains) {
    const std::int32_t v = text::leading_decimal(text::next_token(rest, ' '));
    // A token without a positive number leaves 1 at its own index, so the later gains keep their
    // codes.
    if (v > 0) g = static_cast<float>(v);
  }
  return gains;
}

// "B10" -> 10 V, "B40" -> 40 V; anything else the usual 10 V.
double ao_span_of(const char* range) {
  std::string_view r = text::bounded(range, kTextLimit);
  // The length test comes first, so r[0] is not read from an empty text and a lone "B" gets the
  // default.
  if (r.size() < 2 || r[0] != 'B') return 10.0;
  const std::int32_t v = text::leading_decimal(r.substr(1));
  return v > 0 ? v : 10.0;
}

}  // namespace

bool is_known_model(std::uint32_t model_id) {
  // Both tests are needed, because traits_of() fills in a row even when its board class is
  // CvClassNone.
  return find_model(model_id) != nullptr && board_class_of(model_id) != CvClassNone;
}

ModelTraits traits_of(std::uint32_t model_id) {
  ModelTraits t;
  t.model_id = model_id;
  const CvModelCaps* row = find_model(model_id);
  // An unknown id returns the defaults with just model_id set, so callers that need a real board
  // ask is_known_model() first.
  if (row == nullptr) return t;
  t.board_class = board_class_of(model_id);
  t.pxi = (model_id & kPxiModelBit) != 0;
  // Capability tokens come from the PCI twin's row, every other field from the model's own.
  const std::uint32_t class_id = class_id_of(model_id);
  t.ai = caps(class_id, 1);
  t.ao = caps(class_id, 2);
  t.di = caps(class_id, 3);
  t.dout = caps(class_id, 4);
  t.ct = caps(class_id, 5);
  t.has_analog_in = has_analog_in(t.board_class);
  t.has_analog_out = t.has_analog_in || t.board_class == CvClassAnalogOut;
  // One 32-bit word holds both halves: 0xFFF08000 would give the XOR value 0x8000 and the mask
  // 0xFFF0.
  t.data_xor = static_cast<std::uint16_t>(row->data_coding);
  t.data_mask = static_cast<std::uint16_t>(row->data_coding >> 16);
  t.ai_rate = row->ai_rate;
  t.ao_rate = row->ao_rate;
  t.gains = gains_of(row->gains);
  t.ao_span_volts = ao_span_of(row->ao_range);
  // is() is true when one of the given bits matches, so the OR covers both classes. They get 1024
  // samples and 256 list entries, the other analog-input boards 4096 and 1024; boards without
  // analog input keep 0.
  if (t.is(CvClassFirstGenMultifunction | CvClassFirstGenSimultaneous)) {
    t.ai_fifo_kilo = 1;
    t.second_fifo_quarter = 1;
  } else if (t.has_analog_in) {
    t.ai_fifo_kilo = 4;
    t.second_fifo_quarter = 4;
  }
  return t;
}

}  // namespace cv::lvrt
