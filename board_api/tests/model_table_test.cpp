// The model table walked row by row against the rules it is built from, read back from each
// row's own texts: the designation in the name must agree with its capability tokens, gains,
// rates and data coding, and every field must lie in its family's value set.

#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cv_model_table.h"

namespace {

using cv::CvModelTable;

// One capability token. The first and last channel numbers are both inclusive, so the number of
// channels is last + 1 when first is 0.
struct Token {
  int bits, first, last;
};

// Capability tokens by kind; false when a token breaks the grammar bits:KIND:first:last.
bool parse_tokens(const std::string& caps, std::map<std::string, Token>& out) {
  static const std::regex token(R"(^(\d+):(AI|AO|DI|DO|CT|SI):(\d+):(\d+)$)");
  std::size_t at = 0;
  // Takes the text up to the next space, or to the end for the last token. In "12:AI:0:15
  // 12:AO:0:01" the first token ends at 10 and the next search starts at 11. Two spaces in a row
  // give an empty token, which the pattern refuses.
  while (at < caps.size()) {
    std::size_t end = caps.find(' ', at);
    if (end == std::string::npos) end = caps.size();
    std::smatch m;
    const std::string t = caps.substr(at, end - at);
    // A kind that appears twice is refused as well, since the map could keep only one of the two.
    // On false, the tokens read so far remain in the map.
    if (!std::regex_match(t, m, token) || out.count(m[2]) != 0) return false;
    out[m[2]] = {std::stoi(m[1]), std::stoi(m[3]), std::stoi(m[4])};
    at = end + 1;
  }
  // An empty text holds no token and counts as not parsed.
  return !out.empty();
}

// The class table, by class id.
CvBoardClass expected_class(std::uint32_t id) {
  // Brings a PXI id down to its PCI twin, so one set of ranges serves both: 0x24E is 590, which
  // becomes 334 and lands in class 0x10.
  if (id & 0x200) id -= 256;
  if (id >= 257 && id <= 270) return 4;
  if (id >= 271 && id <= 272) return 8;
  if ((id >= 273 && id <= 300) || (id >= 367 && id <= 390)) return 1;
  if ((id >= 301 && id <= 330) || (id >= 361 && id <= 366)) return 2;
  if ((id >= 331 && id <= 333) || (id >= 345 && id <= 360) || (id >= 391 && id <= 394)) return 0x20;
  if ((id >= 334 && id <= 344) || (id >= 395 && id <= 398)) return 0x10;
  return 0;
}

// The kinds of row that stand for no board, and None for a row that describes one.
enum class Placeholder { None, Numbered, Reserved, AllX, NotAssigned };

Placeholder expected_placeholder(std::uint32_t id) {
  auto in = [id](std::uint32_t a, std::uint32_t b) { return id >= a && id <= b; };
  if (id == 272) return Placeholder::NotAssigned;
  // These ranges are tested before the name is looked at, so a fixed id keeps its kind even if its
  // row's name changes. Numbered is the one kind read from the row itself.
  if (in(395, 528) || in(651, 654)) return Placeholder::AllX;
  // 627 to 642 are the twins of 371 to 386, each 256 higher. The twins of 391 and 392, 647 and
  // 648, are reserved too, although 391 and 392 themselves are not.
  if (in(371, 386) || id == 390 || in(393, 394) || in(627, 642) || in(646, 650)) {
    return Placeholder::Reserved;
  }
  static const std::regex numbered(R"(.*-R\d+)");
  return std::regex_match(CvModelTable[id - 257].name, numbered)
             ? Placeholder::Numbered
             : Placeholder::None;
}

std::string family_of(std::uint32_t id) {
  // Each test relies on the ones before it having failed, so the limits must stay in rising order.
  if (id <= 271) return "CV";
  if (id <= 370) return "CV2";
  if (id <= 394) return "CVL";
  return id <= 626 ? "DIZE" : "CVXL";
}

// Multifunction and simultaneous boards each have two class ids that share a kind; the family in
// front of the kind tells them apart.
std::string kind_of(CvBoardClass c) {
  switch (c) {
    case 1:
    case 4: return "MF";
    case 2:
    case 8: return "MFS";
    case 0x10: return "AO";
    case 0x20: return "DIO";
  }
  return "?";
}

std::uint32_t rate_of(const std::string& text) {  // "250" -> 250000, "2.2M" -> 2200000
  // stod stops at the M. Adding 0.5 before the cast rounds instead of truncating, in case a
  // product such as 2.2 * 1e6 falls just short of 2200000. The text must not be empty, because
  // back() is read first.
  if (text.back() == 'M') return static_cast<std::uint32_t>(std::stod(text) * 1e6 + 0.5);
  return static_cast<std::uint32_t>(std::stoul(text)) * 1000;
}

// The gain text each name suffix stands for. A suffix group that did not take part in the match
// reads as the empty string and so finds the unity gains.
const std::map<std::string, std::string> kGainSuffix = {
    {"L", "1 10 100 1000"}, {"H", "1 2 4 8"}, {"DG", "1 2 5 10"}, {"", "1 1 1 1"}};
// The trailing space is part of the text, because the rows are compared with it character by
// character.
constexpr const char* kEight = "SU5 SU10 SB5 SB10 DU5 DU10 DB5 DB10 ";

// A board row of a PCI id against the rules of its family and kind.
void check_board(std::uint32_t id, const CvModelCaps& r) {
  SCOPED_TRACE(r.name);
  const std::string family = family_of(id);
  const std::string kind = kind_of(expected_class(id));
  const std::string name = r.name;
  // rfind from position 0 tests for a prefix. A failed ASSERT leaves only this function, so the
  // walk over the table goes on with the next row.
  ASSERT_EQ(name.rfind(family + "-" + kind + "-", 0), 0u);
  // The 2 stands for the two hyphens: "CV2-MF-16-250/12L" loses 3 + 2 + 2 characters and leaves
  // "16-250/12L".
  const std::string designation = name.substr(family.size() + kind.size() + 2);
  std::map<std::string, Token> t;
  ASSERT_TRUE(parse_tokens(r.caps, t)) << r.caps;
  EXPECT_STREQ(r.bus, "PCI");
  EXPECT_STREQ(r.dsp, "MOT56301 24KI");
  EXPECT_STREQ(r.short_text, "S X");
  EXPECT_STREQ(r.transfer_modes, "INT BM");

  if (kind == "MF" || kind == "MFS") {
    std::smatch m;
    // The groups are channels, rate, bits and gain suffix. "16-250/12L" must therefore go with an
    // AI token of 12 bits whose last channel is 15, a rate of 250000 and the gains of L.
    ASSERT_TRUE(std::regex_match(designation, m, std::regex(R"((\d+)-(\d+|\d+(?:\.\d+)?M)/(\d+)(L|H|DG)?)")));
    // Looking up a missing kind with t[...] would insert a zero token, so the size has to be
    // checked before the first lookup.
    ASSERT_EQ(t.size(), 5u);
    EXPECT_EQ(t["AI"].first, 0);
    EXPECT_EQ(t["AI"].last + 1, std::stoi(m[1]));
    EXPECT_EQ(t["AI"].bits, std::stoi(m[3]));
    EXPECT_EQ(r.ai_rate, rate_of(m[2]));
    EXPECT_GE(r.ai_rate, 50'000u);
    EXPECT_LE(r.ai_rate, 2'200'000u);
    EXPECT_EQ(r.gains, kGainSuffix.at(m[4]));
    EXPECT_EQ(t["AO"].bits, 12);
    EXPECT_EQ(t["AO"].last, 1);
    EXPECT_EQ(t["DI"].last, 0);
    EXPECT_EQ(t["DO"].bits, t["DI"].bits);
    EXPECT_STREQ(r.ao_range, "B10");
    const int bits = t["AI"].bits;
    // The low half of the coding word is the XOR and the high half the mask: 0xFFF08000 splits
    // into 0x8000 and 0xFFF0.
    const std::uint32_t xor_ = r.data_coding & 0xFFFF, mask = r.data_coding >> 16;
    if (family == "CVL") {
      EXPECT_EQ(bits, 16);
      EXPECT_EQ(t["AI"].last, 15);
      EXPECT_EQ(t["DI"].bits, 24);
      EXPECT_EQ(t["CT"].bits, 24);
      EXPECT_EQ(t["CT"].last, 1);
      EXPECT_STREQ(r.ai_ranges, "0 SB5 SU10 SB10 0 DB5 DU10 DB10 ");
      EXPECT_STREQ(r.gains, "1 2 5 10");
      EXPECT_EQ(r.ao_rate, 100'000u);
      EXPECT_STREQ(r.counter_chip, "MOT56301");
      EXPECT_EQ(r.base_clock, 1'000'000u);
    } else {
      EXPECT_EQ(t["DI"].bits, family == "CV" ? 8 : 16);
      EXPECT_EQ(t["CT"].bits, 16);
      EXPECT_EQ(t["CT"].last, 2);
      EXPECT_EQ(r.ao_rate, 200'000u);
      EXPECT_STREQ(r.counter_chip, "82C54");
      EXPECT_EQ(r.base_clock, 8'000'000u);
      // A name without a gain suffix has unity gains and only the four S ranges, in a text without
      // the trailing space. Among these families only MFS boards may have such a name, as MF
      // boards need L or H.
      const bool unity = m[4].length() == 0;
      EXPECT_STREQ(r.ai_ranges, unity ? "SU5 SU10 SB5 SB10" : kEight);
      if (kind == "MF") {
        EXPECT_TRUE(m[4] == "L" || m[4] == "H");
      }
      if (family == "CV" && kind == "MFS") {
        EXPECT_EQ(t["AI"].last, 5);
        EXPECT_EQ(m[4], "H");
      }
    }
    EXPECT_EQ(r.second_clock, 1'000'000u);
    // A CV board holds 12-bit data in the low end of the word, so its XOR is 0x0800. The other
    // families hold data at the top: 14 bits leave the two lowest bits unused, hence the mask
    // 0xFFFC and the XOR 0x8000 for every width.
    if (family == "CV") {
      EXPECT_TRUE(bits == 12 || bits == 16);
      EXPECT_TRUE(t["AI"].last == 15 || t["AI"].last == 63 || kind == "MFS");
      EXPECT_EQ(xor_, bits == 12 ? 0x0800u : 0x8000u);
      EXPECT_EQ(mask, bits == 12 ? 0x0FFFu : 0xFFFFu);
    } else {
      const std::map<int, std::uint32_t> masks = {{12, 0xFFF0}, {14, 0xFFFC}, {16, 0xFFFF}};
      ASSERT_EQ(masks.count(bits), 1u);
      EXPECT_EQ(xor_, 0x8000u);
      EXPECT_EQ(mask, masks.at(bits));
    }
    return;
  }

  // Digital and analog-output boards: no analog input, the DSP counts.
  EXPECT_STREQ(r.ai_ranges, "No");
  EXPECT_STREQ(r.gains, "No");
  EXPECT_EQ(r.ai_rate, 0u);
  EXPECT_STREQ(r.counter_chip, "MOT56301");
  EXPECT_EQ(r.data_coding, 0u);
  // A digital board has DI, DO, CT and SI tokens; an analog-output board has AO as well.
  ASSERT_EQ(t.size(), kind == "DIO" ? 4u : 5u);
  EXPECT_EQ(t["CT"].bits, 24);
  EXPECT_EQ(t["CT"].last, 2);
  EXPECT_EQ(t["SI"].bits, 0);
  EXPECT_EQ(t["SI"].last, 1);
  std::smatch m;
  if (kind == "DIO") {
    ASSERT_TRUE(std::regex_match(designation, m, std::regex(R"((\d+)([A-Z]{2})?)")));
    EXPECT_EQ(t["DI"].bits, 16);
    // The name gives the total number of lines and the token counts ports of 16: "64" needs a last
    // port of 3, since (3 + 1) * 16 = 64.
    EXPECT_EQ((t["DI"].last + 1) * 16, std::stoi(m[1]));
    EXPECT_EQ(t["DO"].last, t["DI"].last);
    const std::set<int> ports = family == "CVL" ? std::set<int>{3} : std::set<int>{3, 7, 15};
    EXPECT_EQ(ports.count(t["DI"].last), 1u);
    EXPECT_STREQ(r.ao_range, "No");
    EXPECT_EQ(r.ao_rate, 0u);
    EXPECT_EQ(r.base_clock, 33'000'000u);
    EXPECT_EQ(r.second_clock, 1'000'000u);
  } else {
    ASSERT_TRUE(std::regex_match(designation, m, std::regex(R"((\d+)/(\d+)([A-Z]{2})?)")));
    EXPECT_EQ(t["AO"].bits, std::stoi(m[2]));
    EXPECT_EQ(t["AO"].last + 1, std::stoi(m[1]));
    // These are last channel numbers, so boards with 8, 16, 32 or 96 outputs are allowed.
    EXPECT_EQ(std::set<int>({7, 15, 31, 95}).count(t["AO"].last), 1u);
    EXPECT_EQ(t["DI"].bits, 8);
    EXPECT_TRUE(!std::strcmp(r.ao_range, "B10") || !std::strcmp(r.ao_range, "B40"));
    EXPECT_TRUE(r.ao_rate == 200'000u || r.ao_rate == 100'000u);
    EXPECT_EQ(r.base_clock, 0u);
    EXPECT_EQ(r.second_clock, 0u);
  }
}

void expect_all_texts(const CvModelCaps& r, const char* text) {
  for (const char* s : {r.bus, r.dsp, r.caps, r.short_text, r.ai_ranges, r.gains,
                        r.transfer_modes, r.ao_range, r.counter_chip}) {
    EXPECT_STREQ(s, text) << r.model_id;
  }
  // The OR is 0 only when all five numbers are 0. If the check fails, the value shown is the mix
  // of their bits and not any one field.
  EXPECT_EQ(r.ai_rate | r.ao_rate | r.base_clock | r.second_clock | r.data_coding, 0u);
}

TEST(ModelTable, EveryIdHasItsRowAndEveryRowFitsItsRules) {
  // Ids 257 to 654 make 654 - 257 + 1 = 398 rows. The size is asserted first because the loop
  // below indexes the table directly.
  ASSERT_EQ(CvModelTable.size(), 398u);
  std::set<std::string> names;
  for (std::uint32_t id = 257; id <= 654; ++id) {
    const CvModelCaps& r = CvModelTable[id - 257];
    // The row's place, its own id and the lookup by id must all agree. A row inserted or dropped
    // in the middle stops the test here, before its neighbours are judged by the wrong rules.
    ASSERT_EQ(r.model_id, id);
    ASSERT_EQ(cv::find_model(id), &r);
    EXPECT_EQ(cv::board_class_of(id), expected_class(id)) << id;
    // Strictly less, so that the terminating zero still fits in the field the name is copied to.
    EXPECT_LT(std::strlen(r.name), sizeof(CvAdapterInfo::name)) << id;
    switch (expected_placeholder(id)) {
      case Placeholder::NotAssigned:
        EXPECT_STREQ(r.name, "Not assigned");
        expect_all_texts(r, "No");
        break;
      case Placeholder::AllX:
        EXPECT_STREQ(r.name, "x");
        expect_all_texts(r, "x");
        break;
      case Placeholder::Reserved:
        EXPECT_STREQ(r.name, "reserved") << id;
        break;
      case Placeholder::Numbered:
        EXPECT_EQ(std::string(r.name).rfind(family_of(id) + "-" + kind_of(expected_class(id)) +
                                                "-R",
                                            0),
                  0u)
            << r.name;
        break;
      case Placeholder::None:
        // insert reports false for a name already seen. Only rows that describe a board take part,
        // since placeholders share their names.
        EXPECT_TRUE(names.insert(r.name).second) << "duplicate " << r.name;
        // PXI rows are not checked by these rules. They are held against their PCI twins in the
        // next test.
        if (id < 512) check_board(id, r);
        break;
    }
    // Placeholder texts hold no token, so every selector reads 0 from them.
    std::map<std::string, Token> t;
    if (!parse_tokens(r.caps, t)) {
      for (std::uint32_t sub = 1; sub <= 7; ++sub) EXPECT_EQ(cv::parse_caps(id, sub, 1), 0);
    }
  }
}

// A PXI form repeats its PCI twin apart from the family in its name, the CVXL bus text and the
// analog output of three analog-output boards.
TEST(ModelTable, PxiFormsRepeatTheirPciTwins) {
  int changed_outputs = 0, boards = 0;
  // The ids run from 273 + 256 to 394 + 256. The twin of a row is therefore exactly 256 places
  // earlier in the table.
  for (std::uint32_t id = 529; id <= 650; ++id) {
    const CvModelCaps& pxi = CvModelTable[id - 257];
    const CvModelCaps& pci = CvModelTable[id - 256 - 257];
    if (expected_placeholder(id) == Placeholder::Reserved) continue;
    SCOPED_TRACE(pxi.name);
    ++boards;
    const std::string pci_family = family_of(id - 256), pxi_family = family_of(id);
    EXPECT_EQ(pxi_family, pci_family == "CV2" ? "DIZE" : "CVXL");
    EXPECT_STREQ(pxi.bus, pxi_family == "CVXL" ? "PXI" : "PCI");
    // Pointers to members let one loop compare many columns. A column added to the table is not
    // compared until it is listed here or in the loop below.
    for (auto field : {&CvModelCaps::dsp, &CvModelCaps::short_text, &CvModelCaps::ai_ranges,
                       &CvModelCaps::gains, &CvModelCaps::transfer_modes,
                       &CvModelCaps::counter_chip}) {
      EXPECT_STREQ(pxi.*field, pci.*field);
    }
    for (auto field : {&CvModelCaps::ai_rate, &CvModelCaps::base_clock,
                       &CvModelCaps::second_clock, &CvModelCaps::data_coding}) {
      EXPECT_EQ(pxi.*field, pci.*field);
    }
    // These three columns may differ between twins, but only on 16-bit analog-output boards. 0x24E
    // is one such case: its output rate is 100000, while that of its twin 0x14E is 200000.
    const bool same_output = !std::strcmp(pxi.caps, pci.caps) &&
                             !std::strcmp(pxi.ao_range, pci.ao_range) &&
                             pxi.ao_rate == pci.ao_rate;
    if (!same_output) {
      ++changed_outputs;
      EXPECT_EQ(expected_class(id), 0x10u);
      EXPECT_EQ(cv::parse_caps(id, 2, 1), 16);
    } else {
      // With the family cut off, the names must match: "CVXL-X" and "CVL-X" would both leave "-X".
      // This is asked only of twins whose outputs agree.
      EXPECT_EQ(std::string(pxi.name).substr(pxi_family.size()),
                std::string(pci.name).substr(pci_family.size()));
    }
  }
  // 529 to 650 are 122 ids, and 627 to 642 and 646 to 650 take away 21 reserved ones, which leaves
  // 101.
  EXPECT_EQ(boards, 98 + 3);
  EXPECT_EQ(changed_outputs, 3);
}

TEST(ModelTable, IdsOutsideTheTableHaveNoRow) {
  for (std::uint32_t id : {0u, 1u, 256u, 655u, 0x2FFu, 0xFFFu, 0xFFFFFFFFu}) {
    EXPECT_EQ(cv::find_model(id), nullptr) << id;
    EXPECT_EQ(cv::parse_caps(id, 1, 1), 0) << id;
  }
  EXPECT_EQ(cv::board_class_of(0), 0u);
  EXPECT_EQ(cv::board_class_of(0x301), 0u);  // bit 0x200 set: class id 0x201 has no class
}

struct ParseCase {
  std::uint32_t id, subsystem, field;
  std::int32_t expected;
};

TEST(ModelTable, ParseCapsSelectsKindAndField) {
  // 257: "12:AI:0:15 12:AO:0:01 8:DI:0:0 8:DO:0:0 16:CT:0:02"
  // 331: "16:DI:0:3 16:DO:0:3 24:CT:0:2 0:SI:0:1"
  const ParseCase cases[] = {
      {257, 1, 1, 12}, {257, 1, 2, 0}, {257, 1, 3, 15}, {257, 1, 4, 16},
      {257, 2, 3, 1},  {257, 2, 4, 2},  // leading zeros
      {257, 3, 1, 8},  {257, 4, 4, 1},  {257, 5, 1, 16}, {257, 5, 4, 3},
      {257, 7, 4, 3},   // the DSP-counter selector reads the CT token too
      {257, 6, 4, 0},  {257, 0, 1, 0},  {257, 8, 1, 0},  // no kind for these selectors
      {257, 1, 0, 0},  {257, 1, 5, 0},                   // no such field
      {331, 1, 4, 0},  {331, 3, 4, 4},  {331, 5, 1, 24}, {331, 5, 4, 3},
      {596, 2, 4, 64}, {340, 2, 4, 96},  // a PXI row keeps its own tokens here
  };
  for (const ParseCase& c : cases) {
    EXPECT_EQ(cv::parse_caps(c.id, c.subsystem, c.field), c.expected)
        << c.id << " " << c.subsystem << " " << c.field;
  }
}

}  // namespace
