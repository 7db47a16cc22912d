/*
 * Keeps the state of one thermocouple channel: its last voltage, how it is shown, and the menu
 * whose check marks mirror these settings. A new voltage or a changed setting rebuilds the caption
 * where needed and calls the listener. Click and ChooseMenuItem act for the user and save the
 * channel to the ini file afterwards; LoadChannel goes through the same setters without saving.
 * Menu positions are fixed numbers throughout, so moving an item means changing the setters and
 * ChooseMenuItem too.
 */
#include "ChannelDisplay.h"

#include "TCouple.h"
#include "vcl/Exception.h"
#include "vcl/Format.h"
#include "vcl/Notifier.h"

namespace kelvra {

namespace {

constexpr const char* kRangeHint = "Change range for increase resolution";
constexpr const char* kLogHint = "Incude/exclude channel to log file";

bool AskYesNo(const std::string& question) {
  return vcl::ShowMessage(vcl::MessageKind::Confirmation, "Confirm", question, vcl::Buttons::YesNo) == vcl::AnswerYes;
}

}  // namespace

// Positions 0-2 are the modes, 4-7 the ranges, 8-9 the types and 11 the log switch. Items with the
// same nonzero group number exclude each other; 0 marks a separator or an independent item.
ChannelDisplay::ChannelDisplay()
    : menu_{{{"Volts", 2, true, false, "Change measurement mode of thermocouple to Volts"},
             {"°Celsius", 2, false, false, "Change measurement mode of thermocouple to °Celsius"},
             {"°Fahrenheit", 2, false, false, "Change measurement mode of thermocouple to °Fahrenheit"},
             {"-", 0, false, false, ""},
             {"0..100 °C", 4, true, false, kRangeHint},
             {"0..200 °C", 4, false, false, kRangeHint},
             {"0..400 °C", 4, false, false, kRangeHint},
             {"Full range", 4, false, false, kRangeHint},
             {"J thermocouple", 5, true, true, "Change thermocouple type to J"},
             {"K thermocouple", 5, false, false, "Change thermocouple type to K"},
             {"-", 0, false, false, kLogHint},
             {"Logged", 0, false, false, kLogHint}}},
      confirm_(AskYesNo) {}

// In Volts mode the reading is returned as it came. Otherwise it becomes millivolts for the
// thermocouple type and is interpolated to Celsius; Fahrenheit is computed last because the
// interpolation yields Celsius.
double ChannelDisplay::Temperature() const {
  if (mode_ == TTCoupleMode::tcm_V) return volts_;
  const int type = type_ == TTCoupleType::tct_K ? kTypeK : kTypeJ;
  const double millivolts = RackToMillivolts(type, volts_);
  const double celsius = type == kTypeK ? InterpolateK(resolution_, millivolts) : InterpolateJ(resolution_, millivolts);
  return mode_ == TTCoupleMode::tcm_F ? ToFahrenheit(celsius) : celsius;
}

// The enumerators are saved as plain numbers and cast back in LoadChannel, so renumbering them
// would change the meaning of existing ini files.
ChannelSettings ChannelDisplay::Settings() const {
  return {static_cast<int>(mode_), static_cast<int>(type_), static_cast<int>(range_), logged_};
}

void ChannelDisplay::UpdateCaption() {
  std::string caption = type_ == TTCoupleType::tct_K ? "(K) " : "(J) ";
  switch (mode_) {
    case TTCoupleMode::tcm_V:
      caption += vcl::FormatFloat("#,####0.0000", Temperature()) + " V";
      break;
    case TTCoupleMode::tcm_C:
      caption += vcl::FormatFloat(resolutionMask_, Temperature()) + "°C";
      break;
    case TTCoupleMode::tcm_F:
      caption += vcl::FormatFloat(resolutionMask_, Temperature()) + "°F";
      break;
  }
  caption_ = caption;
  Notify();
}

// Takes a voltage, not a temperature. It is kept unconverted, so a later change of mode or type
// applies to the last reading as well.
void ChannelDisplay::SetTemperature(float volts) {
  volts_ = volts;
  UpdateCaption();
}

void ChannelDisplay::SetCoupleMode(TTCoupleMode mode) {
  mode_ = mode;
  Check(static_cast<int>(mode), true);
  // The range items follow the unit; in Volts mode they keep the captions of the unit shown
  // before. "Full range" names no unit and stays.
  if (mode == TTCoupleMode::tcm_C) {
    menu_[4].caption = "0..100 °C";
    menu_[5].caption = "0..200 °C";
    menu_[6].caption = "0..400 °C";
  } else if (mode == TTCoupleMode::tcm_F) {
    menu_[4].caption = "32..210 °F";
    menu_[5].caption = "32..390 °F";
    menu_[6].caption = "32..750 °F";
  }
  UpdateCaption();
}

void ChannelDisplay::SetCoupleRange(TTCoupleRange range) {
  range_ = range;
  Check(4 + static_cast<int>(range), true);
  UpdateCaption();
}

void ChannelDisplay::SetCoupleType(TTCoupleType type) {
  // Changing the type asks first, except while settings are being loaded. After a refusal the type
  // and its check mark stay, and the listener is still called.
  if (readingNow_ || confirm_(kTypeQuestion)) {
    type_ = type;
    Check(type == TTCoupleType::tct_K ? 9 : 8, true);
  }
  UpdateCaption();
}

void ChannelDisplay::SetLogged(bool logged) {
  logged_ = logged;
  menu_[11].checked = logged;
  Notify();
}

void ChannelDisplay::SetChannel(int channel) {
  if (channel == channel_) return;
  channel_ = channel;
  LoadChannel();
}

void ChannelDisplay::SetResolution(int resolution) {
  resolution_ = resolution;
  // A resolution of 1 shows whole degrees, up to 10 one decimal, above that two: 23.456 appears as
  // 23, 23.5 or 23.46. The caption itself changes with the next reading or setting.
  resolutionMask_ = resolution == 1 ? "#,0" : resolution <= 10 ? "#,#0.0" : "#,##0.00";
}

void ChannelDisplay::LoadChannel() {
  if (channel_ < 0) return;
  // Keeps SetCoupleType from asking the user about a type that comes from the file. The four
  // setters below each call the listener, so it sees the settings arrive one by one.
  readingNow_ = true;
  const ChannelSettings s = ReadChannelSettings(vcl::IniFile(iniName_), channel_);
  SetCoupleMode(static_cast<TTCoupleMode>(s.mode));
  SetCoupleType(static_cast<TTCoupleType>(s.type));
  SetCoupleRange(static_cast<TTCoupleRange>(s.range));
  SetLogged(s.logged);
  readingNow_ = false;
}

// A negative channel is not saved. A vcl exception is shown and goes no further, and the new
// setting stays in effect in memory.
void ChannelDisplay::SaveChannel() {
  if (channel_ < 0) return;
  try {
    vcl::IniFile ini(iniName_);
    WriteChannelSettings(ini, channel_, Settings());
  } catch (const vcl::Exception& e) {
    vcl::ShowMessage(vcl::MessageKind::Error, "Error", e.Message());
  }
}

void ChannelDisplay::Click() {
  // Steps from Volts to Celsius to Fahrenheit and back to Volts: (2 + 1) % 3 is 0.
  SetCoupleMode(static_cast<TTCoupleMode>((static_cast<int>(mode_) + 1) % 3));
  SaveChannel();
}

void ChannelDisplay::ChooseMenuItem(int index) {
  if (index >= 0 && index <= 2) {
    SetCoupleMode(static_cast<TTCoupleMode>(index));
  } else if (index >= 4 && index <= 7) {
    SetCoupleRange(static_cast<TTCoupleRange>(index - 4));
  } else if (index == 8 || index == 9) {
    SetCoupleType(index == 9 ? TTCoupleType::tct_K : TTCoupleType::tct_J);
  } else if (index == 11) {
    SetLogged(!menu_[11].checked);
  } else {
    // Separators and unknown positions leave before the save below.
    return;
  }
  SaveChannel();
}

void ChannelDisplay::Check(int index, bool checked) {
  MenuItem& item = menu_[static_cast<std::size_t>(index)];
  // Checking a grouped item first clears its whole group: checking 9 clears 8 and 9, then sets 9.
  // Items of group 0 change alone.
  if (item.radioGroup != 0 && checked) {
    for (MenuItem& other : menu_)
      if (other.radioGroup == item.radioGroup) other.checked = false;
  }
  item.checked = checked;
}

void ChannelDisplay::Notify() {
  if (changed_) changed_();
}

}  // namespace kelvra
