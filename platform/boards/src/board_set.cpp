/*
 * Turns the text of a board set into a list of boards. The text is cut at commas into entries, and
 * each entry at colons into a model id and options; spaces and tabs around the parts are dropped.
 * An entry fails alone: its error goes to the report and the rest are still read, so the list may
 * be shorter than the text or empty. Model, serial, board limit and duplicates are checked before
 * a board joins the list.
 */
#include "board_set.h"

#include <charconv>
#include <cstdlib>

#include "model_traits.h"
#include "platform_files/safe_files.h"

namespace cv::lvrt {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<std::uint32_t> parse_model_id(std::string_view s) {
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    base = 16;
  }
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
  // The whole text must be a number: "273" and "0x111" give 273, while "273a", a bare "0x" and a
  // value past 32 bits give nothing.
  if (ec != std::errc{} || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return value;
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A serial that stays the same for the same model at the same place in the set.
std::string default_serial(std::uint32_t model_id, std::size_t index) {
  // The default set shows the pattern: 0x111 (273) at place 0 gets 273001 and 0x24B (587) at place
  // 1 gets 587002.
  return std::to_string(model_id * 1000 + static_cast<std::uint32_t>(index) + 1);
}

// Reads one entry; the error text when it cannot be used.
std::optional<std::string> parse_entry(std::string_view entry, std::size_t index, BoardEntry& out) {
  std::string_view id_text = entry.substr(0, entry.find(':'));
  std::optional<std::uint32_t> id = parse_model_id(trim(id_text));
  if (!id) return "not a model id";
  if (!is_known_model(*id)) return "no board has this model id";
  out.model_id = *id;
  std::string_view rest = id_text.size() < entry.size() ? entry.substr(id_text.size() + 1) : "";
  // A colon promises an option, so "0x111:" is refused for its empty key.
  bool has_options = id_text.size() < entry.size();
  while (has_options) {
    std::size_t colon = rest.find(':');
    std::string_view option = trim(rest.substr(0, colon));
    std::size_t eq = option.find('=');
    std::string_view key = trim(option.substr(0, eq));
    std::string_view value = eq == std::string_view::npos ? "" : trim(option.substr(eq + 1));
    if (key == "serial") {
      if (!all_digits(value) || value.size() > kMaxSerialDigits) return "serial must be 1 to 9 digits";
      out.serial = value;
    } else {
      return "unknown option \"" + corvane::files::printable(key) + "\"";
    }
    if (colon == std::string_view::npos) break;
    rest = rest.substr(colon + 1);
  }
  if (out.serial.empty()) out.serial = default_serial(out.model_id, index);
  return std::nullopt;
}

}  // namespace

std::vector<BoardEntry> parse_board_set(std::string_view text, std::vector<std::string>& report) {
  std::vector<BoardEntry> boards;
  std::size_t position = 0;
  while (true) {
    std::size_t comma = text.find(',');
    std::string_view entry = trim(text.substr(0, comma));
    if (!entry.empty()) {
      BoardEntry board;
      std::optional<std::string> error = parse_entry(entry, position, board);
      if (!error && boards.size() >= kMaxBoards) error = "more than 64 boards";
      if (!error) {
        // Two boards of one model may stand together if their serials differ; an equal pair would
        // share one file stem.
        for (const BoardEntry& b : boards) {
          if (b.model_id == board.model_id && b.serial == board.serial) error = "the same board twice";
        }
      }
      if (error) {
        // The text comes from the environment: echoed as it came, it could forge lines or steer
        // the terminal.
        report.push_back("CORVANE_BOARDS entry \"" + corvane::files::printable(entry) + "\" skipped: " + *error);
      } else {
        boards.push_back(std::move(board));
      }
      // Counts refused entries too but not blank ones, so a refused entry does not shift the
      // default serials of the boards after it.
      ++position;
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return boards;
}

std::string board_set_from_environment() {
  const char* value = std::getenv("CORVANE_BOARDS");
  // A variable set to an empty text gives no boards; only an unset one selects the default.
  return value != nullptr ? std::string(value) : std::string(kDefaultBoardSet);
}

}  // namespace cv::lvrt
