/*
 * Answers three questions about a model id: which table row is its own, which board class it
 * belongs to, and which number its capability string gives for a subsystem. Row lookup goes by
 * plain offset, the class by scanning ranges after a PXI id is mapped to its PCI twin. The parser
 * builds on the row lookup and walks the row's string token by token. Nothing is cached or
 * changed, and ids outside the table come back as null, class none or 0.
 */
#include "cv_model_table.h"

#include <string_view>

#include "cv_text.h"

namespace cv {
namespace {

struct ClassRange {
  std::uint32_t first, last;
  CvBoardClass board_class;
};

// By class id; where ranges overlap the later row wins.
constexpr ClassRange kClassRanges[] = {
    {0x101, 0x10E, CvClassFirstGenMultifunction},
    {0x10F, 0x110, CvClassFirstGenSimultaneous},
    {0x111, 0x12C, CvClassMultifunction},
    {0x16F, 0x182, CvClassMultifunction},
    {0x12D, 0x14A, CvClassSimultaneous},
    {0x169, 0x16E, CvClassSimultaneous},
    {0x14B, 0x14D, CvClassDigitalIo},
    {0x159, 0x168, CvClassDigitalIo},
    {0x187, 0x18A, CvClassDigitalIo},
    {0x14E, 0x158, CvClassAnalogOut},
    {0x183, 0x186, CvClassMultifunction},
    {0x18B, 0x18E, CvClassAnalogOut},
};

// The parser works on a copy of 100 bytes in the original design: only the first 99
// characters of a capability string are ever looked at.
constexpr std::size_t kCapsScanLimit = 99;

std::string_view kind_letters(std::uint32_t subsystem) {
  switch (subsystem) {
    case 1: return "AI";
    case 2: return "AO";
    case 3: return "DI";
    case 4: return "DO";
    case 5:
    case 7: return "CT";
    default: return {};
  }
}

}  // namespace

const CvModelCaps* find_model(std::uint32_t model_id) noexcept {
  // Without this check an id below 257 would wrap the unsigned subtraction; 257 gives entry 0 and
  // 654 entry 397.
  if (model_id < kFirstModelId || model_id > kLastModelId) return nullptr;
  return &CvModelTable[model_id - kFirstModelId];
}

CvBoardClass board_class_of(std::uint32_t model_id) noexcept {
  const std::uint32_t id = class_id_of(model_id);
  CvBoardClass found = CvClassNone;
  for (const ClassRange& r : kClassRanges) {
    if (id >= r.first && id <= r.last) found = r.board_class;
  }
  return found;
}

std::int32_t parse_caps(std::uint32_t model_id, std::uint32_t subsystem, std::uint32_t field) noexcept {
  const CvModelCaps* row = find_model(model_id);
  const std::string_view kind = kind_letters(subsystem);
  if (row == nullptr || kind.empty()) return 0;
  std::string_view rest = text::bounded(row->caps, kCapsScanLimit);
  for (std::string_view token = text::next_token(rest, ' '); !token.empty(); token = text::next_token(rest, ' ')) {
    // A token reads bits:kind:first:last, so "16:AI:0:15" gives 16 bits, first 0, last 15 and
    // count 16. The first token containing the letters decides, since each field choice below
    // returns.
    if (token.find(kind) == std::string_view::npos) continue;
    const std::int32_t bits = text::leading_decimal(text::next_token(token, ':'));
    (void)text::next_token(token, ':');  // the kind
    const std::int32_t first = text::leading_decimal(text::next_token(token, ':'));
    const std::int32_t last = text::leading_decimal(text::next_token(token, ':'));
    switch (field) {
      case kCapsBits: return bits;
      case kCapsFirst: return first;
      case kCapsLast: return last;
      case kCapsCount: return last >= first ? last - first + 1 : 0;
      default: return 0;
    }
  }
  return 0;
}

}  // namespace cv
