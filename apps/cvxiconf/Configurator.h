// The configurator's window state without the window: the boards it found, the item of each of
// the fifteen combos, the output-conflict rule, and the UPDATE sequence that sends the routing
// to each board and stores it in the board's EEPROM. It drives the boards through the board
// API's Windows form and shows every failure at once through the notifier.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "PxiRouting.h"
#include "corvane/corvane32.h"

namespace cvxiconf {

inline constexpr char kTitle[] = "DIZE Configurator";
inline constexpr char kConflictCaption[] = "Selection conflict";
inline constexpr char kConflictText[] = "Outputs cannot share PXI lines";

struct BoardRow {
  bool opened = false;  // the adapter is open (and closed again by Close)
  bool shown = false;   // its label and combos are visible
  HANDLE adapter = nullptr;
  std::string label;    // "Board 1" until the board is found, then "S/N " + serial
  std::array<int, kSignals> items{kNoItem, kNoItem, kNoItem, kNoItem, kNoItem};
  // The board's own image: one per board, so that a failed read never shows another's words.
  std::array<WORD, kImageWords> image{};
};

class Configurator {
 public:
  Configurator();
  ~Configurator();
  Configurator(const Configurator&) = delete;
  Configurator& operator=(const Configurator&) = delete;

  // FormCreate: opens the driver and the first three adapters, reserves their digital-input,
  // digital-output and calibration subsystems and shows their routing from the EEPROM.
  void Start();
  // FormClose: releases and closes what Start opened, then the driver. Runs once.
  void Close();

  [[nodiscard]] const BoardRow& Board(int board) const { return boards_.at(static_cast<std::size_t>(board)); }
  [[nodiscard]] int Item(int board, Signal s) const { return Board(board).items[static_cast<int>(s)]; }

  // A combo changed. An output set to a line another output uses shows the conflict box and
  // goes back to "DISABLED" (false); inputs take any item.
  bool Select(int board, Signal s, int item);

  // UPDATE: refuses a conflict among the outputs; else, per shown board, reads the image,
  // restarts the routing sequence, sends the five codes (storing them in words 150-154) and
  // writes the image. A failed call is shown and ends that board's sequence before the EEPROM
  // is written, so the board keeps its old image or takes the new one whole. True when every
  // board took its routing.
  bool Update();

 private:
  [[nodiscard]] bool OutputsConflict() const;
  [[nodiscard]] bool OutputLineTaken(int board, Signal s, int item) const;
  [[nodiscard]] bool UpdateBoard(BoardRow& row);
  void StartBoard(int number, BoardRow& row);
  // Shows "<call> failed with Error = <code>"; false, for the caller to return.
  bool Failed(const char* call) const;

  HANDLE driver_ = nullptr;
  bool driverOpen_ = false;
  bool closed_ = false;
  DWORD adapters_ = 0;
  mutable DWORD error_ = 0;  // the error word every call writes
  std::array<BoardRow, kBoards> boards_;
};

}  // namespace cvxiconf
