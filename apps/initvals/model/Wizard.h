// The wizard's window without the window: the boards the driver serves, the selected board's
// adapter (held open with its calibration subsystem reserved), its EEPROM image, the texts and
// states of the startup page and of the calibration page, and every operation of the window's
// buttons and edits. Board-API failures raise TCorvaneException, bad hexadecimal texts the run
// time's conversion error; the window runs each handler Guarded, as the application did.
// The older build derives from it for its service page.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "StartupImage.h"
#include "corvane/corvane32.h"

namespace initvals {

inline constexpr char kNotAvailable[] = "Now not available";
inline constexpr char kUnknownBoard[] = "Unknown board";
inline constexpr char kNoBoardCaption[] = "Error";
inline constexpr char kNoBoardText[] = "Corvane board not found. Program will be terminated.";
inline constexpr char kWriteQuestion[] = " Write data to the EEPROM ?";
inline constexpr char kHexOnly[] = " Only hex digits are accepted.";
inline constexpr char kCalValueHexOnly[] = "Cal DAC Value should be only hexadecimal";
inline constexpr char kCalDacFailed[] = "Can't update Cal DAC";

// rgrpResetMode's items: "User", "0h0000", "0h8000", "0hFFFF".
enum class ResetMode { User = 0, Zero = 1, Mid = 2, Full = 3 };

struct StartupPage {
  Panel panel = Panel::None;  // pnlDIO, pnlAO or neither
  bool writeEnabled = false;
  bool resetShown = false;  // lblUserValue, edtUserValue, btnReset, rgrpResetMode
  int dacTabs = 1;          // older build: tabs of the analog panel shown (1 or 3)
  std::array<bool, kPorts> portEnabled{};
  std::array<bool, kPorts> portInput{};  // rgrpDir: 0 "Output", 1 "Input"
  std::array<std::string, kPorts> portText{"0000", "0000", "0000", "0000", "0000", "0000", "0000", "0000"};
  std::vector<std::string> dacText;
  std::vector<bool> dacEnabled;
  std::string userValue = "0000";
  ResetMode resetMode = ResetMode::Mid;
  std::string serial, manufactureDate, calibrationDate;
};

inline constexpr int kGridRows = 8, kGridColumns = 4;
struct CalibrationPage {
  std::array<std::array<std::string, kGridColumns>, kGridRows> cells;  // word 21 + r * 4 + c
  int chip = 0, dac = 0;
  std::string value = "00";  // CalDACValue
  std::array<std::uint8_t, kCalibrationBytes> table{};
};
// The grid's headers: "$0000".."$0003" over the columns, "$0000", "$0004".. "$001C" beside rows.
[[nodiscard]] std::string GridColumnHeader(int column);
[[nodiscard]] std::string GridRowHeader(int row);

// The value dialogs as the window runs them: (port or DAC number, value in/out) -> OK.
using ValueEditor = std::function<bool(int number, std::uint32_t& value)>;

class Wizard {
 public:
  explicit Wizard(const Layout& layout);
  virtual ~Wizard();
  Wizard(const Wizard&) = delete;
  Wizard& operator=(const Wizard&) = delete;

  // The switch that shows the hidden page: the newer build looks at the first argument only,
  // the older at every one; "/c" or "/C" exactly.
  [[nodiscard]] static bool HiddenPageSwitch(const Layout& layout, std::span<const std::string> arguments);
  void SetHiddenPage(bool shown) { hiddenPage_ = shown; }
  [[nodiscard]] bool HiddenPage() const { return hiddenPage_; }

  // FormCreate: lists the boards and opens the first, shows the information page and reads the
  // image. False when no board could be opened: the enumeration's failure and "Corvane board
  // not found. Program will be terminated." were shown, and the program ends.
  bool Start();
  // FormClose: the board released and closed, the driver closed; failures swallowed.
  void Close();

  // BoardComboChange: the old board released and closed, the new one opened, shown and read.
  void SelectBoard(int index);
  void ShowAdapterInfo();
  // Both Read buttons.
  void ReadImage();
  // btnWriteClick: after " Write data to the EEPROM ?" is answered Yes, the page's fields of
  // the board's kind are parsed into a copy of the image, which is written; the image in memory
  // becomes the written one. False when not confirmed.
  bool Write();

  // The startup page's edits. Each returns the edit's text after the hex check, which sets a
  // text that is not blank and not hexadecimal to "0" after " Only hex digits are accepted.".
  std::string SetPortText(int port, std::string text);
  std::string SetDacText(int dac, std::string text);
  std::string SetUserValue(std::string text);
  void SetPortInput(int port, bool input);
  void SetResetMode(ResetMode mode) { page_.resetMode = mode; }
  void ResetDacs();  // btnResetClick
  // btnSet<n> and btnDAC<n>: the edit parsed (a conversion error, the dialog not shown), the
  // dialog run, on OK the edit gets the value. True on OK.
  bool EditPort(int port, const ValueEditor& dialog);
  bool EditDac(int dac, const ValueEditor& dialog);
  void Help() const;

  // The calibration page.
  void SelectCalibrationDac(int chip, int dac);  // sedtCalDACChange
  void SetCalibrationValue(std::string text) { cal_.value = std::move(text); }
  void SetCell(int row, int column, std::string text);
  // Set: the DAC written with the value, its cell and table byte changed (not the EEPROM).
  // A value that is not hexadecimal shows its message, resets the edit to "00" and sends
  // nothing (false).
  bool SetCalibrationDac();
  // Update all: 64 writes from the table, "Can't update Cal DAC" for each that fails; the
  // number that failed.
  int UpdateAllCalibrationDacs();
  // The calibration page's Write: the cells parsed into words 21-52, then Write.
  bool WriteCalibrationArea();

  [[nodiscard]] const Layout& layout() const { return layout_; }
  [[nodiscard]] const std::vector<std::string>& Entries() const { return entries_; }
  [[nodiscard]] int Selected() const { return selected_; }
  [[nodiscard]] bool BoardOpen() const { return adapterOpen_; }
  [[nodiscard]] std::uint16_t ModelId() const { return pci_.subsystem_id; }
  [[nodiscard]] BoardKind Kind() const { return layout_.KindOf(pci_.subsystem_id); }
  [[nodiscard]] const std::vector<std::string>& Info() const { return info_; }
  [[nodiscard]] const StartupPage& Page() const { return page_; }
  [[nodiscard]] const CalibrationPage& Calibration() const { return cal_; }
  [[nodiscard]] const StartupImage& Image() const { return image_; }
  [[nodiscard]] DWORD WordsRead() const { return wordsRead_; }

 protected:
  // The older build's service page: filled on every read, parsed into every write.
  virtual void FillHiddenPage(const StartupImage&) {}
  virtual void AssembleHiddenPage(StartupImage&) const {}
  // The words a write needs read: the newer build writes the whole image; the older as many
  // words as were read, which must hold every field the page lets the user change.
  [[nodiscard]] virtual int WordsNeeded() const;
  [[nodiscard]] int HighestEditableWord() const;

  [[nodiscard]] StartupImage::Words ReadWords(int count);

  const Layout& layout_;
  bool hiddenPage_ = false;

 private:
  void EnumerateBoards();
  void OpenSelectedBoard();
  void CloseBoard();
  void Arrange(BoardKind kind);
  void Fill();
  bool WriteImage(StartupImage image);
  std::string EntryFor(DWORD number);
  [[nodiscard]] std::string ModelName() const;

  HANDLE driver_ = nullptr;
  bool driverOpen_ = false;
  HANDLE adapter_ = nullptr;
  bool adapterOpen_ = false;
  bool calReserved_ = false;
  bool closed_ = false;
  bool pageIsBoards_ = false;  // the page shows the open board's image (its read succeeded)
  mutable DWORD error_ = 0;   // the error word every call writes
  CvVersionInfo version_{};
  CvPciConfig24 pci_{};
  StartupImage image_;
  DWORD wordsRead_ = 0;
  int selected_ = 0;
  std::vector<std::string> entries_;
  std::vector<std::string> info_;
  StartupPage page_;
  CalibrationPage cal_;
};

}  // namespace initvals
