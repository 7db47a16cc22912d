/*
 * Turns the board's averaged codes into volts, channel texts and the geometry of a bar meter.
 * Start picks the board and must succeed before readings are made; after that a tick or an update
 * reads and then displays. Changes of range, polarity or bank only mark the reading as stale, and
 * the next Display fetches a new one before converting. Meter draws from what the last Display
 * left behind.
 */
#include "Voltmeter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <vcl/Format.h>

namespace tensix {
namespace {

template <typename... Args>
std::string Print(const char* format, Args... args) {
  char text[160];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

}  // namespace

// Values past the scale stop at its ends. A fraction of 0.5 lies 78 pixels right of the middle
// when bipolar, and 156 pixels right of the left end when unipolar.
int MeterGeometry::X(double fraction, bool bipolar) {
  const double f = std::clamp(fraction, bipolar ? -1.0 : 0.0, 1.0);
  return bipolar ? kAxisMid + static_cast<int>(std::lround(f * 156)) : kAxisLeft + static_cast<int>(std::lround(f * 312));
}

// The full scale is the highest code, not the number of codes. On the bipolar ten-volt range with
// 4095, code 0 gives -10 V, 4095 gives 10 V and 2048 gives about 0.002 V.
double Voltmeter::VoltsOf(std::uint32_t average, DWORD flags, std::uint32_t fullScale) {
  const double c = average;
  const double F = fullScale;
  const bool bipolar = (flags & kBipolarFlag) != 0;
  if ((flags & kTenVoltFlag) == 0) return bipolar ? 10.0 / F * c - 5 : 5.0 / F * c;
  return bipolar ? 20.0 / F * c - 10 : 10.0 / F * c;
}

bool Voltmeter::Start() {
  int chosen = -1;
  for (int a = 0; a < board_.Probed() && chosen < 0; ++a)
    if (board_.Facts(a).aiBits != 0) chosen = a;
  if (chosen < 0) {
    boardText_ = "No analog input board detected";
    return false;
  }
  // Must come before the refresh, which works on the selected adapter; the serial number below is
  // then taken from the refreshed words.
  board_.selected = chosen;
  board_.RefreshEeprom();
  const AdapterFacts& f = board_.Facts(chosen);
  // A sign code of 2048 is the top bit of a 12-bit sample, hence 4095; other boards are scaled as
  // 16-bit.
  fullScale_ = f.signCode == 2048 ? 4095 : 65535;
  bankShown_ = f.aiChannels != kChannels;
  bankOffset_ = 0;
  bankText_ = bankShown_ ? "Bank 0: Ch0-15" : "";
  if (board_.Reserve(chosen, AnalogIn))
    // "%08s" as the dialog's run time printed it: zeros, where this C library would put blanks.
    boardText_ = Print("Board Type: %15s S/N: %s", f.modelName.c_str(), vcl::ZeroPadded(board_.Serial(chosen), 8).c_str());
  else
    boardText_ = "Board Type: Access denied  S/N: None";
  started_ = true;
  Display();
  return true;
}

void Voltmeter::Stop() {
  if (!started_ || stopped_) return;
  board_.Release(board_.selected, AnalogIn);
  stopped_ = true;
}

int Voltmeter::Banks() const {
  // Banks beyond the board's inputs would show channels it does not have.
  const std::uint32_t channels = started_ ? board_.Facts(board_.selected).aiChannels : 0;
  // Rounds up to whole banks: 17 channels need 2. Before the start the count is 0, and the lower
  // limit still gives one bank.
  return std::clamp(static_cast<int>((channels + kChannels - 1) / kChannels), 1, 4);
}

bool Voltmeter::ChannelExists(int i) const {
  return started_ && static_cast<std::uint32_t>(bankOffset_ + i) < board_.Facts(board_.selected).aiChannels;
}

std::string Voltmeter::ChannelCaption(int i) const { return Print("Ch:%d", bankOffset_ + i); }

// Used where the old averages no longer fit the settings: they would be converted with the wrong
// range or shown under the wrong channels.
void Voltmeter::Restart() {
  restartMinMax_ = true;
  freshReading_ = true;
}

void Voltmeter::SetRange(int range) {
  flags_ = range != 0 ? flags_ | kTenVoltFlag : flags_ & ~kTenVoltFlag;
  Restart();
}

void Voltmeter::SetPolarity(int polarity) {
  flags_ = polarity != 0 ? flags_ | kBipolarFlag : flags_ & ~kBipolarFlag;
  Restart();
}

void Voltmeter::SelectChannel(int channel) {
  if (channel < 0 || channel >= kChannels) return;
  channel_ = channel;
  // No new reading is needed, as the averages already cover all 16 channels of the bank; only the
  // extremes belong to the old channel.
  restartMinMax_ = true;
}

void Voltmeter::SetBank(int bank) {
  // Bank 2 gives offset 32 and the text "Bank 2: Ch32-47"; a bank the board lacks becomes its last
  // one.
  bank = std::clamp(bank, 0, Banks() - 1);
  bankOffset_ = bank * kChannels;
  bankText_ = Print("Bank %d: Ch%d-%d", bank, bankOffset_, bankOffset_ + 15);
  Restart();
}

void Voltmeter::Tick() {
  if (freeze_ || !Running()) return;
  ReadNow();
  Display();
}

// Unlike Tick, this reads even while the display is frozen.
void Voltmeter::Update() {
  if (!Running()) return;
  ReadNow();
  Display();
}

void Voltmeter::ReadNow() {
  // Cleared before the call, so a failed reading is not repeated by each later Display.
  freshReading_ = false;
  const Reading r = board_.Read(flags_, bankOffset_);
  if (!r.ok) {
    // Old values would pass for a reading; show the failure in their place.
    readError_ = r.failedCall + " failed with Error = " + std::to_string(r.error);
    return;
  }
  readError_.clear();
  averages_ = r.averages;
}

void Voltmeter::Display() {
  if (!Running()) return;
  // This happens in a frozen display too, so changed settings never convert codes read under the
  // old ones.
  if (freshReading_) ReadNow();
  for (int i = 0; i < kChannels; ++i) {
    const auto k = static_cast<std::size_t>(i);
    volts_[k] = VoltsOf(averages_[k], flags_, fullScale_);
    if (!ChannelExists(i))
      texts_[k].clear();
    else if (!readError_.empty())
      texts_[k] = "Error";
    else
      texts_[k] = raw_ ? Print("%d", static_cast<int>(averages_[k])) : Print("%.5f V", volts_[k]);
  }
  const double value = volts_[static_cast<std::size_t>(channel_)];
  fraction_ = value * FractionFactor();
  // After a restart both extremes begin at the present value; starting from 0 would leave a false
  // minimum or maximum.
  if (restartMinMax_) {
    minimum_ = maximum_ = value;
    restartMinMax_ = false;
  } else {
    minimum_ = std::min(minimum_, value);
    maximum_ = std::max(maximum_, value);
  }
}

MeterPicture Voltmeter::Meter() const {
  MeterPicture m;
  const bool bipolar = (flags_ & kBipolarFlag) != 0;
  m.caption = Print("Ch:%d Min:%.3f Max:%.3f Hex:0x%x", bankOffset_ + channel_, minimum_, maximum_,
                    static_cast<unsigned>(averages_[static_cast<std::size_t>(channel_)]));
  m.value = Print("%.3f", volts_[static_cast<std::size_t>(channel_)]);
  // A bipolar bar grows from the middle, to the left for negative values.
  m.barFrom = bipolar ? MeterGeometry::kAxisMid : MeterGeometry::kAxisLeft;
  m.barTo = MeterGeometry::X(fraction_, bipolar);
  // The extremes are kept in volts and converted to fractions only here, with the same factor as
  // the bar.
  m.markerFrom = MeterGeometry::X(minimum_ * FractionFactor(), bipolar);
  m.markerTo = MeterGeometry::X(maximum_ * FractionFactor(), bipolar);
  return m;
}

}  // namespace tensix
