/*
 * Translates between a combo's list position and the routing code stored for it, and builds the
 * combos' texts. ItemOfCode and CodeOfItem are inverses for the line and star codes a signal
 * accepts; any other code becomes item 0, which is sent as code 0.
 */
#include "PxiRouting.h"

namespace cvxiconf {
namespace {

constexpr std::uint16_t kFirstLineCode = 8;  // PXI_TRIG0
constexpr int kLines = 8;
constexpr std::uint16_t kStarCode = 7;

int ItemCount(Signal s) { return s == Signal::XtrigIn ? kStarItem + 1 : kLines + 1; }

}  // namespace

std::string ComboName(int board, Signal s) {
  static constexpr std::string_view kNames[] = {"CV_START_IN", "CL_START_IN", "CV_START_OUT", "CL_START_OUT",
                                                "XTRIG_IN"};
  return "b" + std::to_string(board + 1) + "_" + std::string(kNames[static_cast<int>(s)]);
}

std::string_view Header(Signal s) {
  static constexpr std::string_view kHeaders[] = {"CV START IN", "CL START IN", "CV START OUT", "CL START OUT",
                                                  "XTRIG IN"};
  return kHeaders[static_cast<int>(s)];
}

std::vector<std::string> Items(Signal s) {
  std::vector<std::string> items{"DISABLED"};
  for (int line = 0; line < kLines; ++line) items.push_back("PXI_TRIG" + std::to_string(line));
  if (s == Signal::XtrigIn) items.emplace_back("PXI_STAR");
  return items;
}

// Code 10 gives 10 - 8 + 1 = item 3, while 16 lies just past the eight lines and gives 0.
int ItemOfCode(Signal s, std::uint32_t code) {
  if (code >= kFirstLineCode && code < kFirstLineCode + kLines) return static_cast<int>(code - kFirstLineCode) + 1;
  if (code == kStarCode && s == Signal::XtrigIn) return kStarItem;
  return kDisabledItem;
}

// Item 3 gives 8 + 3 - 1 = code 10. The range check lets item 9 through for XtrigIn alone, so the
// star test need not look at the signal.
std::uint16_t CodeOfItem(Signal s, int item) {
  if (item <= kDisabledItem || item >= ItemCount(s)) return 0;
  if (item == kStarItem) return kStarCode;
  return static_cast<std::uint16_t>(kFirstLineCode + item - 1);
}

}  // namespace cvxiconf
