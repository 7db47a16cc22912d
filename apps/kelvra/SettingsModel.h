// TfrmSettings' model, "Thermocouple and board settings": the board check through the LabVIEW
// library, the sample buffers, the "Board" and "Acquisition" pages' values and what OK writes
// to the settings file. The dialog (windows/SettingsDialog) binds widgets to it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "LoggerSettings.h"
#include "LvAnalogIn.h"

namespace kelvra {

inline constexpr int kScansPerTick = 125;

class SettingsModel {
 public:
  static constexpr const char* kCaption = "Thermocouple and board settings";
  static constexpr const char* kHelp =
      "This dialog allows to user to select the board and set acquisition global settings. Both modes: Celsius and "
      "Fahrenheit degrees available.  Default resolution 1 Celsius degree with maximum  0.1 precision. The resolution "
      "more then 1 degree available only with  16 bits Corvane board. For best precision you can confige a different "
      "temperature range for each channel with help of mouse left-click popup menu.";
  static constexpr std::array<const char*, 3> kLogItems{"Not created", "All channels", "No change"};
  static constexpr std::array<const char*, 3> kTypeItems{"No change", "K thermocouple", "J thermocouple"};
  static constexpr std::array<const char*, 4> kModeItems{"No change", "Volts", "Celsius degrees",
                                                         "Fahrenheit degrees"};
  static constexpr std::array<const char*, 5> kRangeItems{"No change", "0..100 °C", "0..200 °C", "0..400 °C",
                                                          "Full range"};

  // `library` may be null (the library could not be loaded): no board is then usable.
  explicit SettingsModel(LvAnalogIn* library, std::string iniName = kSettingsFile);

  // FormCreate: the board check, then the Settings keys, then SaveAcquisitionSettings. What the
  // main window takes from it (chart channels, rate) is in Global() afterwards.
  void FormCreate();
  // edtDevNumChange
  void SetBoardNumber(int board);
  // OK: with the "Board" page showing writes Board, else the acquisition settings; nothing
  // without a usable board. False when nothing was saved.
  bool Ok(bool boardPage);

  bool ReadBoardCapabilities();
  void SaveBoardSettings();
  void SaveAcquisitionSettings();

  [[nodiscard]] bool Usable() const { return usable_; }
  [[nodiscard]] int BoardNumber() const { return board_; }
  [[nodiscard]] const BoardCapabilities& Capabilities() const { return capabilities_; }
  // The board's analog inputs the logger uses (at most 64); 0 without a usable board.
  [[nodiscard]] int ChannelCount() const;
  [[nodiscard]] std::string GainsText() const;
  [[nodiscard]] std::vector<float>& Volts() { return volts_; }
  [[nodiscard]] std::vector<std::uint16_t>& Raw() { return raw_; }
  [[nodiscard]] const std::string& IniName() const { return iniName_; }

  // The "Board" page's device-information labels in their order, "..." when unknown.
  struct InfoLabels {
    std::string mftDate, calDate, brdNum, brdType, aiNum, aoNum, dioNum, uctNum, aiRate, aoRate, gains;
  };
  [[nodiscard]] InfoLabels Info() const;

  // The "Acquisition" page; written by the dialog's widgets.
  GlobalSettings global;
  int logChannels = 2;  // "No change"
  int coupleType = 0;
  int coupleMode = 0;
  int coupleRange = 0;

  // Told when the board check changed the board (bank buttons) and when channel settings were
  // rewritten (labels reload).
  std::function<void()> onBoardChanged;
  std::function<void()> onChannelsChanged;

 private:
  LvAnalogIn* library_;
  std::string iniName_;
  int board_ = 1;
  bool usable_ = false;
  BoardCapabilities capabilities_;
  std::vector<float> volts_;
  std::vector<std::uint16_t> raw_;
};

}  // namespace kelvra
