// The PXI trigger routing the configurator keeps in a board's EEPROM: five words, one per
// routed signal, and the codes and combo items that stand for a trigger line.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cvxiconf {

enum class Signal : std::uint8_t { CvStartIn, ClStartIn, CvStartOut, ClStartOut, XtrigIn };
inline constexpr int kSignals = 5;
inline constexpr std::array<Signal, kSignals> kAllSignals = {Signal::CvStartIn, Signal::ClStartIn, Signal::CvStartOut,
                                                             Signal::ClStartOut, Signal::XtrigIn};
inline constexpr int kBoards = 3;  // rows of the window

// The board's EEPROM image as the configurator reads and writes it, and where the routing is.
inline constexpr int kImageWords = 256;
inline constexpr int kFirstRoutingWord = 150;
// The command of the board's routing register: a read restarts its sequence, the next five
// writes carry the codes in word order.
inline constexpr std::uint32_t kRoutingCommand = 0xAFFFF0;

// Item 0 "DISABLED" (code 0), items 1-8 "PXI_TRIG0".."PXI_TRIG7" (codes 8-15), and on the
// external trigger input only item 9 "PXI_STAR" (code 7).
inline constexpr int kDisabledItem = 0;
inline constexpr int kNoItem = -1;
inline constexpr int kStarItem = 9;

struct PxiTriggerRouting {
  std::array<std::uint16_t, kSignals> words{};  // EEPROM words 150 to 154
};

[[nodiscard]] constexpr int WordOf(Signal s) { return kFirstRoutingWord + static_cast<int>(s); }
[[nodiscard]] constexpr bool IsOutput(Signal s) { return s == Signal::CvStartOut || s == Signal::ClStartOut; }

// The combo's name on the form ("b1_CV_START_IN") and its column header ("CV START IN").
[[nodiscard]] std::string ComboName(int board, Signal s);
[[nodiscard]] std::string_view Header(Signal s);
[[nodiscard]] std::vector<std::string> Items(Signal s);

// The item a stored word shows: any value the signal does not accept shows "DISABLED".
[[nodiscard]] int ItemOfCode(Signal s, std::uint32_t code);
// The code an item sends; no selection (or an item the signal lacks) sends 0.
[[nodiscard]] std::uint16_t CodeOfItem(Signal s, int item);

}  // namespace cvxiconf
