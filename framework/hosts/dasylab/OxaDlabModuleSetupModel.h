// The module setup dialogs and "Channel Setup" without widgets: a working copy of the module's
// parameter block that the dialog edits, its channel strip, what OK writes back, and the routines
// every dialog of the extension shares (placing, number input). Help and the copy messages are in
// OxaDlabSetupHelp.h.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "OxaDlabSetupModels.h"
#include "dasylab/DlabRecords.h"

namespace oxadl {

// The dialog's edit limits, in characters.
inline constexpr int kModuleNameLimit = 12;
inline constexpr int kDescriptionLimit = 40;
inline constexpr int kChannelNameLimit = 20;
// What is read back from them: the buffers the dialog reads with hold one terminator.
inline constexpr std::size_t kChannelNameRead = 19;
inline constexpr std::size_t kUnitRead = 63;

// The host's first decimal-separator character, and whether it keeps the channel count as it is
// (a serial-device option of the host).
char HostDecimalSeparator();
bool HostLocksChannelCount();

class ModuleSetupModel {
 public:
  // A model over the module's block for the dialog's desktop window, or null when the host gave
  // no memory for the working copy or the module has no block (the dialog then closes with 0).
  static std::unique_ptr<ModuleSetupModel> Open(DlabModule* module, std::int32_t kind, HWND dialog);
  ~ModuleSetupModel();
  ModuleSetupModel(const ModuleSetupModel&) = delete;
  ModuleSetupModel& operator=(const ModuleSetupModel&) = delete;

  std::int32_t Kind() const { return kind_; }
  // "OxaDaq Analog Input Setup" and its three siblings.
  static const char* Caption(std::int32_t kind);
  const ChannelStrip& Strip() const { return strip_; }
  const DlabModule& Module() const { return *module_; }
  bool HasBitPort() const { return kind_ >= 2; }
  bool BitPort() const;
  std::string Resource() const;
  // The current channel's name and unit in the working copy.
  std::string ChannelName() const { return ChannelName(strip_.Current()); }
  std::string Unit() const { return Unit(strip_.Current()); }
  std::string ChannelName(int channel) const;
  std::string Unit(int channel) const;
  // The host fills the dialog's unit list as a channel is shown, the channel's unit selected.
  void FillUnits(HWND dialog) const;

  // The channel and unit edits' texts into the current channel, cut to what the dialog reads.
  void StoreChannel(const std::string& name, const std::string& unit);
  // The strip's buttons; both leave the count as it is while the host locks it, and rewrite the
  // resource for the new count (for DI and DO only while the bits are not handled separately).
  void Less();
  void More();
  // A click on a channel control: true when it became the current channel.
  bool Select(int control);
  // "Separate Handling of Digital Bits": 16 channels, else the block's maximum.
  void SetBitPort(bool on);
  // Messages 1031 and 1032 on the working copy (see OxaDlabSetupHelp.h).
  void CopyNameOrUnitToAll(std::int32_t lastEdited);
  void CopyChannelToAll();

  // OK: the working copy becomes the module's block with its name, description and count (1),
  // or 0 when the module refused it.
  std::int32_t Ok(const std::string& name, const std::string& description);

  // The working copy, for "Channel Setup" (AI only: null for the other kinds).
  void* AnalogInputBlock();

 private:
  ModuleSetupModel(DlabModule* module, std::int32_t kind, void* working);
  template <typename T>
  T Field(std::size_t offset) const;
  template <typename T>
  void SetFieldAt(std::size_t offset, const T& value);
  void RewriteResource();
  void Redraw() { strip_.Draw(running_); }

  DlabModule* module_;
  std::int32_t kind_;
  void* working_;
  bool running_;
  ChannelStrip strip_;
};

// One entry of a Channel Setup list: its text and the code stored for it.
struct ListEntry {
  const char* text;
  std::int32_t code;
};

// "Channel Setup" for one channel of an AI working copy.
class ChannelSetupModel {
 public:
  static std::span<const ListEntry> MeasurementTypes();
  static std::span<const ListEntry> ThermocoupleTypes();
  static std::span<const ListEntry> TemperatureScales();
  static std::span<const ListEntry> ColdJunctionTypes();
  static std::span<const ListEntry> InputModes();

  // What the dialog shows and hands back: list codes and the three numbers as text.
  struct Fields {
    std::int32_t measurementType = 0, thermocoupleType = 0, temperatureScale = 0, coldJunctionType = 0,
                 inputMode = 0;
    std::string low, high, constant;
  };

  ChannelSetupModel(void* analogInputBlock, int channel, char decimalSeparator);
  Fields Shown() const;
  // Every field into the working copy, the numbers read as the dialogs read numbers.
  void Store(const Fields& fields);
  bool ThermocoupleShown() const;
  bool ConstantEnabled() const;
  // "V" for voltage, "deg C", "deg F", "deg K" or "deg R" by scale for thermocouples.
  std::string UnitLabel() const;

 private:
  void* block_;
  int channel_;
  char separator_;
};

// Where a dialog of `size` goes: centred on the owner's client area (the screen's without an
// owner), then moved back inside the screen at the right and bottom, then to its start where it
// would begin left of or above it.
struct DialogRect {
  int x = 0, y = 0, width = 0, height = 0;
};
DialogRect PlaceDialog(const DialogRect* owner, const DialogRect& screen, int width, int height);

}  // namespace oxadl
