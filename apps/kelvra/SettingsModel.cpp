/*
 * Keeps the chosen board, its capabilities and the sample buffers in step, and writes the dialog's
 * values to the settings file. A board change runs through ReadBoardCapabilities, which sets
 * usable_; the channel count, the information labels and Ok all follow from that flag. Saving
 * catches the settings file's exceptions and shows them in a message box. The two callbacks tell
 * the owner when to refresh its buttons and labels.
 */
#include "SettingsModel.h"

#include <algorithm>

#include "vcl/Exception.h"
#include "vcl/Format.h"
#include "vcl/Notifier.h"

namespace kelvra {

namespace {

void ShowError(const std::string& text) { vcl::ShowMessage(vcl::MessageKind::Error, "Error", text); }

}  // namespace

SettingsModel::SettingsModel(LvAnalogIn* library, std::string iniName)
    : library_(library), iniName_(std::move(iniName)) {}

// A board reporting 80 inputs counts as 64 here, while Info still shows the reported 80.
int SettingsModel::ChannelCount() const { return usable_ ? std::min(capabilities_.aiChannels, kMaxChannels) : 0; }

std::string SettingsModel::GainsText() const { return capabilities_.gainSet == 1 ? "1,10,100,1000" : "1,2,4,8"; }

// Everything of the previous board is dropped before the question is asked, so a failed check
// leaves empty buffers and no channels.
bool SettingsModel::ReadBoardCapabilities() {
  usable_ = false;
  volts_.clear();
  raw_.clear();
  capabilities_ = BoardCapabilities{};
  BoardCapabilities found;
  // A null library, a non-zero result and a board with no analog inputs all end in the same
  // warning.
  if (library_ != nullptr && library_->CVGetCapabilities(static_cast<std::uint32_t>(board_), found) == 0 &&
      found.aiChannels > 0) {
    capabilities_ = found;
    usable_ = true;
    // usable_ must already be true, since ChannelCount gives 0 without it. With 64 channels each
    // buffer holds 125 * 64 = 8000 values; pointers taken into the old buffers are no longer
    // valid.
    const auto values = static_cast<std::size_t>(kScansPerTick) * static_cast<std::size_t>(ChannelCount());
    volts_.assign(values, 0.0f);
    raw_.assign(values, 0);
  } else {
    vcl::ShowMessage(vcl::MessageKind::Warning, "Warning",
                     "The Corvane board number " + std::to_string(board_) +
                         " doesn't have analog input capability. Please select another board");
  }
  // Called after a failed check too, so the owner can take the old board's channels away.
  if (onBoardChanged) onBoardChanged();
  return usable_;
}

SettingsModel::InfoLabels SettingsModel::Info() const {
  if (!usable_) return {"...", "...", "...", "...", "...", "...", "...", "...", "...", "...", "..."};
  const BoardCapabilities& c = capabilities_;
  // The order must be that of InfoLabels' fields: the serial number lands in brdNum and the model
  // name in brdType.
  return {c.manufactureDate,
          c.calibrationDate,
          c.serialNumber,
          c.modelName,
          std::to_string(c.aiChannels),
          std::to_string(c.aoChannels),
          std::to_string(c.digitalLines),
          std::to_string(c.counters),
          std::to_string(c.maxAiRate),
          std::to_string(c.aoRate),
          GainsText()};
}

void SettingsModel::SetBoardNumber(int board) {
  board_ = std::clamp(board, 1, kMaxBoard);
  ReadBoardCapabilities();
}

void SettingsModel::FormCreate() {
  // Defaults stand in while the first check runs, because its callback may look at `global` before
  // the file is read.
  global = GlobalSettings{};
  ReadBoardCapabilities();
  // Read whether or not the first board answers: what is saved next must be what was there.
  global = ReadGlobalSettings(vcl::IniFile(iniName_));
  // board_ was checked just above, so a second check is needed only for a different saved number.
  if (global.board != board_) SetBoardNumber(global.board);
  // With the combos at "No change" this rewrites the keys of "Settings" and leaves the channel
  // sections alone.
  SaveAcquisitionSettings();
}

bool SettingsModel::Ok(bool boardPage) {
  if (!usable_) return false;
  if (boardPage) {
    SaveBoardSettings();
  } else {
    SaveAcquisitionSettings();
  }
  return true;
}

void SettingsModel::SaveBoardSettings() {
  try {
    vcl::IniFile ini(iniName_);
    ini.WriteInteger(kSettingsSection, "Board", board_);
    // Set after the write, so when the write throws, `global` keeps the old number. board_ is the
    // board being tried, global.board the one saved.
    global.board = board_;
  } catch (const vcl::Exception& e) {
    ShowError(e.Message());
  }
}

void SettingsModel::SaveAcquisitionSettings() {
  const auto integer = [](int value) { return vcl::IntToStr(value); };
  const auto boolean = [](bool value) { return std::string(value ? "1" : "0"); };
  try {
    // One write for all of it: the file takes every channel's change or none.
    vcl::IniFile(iniName_).Modify([&](vcl::IniDocument& doc) {
      doc.Set(kSettingsSection, "Resolution", integer(global.resolution));
      doc.Set(kSettingsSection, "Logged", integer(logChannels));
      doc.Set(kSettingsSection, "CoupleType", integer(coupleType));
      doc.Set(kSettingsSection, "CoupleMode", integer(coupleMode));
      doc.Set(kSettingsSection, "LogName", global.logName);
      doc.Set(kSettingsSection, "IncludeHeader", boolean(global.includeHeader));
      doc.Set(kSettingsSection, "AppendExist", boolean(global.appendExist));
      // Without a usable board the count is 0 and no channel section is touched.
      for (int n = 0; n < ChannelCount(); ++n) {
        const std::string section = ChannelSection(n);
        // The type combo runs against the stored codes: item 1 (K) is stored as 1 and item 2 (J)
        // as 0, so it cannot use the "minus one" of the mode and range below.
        if (coupleType == 1) doc.Set(section, "CoupleType", "1");
        if (coupleType == 2) doc.Set(section, "CoupleType", "0");
        // Item 0 is "No change", so the codes sit one lower: item 3, Fahrenheit, is stored as 2.
        if (coupleMode >= 1 && coupleMode <= 3) doc.Set(section, "CoupleMode", integer(coupleMode - 1));
        if (coupleRange >= 1 && coupleRange <= 4) doc.Set(section, "CoupleRange", integer(coupleRange - 1));
        if (logChannels == 0 || logChannels == 1) doc.Set(section, "Logged", boolean(logChannels == 1));
      }
    });
  } catch (const vcl::Exception& e) {
    ShowError(e.Message());
  }
  if (onChannelsChanged) onChannelsChanged();
}

}  // namespace kelvra
