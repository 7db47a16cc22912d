// The read-only board model table that the HP VEE driver, the voltmeter, the control-panel
// applet and the wizard carry: 62-byte packed rows in ascending model id. Its rows are made
// from the board API's model table, so there is one catalogue; where a deliverable's copy
// differs (the wizard's lacks a row, every PXI form says "PXI"), that is this table's own.
// The texts of a row are 32-bit references into the table's text pool, keeping the row's
// layout on 64-bit builds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace apps {

// Offset of a NUL-terminated text in its table's pool.
using TextRef = std::uint32_t;

#pragma pack(push, 1)
struct PackedModelRow {
  std::uint16_t model_id;
  TextRef model_name;
  TextRef bus;             // "PCI" or "PXI"
  TextRef dsp;             // signal-processor text
  TextRef capabilities;    // "bits:KIND:first:last" tokens separated by blanks
  TextRef flags;           // "S X"
  TextRef ai_ranges;       // "SU5 SB10 ...", or "No"
  TextRef gains;           // four gains in gain-code order, or "No"
  TextRef transfer_modes;  // "INT BM"
  std::uint32_t ai_rate;   // samples per second, 0 without analog input
  TextRef ao_range;        // "B10", "B40", or "No"
  std::uint32_t ao_rate;   // Hz, 0 without analog output
  TextRef counter_chip;    // "82C54", or the signal processor's name
  std::uint32_t base_clock;
  std::uint32_t second_clock;
  std::uint16_t data_sign;  // 2048 12-bit data, 32768 wider data, 0 without analog input
  std::uint16_t data_mask;
};
#pragma pack(pop)
static_assert(sizeof(PackedModelRow) == 62);
static_assert(offsetof(PackedModelRow, model_name) == 2 && offsetof(PackedModelRow, capabilities) == 14 &&
              offsetof(PackedModelRow, ai_rate) == 34 && offsetof(PackedModelRow, ao_range) == 38 &&
              offsetof(PackedModelRow, counter_chip) == 46 && offsetof(PackedModelRow, base_clock) == 50 &&
              offsetof(PackedModelRow, second_clock) == 54 && offsetof(PackedModelRow, data_sign) == 58 &&
              offsetof(PackedModelRow, data_mask) == 60);

inline constexpr std::uint32_t kFirstPackedId = 0x101;
inline constexpr std::uint32_t kLastPackedId = 0x28E;
// The id the wizard's copy has no row for.
inline constexpr std::uint32_t kWizardMissingId = 0x210;

// Capability kinds and the fields the reader returns.
enum CapabilityKind : std::uint32_t { kCapsAI = 1, kCapsAO = 2, kCapsDI = 3, kCapsDO = 4, kCapsCT = 5 };
enum CapabilityField : std::uint32_t { kCapsBits = 1, kCapsFirst = 2, kCapsLast = 3 };

class PackedModelTable {
 public:
  [[nodiscard]] std::span<const PackedModelRow> Rows() const { return rows_; }
  [[nodiscard]] std::string_view Text(TextRef ref) const;

  // The HP VEE driver's look-up: row (id - 1) & 0xFF, so a PXI form gets its PCI twin's row.
  [[nodiscard]] const PackedModelRow* RowOfPciTwin(std::uint32_t modelId) const;
  // The voltmeter's: ids whose low 10 bits lie in 0x101..0x28E, row (id & 0x3FF) - 0x101.
  [[nodiscard]] const PackedModelRow* RowAtIdIndex(std::uint32_t modelId) const;
  // The applet's and the wizard's: the row that carries this id, by a scan (callers mask).
  [[nodiscard]] const PackedModelRow* FindRow(std::uint32_t modelId) const;

  // The voltmeter's capability reader: 0 for ids outside 257..654, unknown kinds or fields.
  [[nodiscard]] std::int32_t ReadCapability(std::uint32_t modelId, std::uint32_t kind, std::uint32_t what) const;

 private:
  friend PackedModelTable MakePackedModelTable(bool wizardCopy);
  TextRef Intern(std::string_view text);

  std::vector<PackedModelRow> rows_;
  std::string texts_;
};

// The copy of the HP VEE driver, the applet and the voltmeter: 398 rows, 0x101 to 0x28E.
const PackedModelTable& BoardModelTable();
// The wizard's copy: 397 rows, none for 0x210.
const PackedModelTable& WizardModelTable();

// The capability reader on a capability string: the first token containing the kind's code
// ("AI", "AO", "DI", "DO", "CT"), split at ":", gives bits, first and last channel.
[[nodiscard]] std::int32_t ReadCapabilityText(std::string_view capabilities, std::uint32_t kind, std::uint32_t what);

}  // namespace apps
