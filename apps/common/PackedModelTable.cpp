/*
 * Copies the board API's catalogue into packed rows, once per table, and answers look-ups on the
 * result. A row's texts are offsets into one growing string, so they stay valid when that string
 * reallocates. Two look-ups compute a row's position and rely on rows running without a gap from
 * 0x101; the third compares ids and also works where a row is left out. The capability reader
 * finds a row by position, then parses its token string, and answers 0 for whatever it cannot
 * find.
 */
#include "PackedModelTable.h"

#include <charconv>

#include "cv_model_table.h"

namespace apps {
namespace {

constexpr std::string_view kPlaceholder = "x";

// An unknown kind gives an empty code, which callers must test: searching for an empty text
// succeeds in every token.
std::string_view KindCode(std::uint32_t kind) {
  switch (kind) {
    case kCapsAI: return "AI";
    case kCapsAO: return "AO";
    case kCapsDI: return "DI";
    case kCapsDO: return "DO";
    case kCapsCT: return "CT";
  }
  return {};
}

// Reads leading digits only and keeps 0 when there are none or the number overflows, since
// from_chars then leaves the value alone.
std::int32_t Decimal(std::string_view text) {
  std::int32_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

}  // namespace

std::string_view PackedModelTable::Text(TextRef ref) const {
  if (ref >= texts_.size()) return {};
  return std::string_view(texts_.c_str() + ref);
}

// Steps from text to text by length plus the NUL: after "x" and "PCI" the offsets are 0 and 2, and
// the next new text gets 6. A text must hold no NUL of its own, or the scan would see two.
TextRef PackedModelTable::Intern(std::string_view text) {
  // The pool is small; a scan keeps each text once.
  for (std::size_t at = 0; at < texts_.size(); at += std::string_view(texts_.c_str() + at).size() + 1)
    if (std::string_view(texts_.c_str() + at) == text) return static_cast<TextRef>(at);
  const auto at = static_cast<TextRef>(texts_.size());
  texts_.append(text);
  texts_.push_back('\0');
  return at;
}

PackedModelTable MakePackedModelTable(bool wizardCopy) {
  PackedModelTable table;
  table.rows_.reserve(cv::kModelCount);
  for (const CvModelCaps& caps : cv::CvModelTable) {
    if (wizardCopy && caps.model_id == kWizardMissingId) continue;
    // Zeroed first, so a placeholder's numbers are 0. Its texts still need setting, because offset
    // 0 is a real text, the first one interned.
    PackedModelRow row{};
    row.model_id = static_cast<std::uint16_t>(caps.model_id);
    // A row describes a board when it has capability tokens; the others are placeholders.
    const bool board = std::string_view(caps.caps).find(':') != std::string_view::npos;
    if (!board) {
      const TextRef x = table.Intern(kPlaceholder);
      row.model_name = row.bus = row.dsp = row.capabilities = row.flags = row.ai_ranges = row.gains =
          row.transfer_modes = row.ao_range = row.counter_chip = x;
      table.rows_.push_back(row);
      continue;
    }
    row.model_name = table.Intern(caps.name);
    row.bus = table.Intern((caps.model_id & 0x200u) != 0 ? "PXI" : "PCI");
    row.dsp = table.Intern(caps.dsp);
    row.capabilities = table.Intern(caps.caps);
    row.flags = table.Intern(caps.short_text);
    row.ai_ranges = table.Intern(caps.ai_ranges);
    row.gains = table.Intern(caps.gains);
    row.transfer_modes = table.Intern(caps.transfer_modes);
    row.ai_rate = caps.ai_rate;
    row.ao_range = table.Intern(caps.ao_range);
    row.ao_rate = caps.ao_rate;
    row.counter_chip = table.Intern(caps.counter_chip);
    row.base_clock = caps.base_clock;
    row.second_clock = caps.second_clock;
    // One word carries both values: 0x0FFF0800 gives sign 2048 and mask 4095.
    row.data_sign = static_cast<std::uint16_t>(caps.data_coding & 0xFFFFu);
    row.data_mask = static_cast<std::uint16_t>(caps.data_coding >> 16);
    table.rows_.push_back(row);
  }
  return table;
}

const PackedModelTable& BoardModelTable() {
  // Built on the first call and kept until the program ends, so row pointers handed out stay
  // valid.
  static const PackedModelTable table = MakePackedModelTable(false);
  return table;
}

const PackedModelTable& WizardModelTable() {
  static const PackedModelTable table = MakePackedModelTable(true);
  return table;
}

const PackedModelRow* PackedModelTable::RowOfPciTwin(std::uint32_t modelId) const {
  // 0x22D gives 0x2C, the row of 0x12D. The mask limits the index to 255, so later rows are out of
  // reach here.
  const std::size_t index = (modelId - 1) & 0xFFu;
  return index < rows_.size() ? &rows_[index] : nullptr;
}

const PackedModelRow* PackedModelTable::RowAtIdIndex(std::uint32_t modelId) const {
  const std::uint32_t id = modelId & 0x3FFu;
  // Tested before the subtraction, which would wrap for smaller ids.
  if (id < kFirstPackedId || id > kLastPackedId) return nullptr;
  const std::size_t index = id - kFirstPackedId;
  return index < rows_.size() ? &rows_[index] : nullptr;
}

const PackedModelRow* PackedModelTable::FindRow(std::uint32_t modelId) const {
  for (const PackedModelRow& row : rows_)
    if (row.model_id == modelId) return &row;
  return nullptr;
}

std::int32_t PackedModelTable::ReadCapability(std::uint32_t modelId, std::uint32_t kind, std::uint32_t what) const {
  // Tests the whole id, unlike RowAtIdIndex, which drops the high bits: 0x122D has a row there but
  // reads as 0 here.
  if (modelId < kFirstPackedId || modelId > kLastPackedId) return 0;
  const PackedModelRow* row = RowAtIdIndex(modelId);
  return row != nullptr ? ReadCapabilityText(Text(row->capabilities), kind, what) : 0;
}

std::int32_t ReadCapabilityText(std::string_view capabilities, std::uint32_t kind, std::uint32_t what) {
  const std::string_view code = KindCode(kind);
  if (code.empty() || what < kCapsBits || what > kCapsLast) return 0;
  // The first token with the code decides, even when it lacks the wanted field. For the last
  // channel of "12:AI:0:15" three colons are passed and "15" remains.
  while (!capabilities.empty()) {
    const std::size_t blank = capabilities.find(' ');
    const std::string_view token = capabilities.substr(0, blank);
    capabilities = blank == std::string_view::npos ? std::string_view{} : capabilities.substr(blank + 1);
    if (token.find(code) == std::string_view::npos) continue;
    // bits ":" kind ":" first ":" last; the part `what` names (first, third or fourth).
    const std::size_t part = what == kCapsBits ? 0 : what;
    std::string_view rest = token;
    for (std::size_t i = 0; i < part; ++i) {
      const std::size_t colon = rest.find(':');
      if (colon == std::string_view::npos) return 0;
      rest = rest.substr(colon + 1);
    }
    return Decimal(rest.substr(0, rest.find(':')));
  }
  return 0;
}

}  // namespace apps
