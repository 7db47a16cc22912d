// The rows of the model capability table, expanded at compile time from series of boards.
//
// PCI models sit at ids 257-394; their PXI forms at id + 256 repeat every field apart from the
// family in the name (CV2 -> DIZE, CVL -> CVXL), the bus text of the CVXL rows, and the analog
// output of three analog-output boards. Ids without a board carry placeholder rows.

#include <array>
#include <cstdint>
#include <string_view>

#include "corvane/cv_clocks.h"
#include "cv_model_table.h"

namespace cv {
namespace {

enum class Family : std::uint8_t { CV, CV2, CVL };
enum class Kind : std::uint8_t { MF, MFS, DIO, AO };

// What ends a model's designation: the gain set of an analog-input model (Unity has no
// suffix), the variant of a digital or analog-output model (Plain has none). None ends a list.
enum class Opt : std::uint8_t { None, Unity, L, H, DG, Plain, HV, WG, IS, HC, TS };

using F = Family;
using K = Kind;
using O = Opt;

// Models on consecutive ids: every size with every option, size first. A series with
// `placeholders` set is a run of rows for ids without a board, named <family>-<kind>-R<n>.
struct Series {
  std::uint16_t first;
  Family family;
  Kind kind;
  std::uint8_t bits = 0;                 // analog-input resolution
  std::uint32_t rate = 0;                // analog-input rate; analog-output rate on AO models
  std::array<std::uint16_t, 3> sizes{};  // AI channels, digital lines or AO channels; 0 ends
  std::array<Opt, 2> opts{};
  std::uint8_t placeholders = 0;
};

constexpr Series placeholders(std::uint16_t first, Family f, Kind k, std::uint8_t n) {
  Series s{first, f, k};
  s.placeholders = n;
  return s;
}

constexpr Series kSeries[] = {
    // First generation.
    {257, F::CV, K::MF, 12, 100'000, {16, 64}, {O::L, O::H}},
    {261, F::CV, K::MF, 12, 330'000, {16, 64}, {O::L, O::H}},
    {265, F::CV, K::MF, 16, 100'000, {16, 64}, {O::L, O::H}},
    placeholders(269, F::CV, K::MF, 2),
    {271, F::CV, K::MFS, 12, 250'000, {6}, {O::H}},
    // Second generation. Id 272 is not assigned.
    {273, F::CV2, K::MF, 12, 250'000, {16, 32, 64}, {O::L, O::H}},
    {279, F::CV2, K::MF, 12, 1'000'000, {16, 64}, {O::L, O::H}},
    {283, F::CV2, K::MF, 14, 500'000, {16, 32, 64}, {O::L, O::H}},
    {289, F::CV2, K::MF, 16, 250'000, {16, 32, 64}, {O::L, O::H}},
    {295, F::CV2, K::MF, 16, 500'000, {16, 64}, {O::L, O::H}},
    placeholders(299, F::CV2, K::MF, 2),
    {301, F::CV2, K::MFS, 12, 500'000, {4, 8, 16}, {O::Unity}},
    {304, F::CV2, K::MFS, 14, 1'000'000, {4, 8, 16}, {O::Unity}},
    {307, F::CV2, K::MFS, 16, 250'000, {4, 8, 16}, {O::Unity}},
    {310, F::CV2, K::MFS, 12, 500'000, {4, 8, 16}, {O::H}},
    {313, F::CV2, K::MFS, 14, 1'000'000, {4, 8, 16}, {O::H}},
    {316, F::CV2, K::MFS, 16, 250'000, {4, 8, 16}, {O::H}},
    {319, F::CV2, K::MFS, 12, 500'000, {4, 8}, {O::DG}},
    {321, F::CV2, K::MFS, 14, 1'000'000, {4, 8, 16}, {O::DG}},
    {324, F::CV2, K::MFS, 16, 250'000, {4, 8}, {O::DG}},
    placeholders(326, F::CV2, K::MFS, 5),
    {331, F::CV2, K::DIO, 0, 0, {64, 128, 256}, {O::Plain}},
    {334, F::CV2, K::AO, 0, 200'000, {8, 16, 32}, {O::Plain, O::HV}},
    {340, F::CV2, K::AO, 0, 100'000, {96}, {O::Plain, O::HV}},
    {342, F::CV2, K::AO, 0, 200'000, {8}, {O::WG}},
    placeholders(343, F::CV2, K::AO, 2),
    {345, F::CV2, K::DIO, 0, 0, {64, 128, 256}, {O::IS}},
    {348, F::CV2, K::DIO, 0, 0, {64, 128, 256}, {O::HC}},
    {351, F::CV2, K::DIO, 0, 0, {64, 128, 256}, {O::TS}},
    placeholders(354, F::CV2, K::DIO, 7),
    {361, F::CV2, K::MFS, 14, 2'200'000, {4, 8}, {O::Unity, O::H}},
    {365, F::CV2, K::MFS, 16, 2'200'000, {4}, {O::Unity, O::H}},
    {367, F::CV2, K::MF, 16, 1'000'000, {16, 64}, {O::L, O::H}},
    // Ids 371-386 are reserved.
    {387, F::CVL, K::MF, 16, 250'000, {16}, {O::DG}},
    {388, F::CVL, K::MF, 16, 500'000, {16}, {O::DG}},
    {389, F::CVL, K::MF, 16, 1'000'000, {16}, {O::DG}},
    {391, F::CVL, K::DIO, 0, 0, {64}, {O::Plain, O::IS}},
};

struct IdRange {
  std::uint16_t first, last;
};
constexpr IdRange kReserved[] = {{371, 386}, {390, 390}, {393, 394}, {627, 642}, {646, 650}};
constexpr IdRange kAllX[] = {{395, 528}, {651, 654}};
constexpr std::uint32_t kNotAssigned = 272;

// The PXI forms whose analog output differs from their PCI twin's.
struct PxiChange {
  std::uint16_t id;
  std::uint16_t ao_channels;
  std::string_view ao_range;
  std::uint32_t ao_rate;
};
constexpr PxiChange kPxiChanges[] = {
    {590, 8, "B10", 100'000},   // the PCI twin updates at 200 kHz
    {596, 64, "B10", 100'000},  // 64 of the twin's 96 channels reach the front panel
    {598, 8, "B40", 200'000},   // the twin's range is B10
};

enum class Row : std::uint8_t { Board, Numbered, Reserved, AllX, NotAssigned };

// Everything a row is made of, resolved from the tables above.
struct ModelShape {
  Row row = Row::Board;
  Family family = F::CV;
  Kind kind = K::MF;
  bool pxi = false;
  std::uint8_t bits = 0;
  std::uint32_t rate = 0;
  std::uint16_t size = 0;
  Opt opt = O::None;
  std::uint16_t number = 0;  // of a numbered placeholder
  std::string_view ao_range;
  std::uint32_t ao_rate = 0;
};

constexpr bool in(std::uint32_t id, const IdRange& r) { return id >= r.first && id <= r.last; }

constexpr std::uint32_t option_count(const Series& s) {
  std::uint32_t n = 0;
  while (n < s.opts.size() && s.opts[n] != O::None) ++n;
  return n;
}

constexpr std::uint32_t count_of(const Series& s) {
  if (s.placeholders != 0) return s.placeholders;
  std::uint32_t sizes = 0;
  while (sizes < s.sizes.size() && s.sizes[sizes] != 0) ++sizes;
  return sizes * option_count(s);
}

constexpr void fill_analog_out(ModelShape& s) {
  if (s.kind == K::AO) {
    s.ao_range = s.opt == O::HV ? "B40" : "B10";
    s.ao_rate = s.rate;
  } else if (s.kind == K::DIO) {
    s.ao_range = "No";
  } else {
    s.ao_range = "B10";
    s.ao_rate = s.family == F::CVL ? 100'000 : 200'000;
  }
}

// The row of a PCI id in 257..394 that the series describe.
constexpr ModelShape pci_shape(std::uint32_t id) {
  std::uint16_t numbered[3][4] = {};  // placeholder rows seen so far per family and kind
  for (const Series& s : kSeries) {
    const std::uint32_t n = count_of(s);
    std::uint16_t& seen = numbered[static_cast<int>(s.family)][static_cast<int>(s.kind)];
    if (id >= s.first && id < s.first + n) {
      ModelShape shape;
      shape.family = s.family;
      shape.kind = s.kind;
      const std::uint32_t i = id - s.first;
      if (s.placeholders != 0) {
        shape.row = Row::Numbered;
        shape.number = static_cast<std::uint16_t>(seen + i + 1);
        return shape;
      }
      const std::uint32_t opts = option_count(s);
      shape.bits = s.bits;
      shape.rate = s.rate;
      shape.size = s.sizes[i / opts];
      shape.opt = s.opts[i % opts];
      fill_analog_out(shape);
      return shape;
    }
    if (s.placeholders != 0) seen = static_cast<std::uint16_t>(seen + s.placeholders);
  }
  throw "a PCI id without a row";
}

constexpr ModelShape shape_of(std::uint32_t id) {
  ModelShape shape;
  if (id == kNotAssigned) {
    shape.row = Row::NotAssigned;
    return shape;
  }
  for (const IdRange& r : kAllX) {
    if (in(id, r)) {
      shape.row = Row::AllX;
      return shape;
    }
  }
  for (const IdRange& r : kReserved) {
    if (in(id, r)) {
      shape.row = Row::Reserved;
      return shape;
    }
  }
  if ((id & 0x200) == 0) return pci_shape(id);
  shape = pci_shape(id - 256);
  if (shape.family == F::CV) throw "first-generation boards have no PXI form";
  shape.pxi = true;
  for (const PxiChange& c : kPxiChanges) {
    if (c.id == id) {
      if (shape.kind != K::AO) throw "an analog-output change on another kind";
      shape.size = c.ao_channels;
      shape.ao_range = c.ao_range;
      shape.ao_rate = c.ao_rate;
    }
  }
  return shape;
}

// A text built at compile time; too long a text stops the build.
template <std::size_t N>
struct Text {
  char s[N]{};
  std::size_t n = 0;

  constexpr Text& add(std::string_view v) {
    for (char c : v) {
      if (n + 1 >= N) throw "text longer than its field";
      s[n++] = c;
    }
    return *this;
  }
  constexpr Text& num(std::uint32_t v, int min_digits = 1) {
    char digits[10] = {};
    int k = 0;
    do {
      digits[k++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    while (k < min_digits) digits[k++] = '0';
    while (k > 0) add(std::string_view(&digits[--k], 1));
    return *this;
  }
};

struct RowTexts {
  Text<CvNameChars> name;  // 19 characters and the terminator
  Text<64> caps;
};

constexpr std::string_view family_text(const ModelShape& s) {
  switch (s.family) {
    case F::CV: return "CV";
    case F::CV2: return s.pxi ? "DIZE" : "CV2";
    case F::CVL: return s.pxi ? "CVXL" : "CVL";
  }
  return "";
}

constexpr std::string_view kind_text(Kind k) {
  switch (k) {
    case K::MF: return "MF";
    case K::MFS: return "MFS";
    case K::DIO: return "DIO";
    case K::AO: return "AO";
  }
  return "";
}

constexpr std::string_view suffix(Opt o) {
  switch (o) {
    case O::L: return "L";
    case O::H: return "H";
    case O::DG: return "DG";
    case O::HV: return "HV";
    case O::WG: return "WG";
    case O::IS: return "IS";
    case O::HC: return "HC";
    case O::TS: return "TS";
    case O::None:
    case O::Unity:
    case O::Plain: return "";
  }
  return "";
}

// Kilosamples per second, or megasamples with an M (2200000 -> "2.2M").
template <std::size_t N>
constexpr void add_rate(Text<N>& t, std::uint32_t rate) {
  if (rate % 1000 != 0) throw "a rate that is not whole kilosamples";
  if (rate < 1'000'000) {
    t.num(rate / 1000);
    return;
  }
  t.num(rate / 1'000'000);
  std::uint32_t frac = rate % 1'000'000;
  if (frac != 0) {
    t.add(".");
    while (frac != 0) {
      t.num(frac / 100'000);
      frac = frac % 100'000 * 10;
    }
  }
  t.add("M");
}

constexpr RowTexts texts_of(const ModelShape& s) {
  RowTexts t;
  switch (s.row) {
    case Row::NotAssigned:
      t.name.add("Not assigned");
      t.caps.add("No");
      return t;
    case Row::AllX:
      t.name.add("x");
      t.caps.add("x");
      return t;
    case Row::Reserved:
      t.name.add("reserved");
      t.caps.add("No");
      return t;
    case Row::Numbered:
      t.name.add(family_text(s)).add("-").add(kind_text(s.kind)).add("-R").num(s.number);
      t.caps.add("No");
      return t;
    case Row::Board: break;
  }
  t.name.add(family_text(s)).add("-").add(kind_text(s.kind)).add("-");
  switch (s.kind) {
    case K::MF:
    case K::MFS:
      t.name.num(s.size).add("-");
      add_rate(t.name, s.rate);
      t.name.add("/").num(s.bits).add(suffix(s.opt));
      t.caps.num(s.bits).add(":AI:0:").num(s.size - 1u).add(" 12:AO:0:01 ");
      if (s.family == F::CV) {
        t.caps.add("8:DI:0:0 8:DO:0:0 16:CT:0:02");
      } else if (s.family == F::CV2) {
        t.caps.add("16:DI:0:0 16:DO:0:0 16:CT:0:02");
      } else {
        t.caps.add("24:DI:0:0 24:DO:0:0 24:CT:0:01");
      }
      break;
    case K::DIO: {
      t.name.num(s.size).add(suffix(s.opt));
      const std::uint32_t last_port = s.size / 16u - 1u;
      t.caps.add("16:DI:0:").num(last_port).add(" 16:DO:0:").num(last_port);
      t.caps.add(" 24:CT:0:2 0:SI:0:1");
      break;
    }
    case K::AO:
      t.name.num(s.size).add("/16").add(suffix(s.opt));
      t.caps.add("16:AO:0:").num(s.size - 1u).add(" 8:DI:0:0 8:DO:0:0 24:CT:0:02 0:SI:0:1");
      break;
  }
  return t;
}

constexpr std::array<RowTexts, kModelCount> kTexts = [] {
  std::array<RowTexts, kModelCount> all{};
  for (std::uint32_t i = 0; i < kModelCount; ++i) all[i] = texts_of(shape_of(kFirstModelId + i));
  return all;
}();

constexpr const char* kEightRanges = "SU5 SU10 SB5 SB10 DU5 DU10 DB5 DB10 ";
constexpr const char* kFourRanges = "SU5 SU10 SB5 SB10";
constexpr const char* kLowRanges = "0 SB5 SU10 SB10 0 DB5 DU10 DB10 ";

constexpr const char* gains_text(Opt o) {
  switch (o) {
    case O::L: return "1 10 100 1000";
    case O::H: return "1 2 4 8";
    case O::DG: return "1 2 5 10";
    default: return "1 1 1 1";
  }
}

// Analog-input data XOR in the low half, data mask in the high half.
constexpr std::uint32_t data_coding(const ModelShape& s) {
  if (s.kind == K::DIO || s.kind == K::AO) return 0;
  if (s.family == F::CV) return s.bits == 12 ? 0x0FFF'0800u : 0xFFFF'8000u;
  switch (s.bits) {
    case 12: return 0xFFF0'8000u;
    case 14: return 0xFFFC'8000u;
    case 16: return 0xFFFF'8000u;
  }
  throw "an analog-input resolution without a data coding";
}

constexpr CvModelCaps row_of(std::uint32_t id, const ModelShape& s, const RowTexts& t) {
  CvModelCaps r{};
  r.model_id = id;
  r.name = t.name.s;
  r.caps = t.caps.s;
  if (s.row == Row::AllX) {
    r.bus = r.dsp = r.short_text = r.ai_ranges = r.gains = r.transfer_modes = r.ao_range = r.counter_chip = "x";
    return r;
  }
  r.dsp = r.short_text = r.ai_ranges = r.gains = r.transfer_modes = r.ao_range = r.counter_chip = "No";
  r.bus = s.row == Row::NotAssigned ? "No" : "PCI";
  if (s.row != Row::Board) return r;

  const bool analog_in = s.kind == K::MF || s.kind == K::MFS;
  const bool uct = analog_in && s.family != F::CVL;  // boards with the 82C54
  if (s.pxi && s.family == F::CVL) r.bus = "PXI";
  r.dsp = "MOT56301 24KI";
  r.short_text = "S X";
  r.transfer_modes = "INT BM";
  if (analog_in) {
    r.ai_ranges = s.family == F::CVL ? kLowRanges : s.opt == O::Unity ? kFourRanges : kEightRanges;
    r.gains = gains_text(s.opt);
    r.ai_rate = s.rate;
  }
  r.ao_range = s.ao_range.data();
  r.ao_rate = s.ao_rate;
  r.counter_chip = uct ? "82C54" : "MOT56301";
  if (uct) {
    r.base_clock = 8'000'000;
    r.second_clock = 1'000'000;
  } else if (s.kind == K::DIO) {
    r.base_clock = CV_FAST_BASE_CLOCK_HZ;
    r.second_clock = 1'000'000;
  } else if (analog_in) {
    r.base_clock = 1'000'000;
    r.second_clock = 1'000'000;
  }
  r.data_coding = data_coding(s);
  return r;
}

// Every PCI id in 257..394 that is not a placeholder range lies in exactly one series.
constexpr bool without_series(std::uint32_t id) {
  if (id == kNotAssigned) return true;
  for (const IdRange& r : kReserved) {
    if (in(id, r)) return true;
  }
  return false;
}
constexpr bool series_tile_the_pci_ids() {
  std::uint32_t next = kFirstModelId;
  for (const Series& s : kSeries) {
    while (without_series(next)) ++next;
    if (s.first != next) return false;
    next += count_of(s);
  }
  while (without_series(next)) ++next;
  return next == kAllX[0].first;
}
static_assert(series_tile_the_pci_ids());

}  // namespace

constexpr std::array<CvModelCaps, kModelCount> CvModelTable = [] {
  std::array<CvModelCaps, kModelCount> rows{};
  for (std::uint32_t i = 0; i < kModelCount; ++i) {
    rows[i] = row_of(kFirstModelId + i, shape_of(kFirstModelId + i), kTexts[i]);
  }
  return rows;
}();

}  // namespace cv
