/*
 * Runs one session over up to three boards: Start opens the driver and fills a row per board,
 * Select edits the rows, Update writes the shown ones to the hardware, and Close gives everything
 * back. The rows in boards_ are the state these steps share. Two flags divide the work: opened
 * marks what Close must release, shown marks what Update may write. A failing call leaves its code
 * in error_, which the message boxes print.
 */
#include "Configurator.h"

#include <cstring>
#include <utility>

#include "vcl/Notifier.h"

namespace cvxiconf {
namespace {

// What the program reserves on each board while its window is open.
constexpr DWORD kReserved[] = {DigitalIn, DigitalOut, CalDiag};

void ShowError(const std::string& text) { vcl::ShowMessage(vcl::MessageKind::Error, kTitle, text); }

// strnlen stops after 20 characters, so a serial with no terminator among them is cut there
// instead of being read further.
std::string SerialOf(const CvAdapterInfo& info) {
  constexpr std::size_t kSerialField = 20;  // the text the label shows, at most
  const char* serial = info.serial;
  return std::string(serial, strnlen(serial, kSerialField));
}

}  // namespace

Configurator::Configurator() {
  for (int b = 0; b < kBoards; ++b) boards_[static_cast<std::size_t>(b)].label = "Board " + std::to_string(b + 1);
}

Configurator::~Configurator() { Close(); }

// Prints error_ as the last call left it, so it has to run before another board call overwrites
// the code.
bool Configurator::Failed(const char* call) const {
  ShowError(std::string(call) + " failed with Error = " + std::to_string(error_));
  return false;
}

void Configurator::Start() {
  error_ = 0;
  if (!CvDriverOpen(&driver_, &error_, &adapters_)) {
    ShowError("CvDriverOpen failed with " + std::to_string(error_));
    return;
  }
  driverOpen_ = true;
  // The driver may count more adapters than the window has rows; those past kBoards are not
  // opened.
  for (DWORD n = 0; n < adapters_ && n < kBoards; ++n) StartBoard(static_cast<int>(n), boards_[n]);
}

void Configurator::StartBoard(int number, BoardRow& row) {
  const auto adapter = static_cast<DWORD>(number);
  CvAdapterInfo info{};
  if (!_CvGetAdapterInfo(adapter, &error_, &info)) Failed("CvGetAdapterInfo");
  if (!_CvAdapterOpen(adapter, &error_, &row.adapter)) {
    // Nothing to reserve, show or update on a board that did not open.
    Failed("CvAdapterOpen");
    return;
  }
  row.opened = true;
  for (DWORD kind : kReserved)
    if (!CvAdapterAcquireSubsystem(row.adapter, &error_, kind, 1)) Failed("CvAdapterAcquireSubsystem");
  DWORD read = 0;
  if (!_CvAdapterEepromRead(row.adapter, &error_, kImageWords, row.image.data(), &read)) {
    Failed("CvAdapterEepromRead");
    return;
  }
  // The highest index used below is 154, so at least 155 words must have arrived. With fewer, the
  // board stays open but hidden.
  if (read <= static_cast<DWORD>(WordOf(Signal::XtrigIn))) {
    ShowError("CvAdapterEepromRead read " + std::to_string(read) + " of " + std::to_string(kImageWords) + " words");
    return;
  }
  for (Signal s : kAllSignals) row.items[static_cast<int>(s)] = ItemOfCode(s, row.image[static_cast<std::size_t>(WordOf(s))]);
  row.label = "S/N " + SerialOf(info);
  row.shown = true;
}

void Configurator::Close() {
  if (closed_) return;
  closed_ = true;
  for (BoardRow& row : boards_) {
    // Goes by opened, not shown: a board whose EEPROM read failed is hidden, yet its handle still
    // has to be closed.
    if (!row.opened) continue;
    for (DWORD kind : kReserved)
      if (!CvAdapterAcquireSubsystem(row.adapter, &error_, kind, 0)) Failed("CvAdapterAcquireSubsystem");
    if (!_CvAdapterClose(row.adapter, &error_)) Failed("CvAdapterClose");
    row.opened = false;
    row.shown = false;
  }
  if (driverOpen_ && !CvDriverClose(driver_, &error_)) Failed("CvDriverClose");
  driverOpen_ = false;
}

// Passes over only the asking slot itself, so the same board's other output counts too. Callers
// must rule out items 0 and -1 first, or two disabled outputs would count as sharing a line.
bool Configurator::OutputLineTaken(int board, Signal s, int item) const {
  for (int b = 0; b < kBoards; ++b)
    for (Signal other : {Signal::CvStartOut, Signal::ClStartOut})
      if ((b != board || other != s) && Item(b, other) == item) return true;
  return false;
}

bool Configurator::Select(int board, Signal s, int item) {
  int& slot = boards_.at(static_cast<std::size_t>(board)).items[static_cast<int>(s)];
  // Storing before the check does not disturb it, since the check skips this slot. A refused item
  // is replaced by 0, not by the earlier choice.
  slot = item;
  if (!IsOutput(s) || item <= kDisabledItem || !OutputLineTaken(board, s, item)) return true;
  vcl::ShowMessage(vcl::MessageKind::Warning, kConflictCaption, kConflictText);
  slot = kDisabledItem;
  return false;
}

// Needed although Select checks each choice, because StartBoard loads the stored words unchecked:
// code 10 in two outputs gives item 3 in both.
bool Configurator::OutputsConflict() const {
  for (int b = 0; b < kBoards; ++b)
    for (Signal s : {Signal::CvStartOut, Signal::ClStartOut})
      if (const int item = Item(b, s); item > kDisabledItem && OutputLineTaken(b, s, item)) return true;
  return false;
}

bool Configurator::Update() {
  if (OutputsConflict()) {
    vcl::ShowMessage(vcl::MessageKind::Warning, kConflictCaption, kConflictText);
    return false;
  }
  bool all = true;
  for (BoardRow& row : boards_)
    if (row.shown && !UpdateBoard(row)) all = false;
  return all;
}

bool Configurator::UpdateBoard(BoardRow& row) {
  // The image is made in a copy: what a failed step leaves behind never reaches the EEPROM.
  std::array<WORD, kImageWords> image{};
  DWORD read = 0;
  if (!_CvAdapterEepromRead(row.adapter, &error_, kImageWords, image.data(), &read)) return Failed("CvAdapterEepromRead");
  // All 256 words are written back, so after a short read the missing ones would be stored as the
  // zeros of the fresh copy.
  if (read != kImageWords) {
    ShowError("CvAdapterEepromRead read " + std::to_string(read) + " of " + std::to_string(kImageWords) + " words");
    return false;
  }
  DWORD unused = 0;
  if (!_CvDIO256CmdRead(row.adapter, &error_, kRoutingCommand, &unused)) return Failed("CvDIO256CmdRead");
  for (Signal s : kAllSignals) {
    const std::uint16_t code = CodeOfItem(s, row.items[static_cast<int>(s)]);
    image[static_cast<std::size_t>(WordOf(s))] = code;
    if (!_CvDIO256CmdWrite(row.adapter, &error_, kRoutingCommand, code)) return Failed("CvDIO256CmdWrite");
  }
  if (!_CvAdapterEepromWrite(row.adapter, &error_, image.data(), kImageWords)) return Failed("CvAdapterEepromWrite");
  row.image = image;
  return true;
}

}  // namespace cvxiconf
