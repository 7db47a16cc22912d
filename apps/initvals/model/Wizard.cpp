/*
 * Runs a session on one open board at a time: it lists the boards, opens the chosen one, reads its
 * EEPROM into image_ and shows it as texts in page_ and cal_. Edits on the startup page change
 * only those texts; a write merges them into a copy of the image, which becomes image_ once the
 * driver has taken it. The flags adapterOpen_, calReserved_ and driverOpen_ record what has to be
 * given back. A write also depends on pageIsBoards_ and wordsRead_, which tell whether the page
 * and the image really came from this board.
 */
#include "Wizard.h"

#include <algorithm>
#include <cstring>

#include "Messages.h"
#include "PackedModelTable.h"
#include "TCorvaneException.h"
#include "TextHelpers.h"
#include "Values.h"
#include "vcl/Notifier.h"

namespace initvals {
namespace {

constexpr int kFirstHiddenTabDac = 32;  // DACs 32-95 sit on the tabs the older build shows on 96-DAC boards
const std::string kUnderline(51, '_');

constexpr char kHelpText[] =
    "The Startup Configuration Wizard reads, displays, sets and writes the values with which the "
    "analog-output and digital-I/O boards come up; they take effect after the next power-up or "
    "reset.\n\n"
    "Adapter information: the driver, PCI and board facts of the board chosen in the list.\n"
    "Startup State Configuration: the startup values of that board.\n\n"
    "Digital-I/O boards: the direction of each 16-bit port (Input or Output) and its output "
    "value in hexadecimal; \"Port x Value\" opens a dialog that sets the value bit by bit.\n"
    "Analog-output boards: a 16-bit hexadecimal code for each DAC (0000 = -10 V, 8000 = 0 V, "
    "FFFF = +10 V); \"DACx\" opens a dialog that takes the value as a voltage. Reset sets every "
    "DAC edit to the chosen value.\n\n"
    "Read: reads the board's EEPROM again. Write: stores the values shown in the EEPROM. "
    "Close: ends the program. Help: this text.\n\n"
    "The board loads its startup values from the EEPROM about 200 ms after a system reset.";

// Returns the text the edit should hold from now on: "12345" is cut to "1234", while "12G" shows
// the message and becomes "0". A blank text passes, so an edit can be emptied before it is
// retyped.
std::string HexEditCheck(std::string text) {
  if (text.size() > 4) text.resize(4);  // the edits take four characters
  if (!apps::IsBlank(text) && !TryParseHex(text)) {
    ShowText(kHexOnly);
    return "0";
  }
  return text;
}

}  // namespace

std::string GridColumnHeader(int column) { return "$000" + std::to_string(column); }
// The header is the offset of the row's first word within the calibration area, not its EEPROM
// word number.
std::string GridRowHeader(int row) { return "$" + Hex(static_cast<std::uint32_t>(row * kGridColumns), 4); }

Wizard::Wizard(const Layout& layout) : layout_(layout) {
  page_.dacText.assign(static_cast<std::size_t>(layout.dacEdits), "0000");
  page_.dacEnabled.assign(static_cast<std::size_t>(layout.dacEdits), false);
  for (auto& row : cal_.cells) row.fill("0000");
}

// Close holds back std::exception failures, which must not leave a destructor.
Wizard::~Wizard() { Close(); }

// The newer layout looks only at the first argument, the older one at all of them: "x /c" turns
// the page on only in the older layout.
bool Wizard::HiddenPageSwitch(const Layout& layout, std::span<const std::string> arguments) {
  const auto isSwitch = [](const std::string& a) { return a == "/c" || a == "/C"; };
  if (!layout.writesWordsRead) return !arguments.empty() && isSwitch(arguments.front());
  return std::any_of(arguments.begin(), arguments.end(), isSwitch);
}

// The buffer starts as the current image, so after a short read the words beyond its end keep
// their earlier values. wordsRead_ is what tells the two parts apart.
StartupImage::Words Wizard::ReadWords(int count) {
  // Read into a copy: a failed read leaves the image as it was.
  StartupImage::Words words = image_.words();
  DWORD read = 0;
  if (!_CvAdapterEepromRead(adapter_, &error_, static_cast<DWORD>(count), words.data(), &read))
    apps::Fail("_CvAdapterEepromRead", error_);
  // Capped at the number asked for, because the older layout later uses it as the length of a
  // write from the image array.
  wordsRead_ = std::min<DWORD>(read, static_cast<DWORD>(count));
  return words;
}

// A failure while listing or opening ends the start: whatever is open is closed and false
// returned. A failure in the two later steps is only shown and still gives true; without a
// successful ReadImage, pageIsBoards_ stays false and blocks writing.
bool Wizard::Start() {
  const bool found = Guarded([this] { EnumerateBoards(); });
  if (!found) {
    Guarded([this] { CloseBoard(); });
    vcl::ShowMessage(vcl::MessageKind::Error, kNoBoardCaption, kNoBoardText);
    return false;
  }
  Guarded([this] { ShowAdapterInfo(); });
  Guarded([this] { ReadImage(); });
  return true;
}

void Wizard::EnumerateBoards() {
  adapterOpen_ = false;
  DWORD count = 0;
  if (!CvDriverOpen(&driver_, &error_, &count)) apps::Fail("CvDriverOpen", error_);
  // Set before the count is tested, so that Close still closes the driver when no adapter is
  // found.
  driverOpen_ = true;
  if (count == 0) throw apps::TCorvaneException("Adapters not found", 0);
  entries_.clear();
  for (DWORD n = 0; n < count; ++n) entries_.push_back(EntryFor(n));
  selected_ = 0;
  OpenSelectedBoard();
}

// A board that cannot be opened or read still gets an entry. The list index therefore stays equal
// to the adapter number, which OpenSelectedBoard relies on.
std::string Wizard::EntryFor(DWORD number) {
  error_ = 0;
  if (!_CvAdapterOpen(number, &error_, &adapter_)) return kNotAvailable;
  adapterOpen_ = true;
  std::string entry = kNotAvailable;
  StartupImage::Words words = image_.words();
  DWORD read = 0;
  if (CvGetPciConfiguration(adapter_, &error_, &pci_) &&
      _CvAdapterEepromRead(adapter_, &error_, static_cast<DWORD>(layout_.enumerationWords), words.data(), &read)) {
    image_ = StartupImage(words);
    entry = ModelName() + " : " + image_.Serial();
  }
  // Cleared before the close, so that a failed close is not tried a second time by the CloseBoard
  // call in Start.
  adapterOpen_ = false;
  if (!_CvAdapterClose(adapter_, &error_)) apps::Fail("CvAdapterClose", error_);
  return entry;
}

std::string Wizard::ModelName() const {
  const apps::PackedModelTable& table = apps::WizardModelTable();
  const apps::PackedModelRow* row = table.FindRow(pci_.subsystem_id);
  if (row == nullptr) return kUnknownBoard;
  return std::string(table.Text(row->model_name));
}

// Each flag is set right after its driver call has succeeded, so when a later step fails
// CloseBoard gives back exactly what was obtained. The page is arranged for the board's kind last,
// once its PCI configuration is known.
void Wizard::OpenSelectedBoard() {
  Arrange({});  // until this board is open and known, it has no startup settings
  // Stays false until ReadImage has filled the page; otherwise the previous board's texts could be
  // written to this one.
  pageIsBoards_ = false;
  if (!_CvAdapterOpen(static_cast<DWORD>(selected_), &error_, &adapter_)) apps::Fail("_CvAdapterOpen", error_);
  adapterOpen_ = true;
  if (!CvGetPciConfiguration(adapter_, &error_, &pci_)) apps::Fail("CvGetPciConfiguration", error_);
  // The older layout reads just 30 words here, enough for the serial number in words 1-5 that
  // ShowAdapterInfo prints. The startup values come with ReadImage.
  image_ = StartupImage(ReadWords(layout_.enumerationWords));
  if (!CvAdapterAcquireSubsystem(adapter_, &error_, CalDiag, 1)) apps::Fail("CvAdapterAcquireSubsystem", error_);
  calReserved_ = true;
  Arrange(Kind());
}

void Wizard::Arrange(BoardKind kind) {
  page_.panel = kind.panel;
  page_.writeEnabled = kind.panel != Panel::None;
  page_.resetShown = kind.panel == Panel::Ao;
  for (int p = 0; p < kPorts; ++p) page_.portEnabled[static_cast<std::size_t>(p)] = kind.panel == Panel::Dio && p < kind.count;
  // With 96 edits and an 8-DAC board this enables DACs 0-7 and also 32-95, but dacTabs is then 1,
  // so the tabs of the latter are not shown. With 32 edits the second condition never applies.
  for (int d = 0; d < layout_.dacEdits; ++d)
    page_.dacEnabled[static_cast<std::size_t>(d)] = kind.panel == Panel::Ao && (d < kind.count || d >= kFirstHiddenTabDac);
  page_.dacTabs = kind.panel == Panel::Ao && kind.count > kFirstHiddenTabDac ? 3 : 1;
}

// Does nothing when no adapter is open, so it may be called after a partly failed opening or twice
// in a row.
void Wizard::CloseBoard() {
  if (!adapterOpen_) return;
  // Close even when the release fails: the close gives back what the adapter holds.
  apps::CleanupSteps steps;
  // The release is tried only if the subsystem was acquired, and it must come before the close,
  // while the adapter handle is still open.
  if (calReserved_ && !CvAdapterAcquireSubsystem(adapter_, &error_, CalDiag, 0))
    steps.Failed("CvAdapterAcquireSubsystem", error_);
  calReserved_ = false;
  if (!_CvAdapterClose(adapter_, &error_)) steps.Failed("CvAdapterClose", error_);
  adapterOpen_ = false;
  // Comes last, when both flags are already down, so a reported failure does not make the next
  // call repeat these steps.
  steps.Finish();
}

// closed_ is set first, so the destructor does nothing after an explicit Close. The board goes
// before the driver, and a failure on the board does not keep the driver from being closed.
void Wizard::Close() {
  if (closed_) return;
  closed_ = true;
  try {
    CloseBoard();
  } catch (const std::exception&) {
  }
  if (driverOpen_) (void)CvDriverClose(driver_, &error_);
  driverOpen_ = false;
}

// An index outside the list, such as the -1 of an empty selection, is ignored. Choosing the
// current board again closes and reopens it. Failures are not caught here but go to the caller.
void Wizard::SelectBoard(int index) {
  if (index < 0 || index >= static_cast<int>(entries_.size())) return;
  CloseBoard();
  selected_ = index;
  OpenSelectedBoard();
  ShowAdapterInfo();
  ReadImage();
}

void Wizard::ShowAdapterInfo() {
  if (!adapterOpen_) return;
  info_.clear();
  if (!CvGetVersion(driver_, &error_, &version_)) apps::Fail("CvGetVersion", error_);
  // The driver's text field has a fixed size, so the length is bounded in case no zero byte ends
  // it.
  const auto text = [](const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); };
  info_.insert(info_.end(), {"Driver info", kUnderline, "", "Major version :\t" + std::to_string(version_.major),
                             "Minor version :\t" + std::to_string(version_.minor),
                             "Build type : \t" + std::string(1, version_.build),
                             "Build time stamp : \t" + text(version_.stamp, sizeof version_.stamp) + "\r\n"});
  info_.insert(info_.end(), {"PCI info", kUnderline, "", "Vendor ID :\t0x" + Hex(pci_.vendor_id, 4),
                             "Device ID :\t0x" + Hex(pci_.device_id, 4), "Revision ID :\t0x" + Hex(pci_.revision_id, 4),
                             "Base address :\t0x" + Hex(pci_.base_address, 8),
                             "Interrupt line :\t0x" + Hex(pci_.interrupt_line, 2),
                             "Subsystem ID :\t0x" + Hex(pci_.subsystem_id, 4) + "\r\n"});
  info_.insert(info_.end(), {"Board info", kUnderline, ""});
  const apps::PackedModelTable& table = apps::WizardModelTable();
  // The row is null for a board the table does not know; its table fields then appear as empty
  // texts.
  const apps::PackedModelRow* row = table.FindRow(pci_.subsystem_id);
  // Packed fields are read by value.
  const auto field = [&](auto read) { return row == nullptr ? std::string() : std::string(table.Text(read(*row))); };
  info_.insert(info_.end(), {"Board Name :\t" + ModelName(), "Serial Number :\t" + image_.Serial(),
                             "Bus Type :\t" + field([](const apps::PackedModelRow& r) -> apps::TextRef { return r.bus; }),
                             "DSP RAM :\t" + field([](const apps::PackedModelRow& r) -> apps::TextRef { return r.dsp; }),
                             "Channels :\t\t" + field([](const apps::PackedModelRow& r) -> apps::TextRef { return r.capabilities; }),
                             "Trig Caps :\t" + field([](const apps::PackedModelRow& r) -> apps::TextRef { return r.flags; }),
                             "Transfer Types :\t" + field([](const apps::PackedModelRow& r) -> apps::TextRef { return r.transfer_modes; })});
}

// Asks for all 155 words in either layout. When a repeated read fails, the image, the page,
// wordsRead_ and the flag all stay as the last good read left them.
void Wizard::ReadImage() {
  image_ = StartupImage(ReadWords(kImageWords));
  Fill();
  pageIsBoards_ = true;
}

// Fills port, DAC and calibration fields alike, whatever the board's kind. Disabled edits
// therefore also hold the EEPROM's words, which WriteImage relies on when it stores all of them.
void Wizard::Fill() {
  for (int i = 0; i < kCalibrationBytes; ++i) cal_.table[static_cast<std::size_t>(i)] = image_.CalibrationByte(i);
  // The cells show the same words as cal_.table, but as whole words where the table holds single
  // bytes, so both are filled from one image.
  for (int r = 0; r < kGridRows; ++r)
    for (int c = 0; c < kGridColumns; ++c)
      cal_.cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = Hex(image_.Word(kCalibrationFirstWord + r * kGridColumns + c), 4);
  for (int p = 0; p < kPorts; ++p) {
    page_.portInput[static_cast<std::size_t>(p)] = image_.PortIsInput(p);
    page_.portText[static_cast<std::size_t>(p)] = Hex(image_.Word(layout_.portValueWord + p), 4);
  }
  for (int d = 0; d < layout_.dacEdits; ++d) page_.dacText[static_cast<std::size_t>(d)] = Hex(image_.Word(kDacFirstWord + d), 4);
  page_.serial = image_.Serial();
  page_.manufactureDate = image_.ManufactureDate();
  page_.calibrationDate = image_.CalibrationDate();
  // The chosen chip and DAC survive a new read; only the value shown for them is renewed.
  cal_.value = Hex(cal_.table[static_cast<std::size_t>(cal_.chip * kCalibrationDacs + cal_.dac)], 2);
  FillHiddenPage(image_);
}

// For a 4-port board in the older layout this is 36 + 4 - 1 = 39.
int Wizard::HighestEditableWord() const {
  const BoardKind kind = Kind();
  switch (kind.panel) {
    case Panel::Dio: return layout_.portValueWord + kind.count - 1;
    case Panel::Ao: return kDacFirstWord + kind.count - 1;
    case Panel::None: break;
  }
  return kDirectionWordHigh;  // the header
}

// The older layout writes back only what it read, so the read must reach the last editable word:
// 54 + 96 - 1 = 149 on a 96-DAC board, hence 150 words. The newer layout writes the whole image
// and needs all 155, or words left from an earlier read would be stored.
int Wizard::WordsNeeded() const { return layout_.writesWordsRead ? HighestEditableWord() + 1 : kImageWords; }

bool Wizard::Write() { return WriteImage(image_); }

// Takes the image by value as a working copy, so a refused question, a bad text or a failed write
// leaves image_ as it was. The two checks come before the question, so the user is not asked about
// a write that cannot happen.
bool Wizard::WriteImage(StartupImage image) {
  if (!adapterOpen_ || !pageIsBoards_)
    throw apps::TCorvaneException("The page does not show this board's EEPROM: read it before writing", 0);
  if (static_cast<int>(wordsRead_) < WordsNeeded())
    throw apps::TCorvaneException(
        "Only " + std::to_string(wordsRead_) + " EEPROM words were read: read the board again before writing", 0);
  if (!Confirm(kWriteQuestion)) return false;
  // Done before the panel's fields, so where both set the same word the startup page's value is
  // the one stored.
  AssembleHiddenPage(image);
  switch (Kind().panel) {
    case Panel::Dio:
      image.SetDirections(page_.portInput);
      // All eight ports are stored even on a 4-port board; the disabled ones carry the texts that
      // Fill made. A text that does not parse throws here, before anything has reached the EEPROM.
      for (int p = 0; p < kPorts; ++p)
        image.SetWord(layout_.portValueWord + p, static_cast<std::uint16_t>(ParseHex(page_.portText[static_cast<std::size_t>(p)])));
      break;
    case Panel::Ao:
      for (int d = 0; d < layout_.dacEdits; ++d)
        image.SetWord(kDacFirstWord + d, static_cast<std::uint16_t>(ParseHex(page_.dacText[static_cast<std::size_t>(d)])));
      break;
    case Panel::None: break;
  }
  const DWORD count = layout_.writesWordsRead ? wordsRead_ : static_cast<DWORD>(kImageWords);
  if (!_CvAdapterEepromWrite(adapter_, &error_, image.words().data(), count))
    apps::Fail("_CvAdapterEepromWrite", error_);
  // Taken over only after the driver reported success, so image_ keeps matching what the board was
  // last known to hold.
  image_ = image;
  return true;
}

// Returns the text as stored, which may differ from the one passed in, so the caller can put it
// back into the edit.
std::string Wizard::SetPortText(int port, std::string text) {
  return page_.portText.at(static_cast<std::size_t>(port)) = HexEditCheck(std::move(text));
}

std::string Wizard::SetDacText(int dac, std::string text) {
  return page_.dacText.at(static_cast<std::size_t>(dac)) = HexEditCheck(std::move(text));
}

std::string Wizard::SetUserValue(std::string text) { return page_.userValue = HexEditCheck(std::move(text)); }

void Wizard::SetPortInput(int port, bool input) { page_.portInput.at(static_cast<std::size_t>(port)) = input; }

void Wizard::ResetDacs() {
  static const char* const kTexts[] = {nullptr, "0000", "8000", "FFFF"};
  const int mode = static_cast<int>(page_.resetMode);
  // Mode 0 takes the user's value and never reaches the null entry; modes 1 to 3 give the codes
  // for -10 V, 0 V and +10 V.
  const std::string text = mode == 0 ? page_.userValue : kTexts[mode];
  for (std::string& dac : page_.dacText) dac = text;
}

namespace {

// A value button: its edit parsed (a conversion error, the dialog not shown), the dialog run,
// the edit set on OK.
bool EditValue(std::string& text, int number, const ValueEditor& dialog) {
  std::uint32_t value = ParseHex(text);
  // The dialog works on a local copy, so a cancelled dialog leaves the edit's text untouched.
  if (!dialog(number, value)) return false;
  text = Hex(value & 0xFFFF, 4);
  return true;
}

}  // namespace

bool Wizard::EditPort(int port, const ValueEditor& dialog) {
  return EditValue(page_.portText.at(static_cast<std::size_t>(port)), port, dialog);
}

bool Wizard::EditDac(int dac, const ValueEditor& dialog) {
  return EditValue(page_.dacText.at(static_cast<std::size_t>(dac)), dac, dialog);
}

void Wizard::Help() const { ShowText(kHelpText); }

// Out-of-range choices are pulled to the nearest end, which keeps the table index valid: chip 2,
// DAC 3 gives 2 * 8 + 3 = 19.
void Wizard::SelectCalibrationDac(int chip, int dac) {
  cal_.chip = std::clamp(chip, 0, kCalibrationChips - 1);
  cal_.dac = std::clamp(dac, 0, kCalibrationDacs - 1);
  cal_.value = Hex(cal_.table[static_cast<std::size_t>(cal_.chip * kCalibrationDacs + cal_.dac)], 2);
}

// The text is stored unchecked; WriteCalibrationArea parses it later.
void Wizard::SetCell(int row, int column, std::string text) {
  cal_.cells.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(column)) = std::move(text);
}

bool Wizard::SetCalibrationDac() {
  const std::optional<std::uint32_t> parsed = TryParseHex(cal_.value);
  if (!parsed) {
    ShowText(kCalValueHexOnly);
    cal_.value = "00";
    return false;
  }
  const auto value = static_cast<std::uint8_t>(*parsed);
  // The DAC is written before the table and the cell change, so these two take only a value the
  // driver has accepted. The EEPROM is not touched here.
  if (!_CvCalDACWrite(adapter_, &error_, CalibrationDacWord(cal_.chip, cal_.dac, value)))
    apps::Fail("_CvCalDACWrite", error_);
  const int index = cal_.chip * kCalibrationDacs + cal_.dac;
  std::string& cell = cal_.cells[static_cast<std::size_t>(cal_.chip)][static_cast<std::size_t>(cal_.dac / 2)];
  // The cell keeps the other byte as it stands (the table's when the cell holds no number).
  const std::optional<std::uint32_t> shown = TryParseHex(cell);
  // Clears the lowest bit to find the first byte of the pair that shares a word: index 19 gives
  // 18, and bytes 18 and 19 form the word.
  const int first = index & ~1;
  std::uint32_t word = shown && *shown <= 0xFFFF ? *shown
                                                  : (static_cast<std::uint32_t>(cal_.table[static_cast<std::size_t>(first)]) << 8) |
                                                        cal_.table[static_cast<std::size_t>(first + 1)];
  // Even DACs sit in the high byte: 0xAB put into 0x1234 gives 0xAB34 for an even DAC and 0x12AB
  // for an odd one.
  word = cal_.dac % 2 == 0 ? (word & 0x00FF) | (static_cast<std::uint32_t>(value) << 8) : (word & 0xFF00) | value;
  cell = Hex(word, 4);
  cal_.table[static_cast<std::size_t>(index)] = value;
  return true;
}

// Sends the bytes of cal_.table, so a cell typed through SetCell has no effect here. A failed DAC
// shows its message and the loop goes on; the result is the number of failures.
int Wizard::UpdateAllCalibrationDacs() {
  int failed = 0;
  for (int chip = 0; chip < kCalibrationChips; ++chip)
    for (int dac = 0; dac < kCalibrationDacs; ++dac) {
      const std::uint8_t value = cal_.table[static_cast<std::size_t>(chip * kCalibrationDacs + dac)];
      if (_CvCalDACWrite(adapter_, &error_, CalibrationDacWord(chip, dac, value))) continue;
      ShowText(kCalDacFailed);
      ++failed;
    }
  return failed;
}

// All cells are parsed before WriteImage asks its question, so a bad cell throws first. WriteImage
// then merges the startup page as well, so pending port or DAC edits are stored in the same write.
bool Wizard::WriteCalibrationArea() {
  StartupImage image = image_;
  for (int r = 0; r < kGridRows; ++r)
    for (int c = 0; c < kGridColumns; ++c)
      image.SetWord(kCalibrationFirstWord + r * kGridColumns + c,
                    static_cast<std::uint16_t>(ParseHex(cal_.cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)])));
  return WriteImage(image);
}

}  // namespace initvals
