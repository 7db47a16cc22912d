// TMainForm's model, "Corvane thermocouple rack": the shown bank and its sixteen channel
// displays, Run and Stop, the acquisition cycle of every timer tick over the LabVIEW library
// (channel means, the displays, the log line, the chart points), the rate and the chart's
// channels. The window (windows/MainWindow) owns the timer and binds widgets to this.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "ChannelDisplay.h"
#include "ChartModel.h"
#include "LogFile.h"
#include "LvAnalogIn.h"
#include "SettingsModel.h"

namespace kelvra {

// The cycle's constants: 125 scans per tick at 20,000 S/s into a library buffer of
// round(3.0 x 20,000) samples, every channel on range code 1 (unipolar 10 V).
inline constexpr float kScanRate = 20000.0f;
inline constexpr std::int32_t kLibraryBuffer = 60000;
inline constexpr std::int16_t kUnipolar10V = 1;

class Logger {
 public:
  static constexpr const char* kCaption = "Corvane thermocouple rack";
  static constexpr const char* kHowToUse =
      "This program continuously acquires all channels and displays sixteen in bank of the channels in temperature or "
      "Volts. Both Celsius and Fahrenheit degrees displays available at same time. For best precision you can "
      "configure a different temperature range for each channel. Use right mouse click popup menu for configure each "
      "channel. For configuring all channels simultenously use dialog Tools/Settings.";
  static constexpr const char* kStopFirst = "Stop the acquisition before performs changes of configuration";
  static constexpr const char* kConfigError = "Error - board configuration error";
  static constexpr const char* kStartError = "Error - analog input subsystem start error";

  // What one tick did.
  enum class TickOutcome { Logged, Shown, NoScans, ConfigFailed, StartFailed, ReadFailed, LogFailed, NotRunning };

  Logger(LvAnalogIn* library, SettingsModel& settings);

  // Bank button: the displays show channels bank x 16 .. bank x 16 + 15 and reload them.
  void SetBank(int bank);
  [[nodiscard]] int Bank() const { return bank_; }
  [[nodiscard]] bool BankEnabled(int bank) const;
  [[nodiscard]] ChannelDisplay& Display(int k) { return displays_.at(static_cast<std::size_t>(k)); }

  // RunAcquisition: false when nothing started (no usable board, already running, a header
  // that could not be written).
  bool Run(const Moment& now);
  // StopAcquisition
  void Stop();
  // tmrAcquisitionTimer; a failure stops the acquisition.
  TickOutcome Tick(const Moment& now);
  [[nodiscard]] bool Running() const { return running_; }

  // sbtnEnable / sbtnDisable: whether the displays take changes while running.
  void SetChangesEnabled(bool enabled);
  [[nodiscard]] bool ChangesEnabled() const { return changesEnabled_; }
  [[nodiscard]] bool DisplaysEnabled() const { return displaysEnabled_; }
  // cbxNVRK8: the rack's 1/10 scale.
  void SetRackScaledByTen(bool on) { scaledByTen_ = on; }
  [[nodiscard]] bool RackScaledByTen() const { return scaledByTen_; }

  // cbxRateChange: the interval and the chart's steps; writes Rate.
  void SetRate(int index);
  [[nodiscard]] int Rate() const { return rate_; }
  [[nodiscard]] int IntervalMs() const { return kRates[static_cast<std::size_t>(rate_)].intervalMs; }
  [[nodiscard]] bool RateEnabled() const { return !running_; }
  // SpinEdit1Change..SpinEdit4Change: series 1..4 show `channel`; writes DisplayChannel1..4.
  void SetDisplayChannel(int series, int channel);
  [[nodiscard]] int DisplayChannel(int series) const { return displayChannels_.at(static_cast<std::size_t>(series - 1)); }
  // The settings dialog's start (FormCreate): the chart channels and the rate it read.
  void TakeSettings();

  [[nodiscard]] const ChartModel& Chart() const { return chart_; }
  // What series 1..4 plots, by its channel's mode as the run reads it: the thermocouple's
  // millivolts ("mV"; its display shows the rack's volts), whole "°C" or "°F".
  [[nodiscard]] const char* ChartUnit(int series) const;
  [[nodiscard]] float Mean(int channel) const { return means_.at(static_cast<std::size_t>(channel)); }
  [[nodiscard]] const HeaderLists& Header() const { return header_; }
  [[nodiscard]] std::int32_t TaskHandle() const { return task_; }
  [[nodiscard]] const std::array<std::int32_t, kMaxChannels>& GainCodes() const { return gainCodes_; }
  [[nodiscard]] const std::string& LastLogLine() const { return lastLogText_; }

 private:
  void WriteSetting(const std::string& key, int value);
  void ShowError(const std::string& text);

  LvAnalogIn* library_;
  SettingsModel& settings_;
  std::array<ChannelDisplay, kBankSize> displays_;
  int bank_ = 0;
  bool running_ = false;
  bool changesEnabled_ = false;
  bool displaysEnabled_ = true;
  bool scaledByTen_ = false;
  int rate_ = 1;
  std::array<int, 4> displayChannels_{0, 1, 2, 3};
  ChartModel chart_;

  std::int32_t task_ = 0;
  std::int32_t channelCount_ = 0;
  std::array<ChannelSettings, kMaxChannels> channels_{};
  std::array<std::int32_t, kMaxChannels> gainCodes_{};
  std::array<std::int32_t, kMaxChannels> useFlags_{};
  std::array<float, kMaxChannels> means_{};
  bool anyLogged_ = false;
  HeaderLists header_;
  std::string logName_;
  std::string lastLogText_;
};

}  // namespace kelvra
