// The two setup forms without widgets: THardwareSetup (the board, its analog-input choices and
// the information lists) and TTimerSetup (one counter's clock and gate), with the settings
// block they store into the host's structure and load from it. The Qt windows bind to these.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "corvane/corvane32.h"
#include "dasylab/DlabDriverStruct.h"

namespace dlcorvane {

// The settings block at dlab::drv::kSettings, by byte offset (32-bit fields).
namespace settings {
inline constexpr char kTag[4] = {'V', 'q', 'x', 'e'};
inline constexpr std::size_t kTagAt = 0;
inline constexpr std::size_t kAdapter = 4;
inline constexpr std::size_t kMode = 8;
inline constexpr std::size_t kRange = 12;
inline constexpr std::size_t kAcquisitionStart = 16;
inline constexpr std::size_t kChannelListStart = 20;
inline constexpr std::size_t kIgnoreOverflow = 24;  // -1 ticked, 0 not
inline constexpr std::size_t kType = 28;
inline constexpr std::size_t kGapFree = 32;         // -1 ticked, 0 not
inline constexpr std::size_t kStartTrigger = 36;
inline constexpr std::size_t kStopTrigger = 40;
// Counter n's external clock and external gate (1 or 0). The Windows driver kept them at
// 36 + 8n and 40 + 8n, over the trigger choices and past the block's end; here they follow the
// block's last field.
constexpr std::size_t CounterClock(std::size_t n) { return 44 + 8 * n; }
constexpr std::size_t CounterGate(std::size_t n) { return 48 + 8 * n; }
inline constexpr std::size_t kCounters = 3;
static_assert(CounterGate(kCounters - 1) + 4 == dlab::drv::kSettingsSize);

bool Tagged(const dlab::drv::DriverStructView& view);
}  // namespace settings

// The radio and box choices of the hardware setup form.
struct HardwareChoices {
  std::int32_t type = 0;               // Bipolar, Unipolar
  std::int32_t range = 0;              // 5 V, 10 V
  std::int32_t acquisitionStart = 1;   // Continuous, Internal timebase, External clock
  std::int32_t channelListStart = 0;   // Continuous, Internal clock, External clock
  std::int32_t mode = 0;               // Single-Ended, Differential
  std::int32_t startTrigger = 0;       // None, Rising edge, Falling edge
  std::int32_t stopTrigger = 0;
  bool ignoreOverflow = false;
  bool gapFree = false;
  bool operator==(const HardwareChoices&) const = default;
};

class THardwareSetup {
 public:
  // FormCreate: opens the board driver, reads its version and lists the adapters, then selects
  // adapter 0; a failed call stops the listing where it was (the lists keep what they got).
  THardwareSetup();
  // FormDestroy: closes the board driver.
  ~THardwareSetup();
  THardwareSetup(const THardwareSetup&) = delete;
  THardwareSetup& operator=(const THardwareSetup&) = delete;

  [[nodiscard]] const std::vector<std::string>& DriverInfo() const { return driverInfo_; }
  [[nodiscard]] const std::vector<std::string>& AdapterItems() const { return adapterItems_; }
  [[nodiscard]] const std::vector<std::string>& AdapterInfo() const { return adapterInfo_; }
  // The adapter whose description the form holds; -1 after a failed selection.
  [[nodiscard]] std::int32_t Adapter() const { return adapter_; }
  [[nodiscard]] std::int32_t AdapterCount() const { return static_cast<std::int32_t>(adapterItems_.size()); }
  [[nodiscard]] const CvAdapterInfo& Board() const { return board_; }
  // The "Settings" page is shown for boards with analog input.
  [[nodiscard]] bool SettingsVisible() const;
  // The last failure's message ("" when none), as the form's handler would have shown it.
  [[nodiscard]] const std::string& LastError() const { return lastError_; }

  // Selects adapter n: its item, its description and the information list.
  void SelectAdapter(std::int32_t n);
  // AdapterComboChange: selects the item when it differs from the kept one.
  void AdapterComboChange(std::int32_t item);

  HardwareChoices choices;
  // The Range items for the chosen type (TypesGroupClick keeps the range index).
  [[nodiscard]] std::vector<std::string> RangeItems() const;
  static std::vector<std::string> RangeItems(std::int32_t type);

  // FormShow: remembers the adapter and the choices; FormCloseQuery with Cancel restores them.
  void FormShow();
  void CancelClose();

  void Store(dlab::drv::DriverStructView view) const;
  // Only with the tag; an adapter at or past the count keeps the current one.
  void Load(const dlab::drv::DriverStructView& view);

  // The chosen adapter's list text after its ":" (the serial number part).
  [[nodiscard]] std::string AdapterSerialText() const;

 private:
  HANDLE driver_ = nullptr;
  std::vector<std::string> driverInfo_;
  std::vector<std::string> adapterItems_;
  std::vector<std::string> adapterInfo_;
  std::int32_t adapter_ = -1;
  CvAdapterInfo board_{};
  CvVersionInfo version_{};
  std::string lastError_;
  std::int32_t shownAdapter_ = 0;
  HardwareChoices shownChoices_;
};

class TTimerSetup {
 public:
  void SetCounter(std::int32_t counter) { counter_ = counter; }
  [[nodiscard]] std::int32_t Counter() const { return counter_; }
  bool externalClock = false;
  bool externalGate = false;
  // Counters past the third are not kept.
  void Store(dlab::drv::DriverStructView view) const;
  void Load(const dlab::drv::DriverStructView& view);
  // A counter's two flags as the block holds them (false without the tag).
  static bool ExternalClock(const dlab::drv::DriverStructView& view, std::size_t counter);
  static bool ExternalGate(const dlab::drv::DriverStructView& view, std::size_t counter);

 private:
  std::int32_t counter_ = 0;
};

}  // namespace dlcorvane
