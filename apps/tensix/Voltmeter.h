// The voltmeter dialog's state and behaviour without widgets: the options, the bank, the
// selected channel, volts by range and polarity, minimum and maximum, the texts and the meter's
// geometry. The dialog shows what this computes.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "TensixBoard.h"

namespace tensix {

inline constexpr char kCaption[] = "Corvane Voltmeter v.1.0.9";
inline constexpr char kAboutCaption[] = "About Voltmeter";
inline constexpr int kTimerId = 16;
inline constexpr int kTimerMs = 1000;

// The meter's geometry in dialog pixels: its rectangle, its axis, and where the value bar and
// the minimum-to-maximum marker run.
struct MeterGeometry {
  static constexpr int kLeft = 6, kTop = 70, kWidth = 324, kHeight = 75;
  static constexpr int kAxisY = 139, kAxisLeft = 12, kAxisMid = 168, kAxisRight = 324;
  static constexpr int kTickTop = 136, kTickBottom = 142;
  static constexpr int kMarkerY = 127, kMarkerTickTop = 125, kMarkerTickBottom = 130;
  static constexpr int kBarY = 133, kBarWidth = 7;
  // The x of a fraction of full scale: from the middle over 156 pixels per unit when bipolar,
  // from the left end over 312 pixels when unipolar.
  [[nodiscard]] static int X(double fraction, bool bipolar);
};

struct MeterPicture {
  std::string caption;  // "Ch:%d Min:%.3f Max:%.3f Hex:0x%x"
  std::string value;    // "%.3f"
  int barFrom = 0, barTo = 0;        // x of the value bar's ends
  int markerFrom = 0, markerTo = 0;  // x of the minimum and the maximum
};

class Voltmeter {
 public:
  explicit Voltmeter(CTensixBoard& board) : board_(board) {}

  // OnInitDialog: picks the first adapter with analog input, reads its EEPROM, sets the scale
  // and the bank control, reserves the analog input. False when there is no analog-input board
  // (the dialog then stays as it is, without a timer).
  bool Start();
  // Close and OK: releases the analog input.
  void Stop();

  // The option handlers; each restarts minimum and maximum and asks for a fresh reading.
  void SetRange(int range);        // 0 the 5-V range, 1 the 10-V range
  void SetPolarity(int polarity);  // 0 unipolar, 1 bipolar
  void SelectChannel(int channel);
  void SetBank(int bank);
  void ToggleFreeze() { freeze_ = !freeze_; }
  void ToggleRaw() { raw_ = !raw_; }

  // A timer tick: reads and shows unless frozen. Update: reads and shows, frozen or not.
  void Tick();
  void Update();
  // Shows what was read last; reads first when a fresh reading was asked for.
  void Display();

  // Started stays true after Stop, so the last reading can still be looked at.
  [[nodiscard]] bool Started() const { return started_; }
  [[nodiscard]] bool Running() const { return started_ && !stopped_; }
  [[nodiscard]] bool Frozen() const { return freeze_; }
  [[nodiscard]] bool Raw() const { return raw_; }
  [[nodiscard]] int Range() const { return (flags_ & kTenVoltFlag) != 0 ? 1 : 0; }
  [[nodiscard]] int Polarity() const { return (flags_ & kBipolarFlag) != 0 ? 1 : 0; }
  [[nodiscard]] int Channel() const { return channel_; }
  [[nodiscard]] int Bank() const { return bankOffset_ / kChannels; }
  [[nodiscard]] int BankOffset() const { return bankOffset_; }
  [[nodiscard]] int Banks() const;  // how many banks the spin offers
  [[nodiscard]] bool BankControlShown() const { return bankShown_; }
  [[nodiscard]] DWORD Flags() const { return flags_; }
  [[nodiscard]] std::uint32_t FullScale() const { return fullScale_; }
  [[nodiscard]] const std::string& BoardText() const { return boardText_; }
  [[nodiscard]] const std::string& BankText() const { return bankText_; }
  [[nodiscard]] std::string ChannelCaption(int i) const;  // "Ch:%d"
  // False for a channel beyond the board's inputs: its radio is disabled and its text empty.
  [[nodiscard]] bool ChannelExists(int i) const;
  [[nodiscard]] const std::string& ValueText(int i) const { return texts_.at(static_cast<std::size_t>(i)); }
  [[nodiscard]] std::uint32_t Average(int i) const { return averages_.at(static_cast<std::size_t>(i)); }
  [[nodiscard]] double Volts(int i) const { return volts_.at(static_cast<std::size_t>(i)); }
  [[nodiscard]] double Minimum() const { return minimum_; }
  [[nodiscard]] double Maximum() const { return maximum_; }
  [[nodiscard]] const std::string& ReadError() const { return readError_; }
  [[nodiscard]] MeterPicture Meter() const;

  // Volts of an average by the configuration flags and the full-scale count.
  [[nodiscard]] static double VoltsOf(std::uint32_t average, DWORD flags, std::uint32_t fullScale);

 private:
  void Restart();
  void ReadNow();
  [[nodiscard]] double FractionFactor() const { return (flags_ & kTenVoltFlag) != 0 ? 0.1 : 0.2; }

  CTensixBoard& board_;
  bool started_ = false;
  bool stopped_ = false;
  bool freeze_ = false;
  bool raw_ = false;
  int channel_ = 0;
  bool bankShown_ = false;
  std::string boardText_;
  std::string bankText_;
  std::array<std::uint32_t, kChannels> averages_{};
  std::array<double, kChannels> volts_{};
  std::array<std::string, kChannels> texts_{};
  double fraction_ = 0, minimum_ = 0, maximum_ = 0;
  bool restartMinMax_ = true;
  std::uint32_t fullScale_ = 65535;
  DWORD flags_ = kStartFlags;
  int bankOffset_ = 0;
  bool freshReading_ = true;
  std::string readError_;
};

}  // namespace tensix
