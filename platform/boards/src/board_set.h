// The board set: which boards the emulated driver finds, read from a text such as
// "0x111,0x14B:serial=123456" (the form of CORVANE_BOARDS).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cv::lvrt {

inline constexpr char kDefaultBoardSet[] = "0x111,0x24B";  // one PCI multifunction, one PXI digital
inline constexpr std::size_t kMaxBoards = 64;
inline constexpr std::size_t kMaxSerialDigits = 9;  // the EEPROM's serial field holds 9 + NUL

struct BoardEntry {
  std::uint32_t model_id = 0;
  std::string serial;  // digits; the factory serial when the board is new
};

// Parses the set; entries that cannot be used are reported through `report` (one line each,
// without newline) and skipped. Boards without a serial option get a stable default.
[[nodiscard]] std::vector<BoardEntry> parse_board_set(std::string_view text,
                                                     std::vector<std::string>& report);

// The set the environment asks for: CORVANE_BOARDS, or the default set when it is unset.
[[nodiscard]] std::string board_set_from_environment();

}  // namespace cv::lvrt
