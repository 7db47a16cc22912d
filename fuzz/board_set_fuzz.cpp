// Any text as CORVANE_BOARDS: every board taken is a known model with a serial of 1 to 9 digits,
// never the same board twice and never more than 64; every entry skipped is reported once, on
// one line with no control character.
#include <cstdint>
#include <string>
#include <vector>

#include "board_set.h"
#include "fuzz_support.h"
#include "model_traits.h"

using namespace cv::lvrt;
using fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::Text(data, size);
  std::vector<std::string> report;
  const std::vector<BoardEntry> boards = parse_board_set(text, report);

  Check(boards.size() <= kMaxBoards);
  for (std::size_t i = 0; i < boards.size(); ++i) {
    Check(is_known_model(boards[i].model_id));
    Check(!boards[i].serial.empty() && boards[i].serial.size() <= kMaxSerialDigits);
    for (char c : boards[i].serial) Check(c >= '0' && c <= '9');
    for (std::size_t j = 0; j < i; ++j)
      Check(boards[j].model_id != boards[i].model_id || boards[j].serial != boards[i].serial);
  }
  // Entries are what lies between commas; blank ones are passed over.
  std::size_t entries = 1;
  for (char c : text) entries += c == ',' ? 1 : 0;
  Check(boards.size() + report.size() <= entries);
  for (const std::string& line : report)
    for (unsigned char c : line) Check(c >= 0x20 && c != 0x7F);

  // The set parses the same again: a board keeps its serial, and so its state files.
  std::vector<std::string> again;
  const std::vector<BoardEntry> second = parse_board_set(text, again);
  Check(second.size() == boards.size() && again == report);
  for (std::size_t i = 0; i < boards.size(); ++i)
    Check(second[i].model_id == boards[i].model_id && second[i].serial == boards[i].serial);
  return 0;
}
