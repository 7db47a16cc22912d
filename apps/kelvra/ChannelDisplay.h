// TTCoupleLabel's model: one rack channel shown as volts, °C or °F, its settings loaded from
// and saved to the settings file, its caption and its pop-up menu's items. The widget
// (windows/TCoupleLabel) only binds a label and a menu to it.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "LoggerSettings.h"

namespace kelvra {

enum class TTCoupleMode { tcm_V, tcm_C, tcm_F };
enum class TTCoupleType { tct_J, tct_K };
enum class TTCoupleRange { tcr_100, tcr_200, tcr_400, tcr_all };

struct MenuItem {
  std::string caption;
  int radioGroup = 0;  // 0: none
  bool checked = false;
  bool newColumn = false;
  std::string hint;
  [[nodiscard]] bool Separator() const { return caption == "-"; }
};

class ChannelDisplay {
 public:
  static constexpr int kMenuItems = 12;
  static constexpr const char* kTypeQuestion =
      "For change thermocouple type you should \r\nexchange chip in you thermocouple rack board to another one. Are you "
      "sure?";
  static constexpr const char* kHint = "Thermocouple display. Double click or right for change mode";
  static constexpr const char* kInitialCaption = "(J) 0.0000 V ";

  // Answers the type change's Yes/No question; by default a confirmation box.
  using Confirm = std::function<bool(const std::string& question)>;

  ChannelDisplay();

  [[nodiscard]] TTCoupleMode CoupleMode() const { return mode_; }
  [[nodiscard]] TTCoupleType CoupleType() const { return type_; }
  [[nodiscard]] TTCoupleRange CoupleRange() const { return range_; }
  [[nodiscard]] bool Logged() const { return logged_; }
  [[nodiscard]] int Channel() const { return channel_; }
  [[nodiscard]] const std::string& INIname() const { return iniName_; }
  [[nodiscard]] bool ReadingNow() const { return readingNow_; }
  [[nodiscard]] int Resolution() const { return resolution_; }
  [[nodiscard]] const std::string& ResolutionMask() const { return resolutionMask_; }
  // The shown value: the stored volts, or the temperature in the mode's unit.
  [[nodiscard]] double Temperature() const;
  [[nodiscard]] float StoredVolts() const { return volts_; }
  [[nodiscard]] const std::string& Caption() const { return caption_; }
  [[nodiscard]] const std::array<MenuItem, kMenuItems>& Menu() const { return menu_; }
  [[nodiscard]] ChannelSettings Settings() const;

  void SetCoupleMode(TTCoupleMode mode);
  void SetCoupleType(TTCoupleType type);
  void SetCoupleRange(TTCoupleRange range);
  void SetLogged(bool logged);
  void SetChannel(int channel);
  void SetINIname(std::string name) { iniName_ = std::move(name); }
  void SetTemperature(float volts);
  void SetResolution(int resolution);
  void SetConfirm(Confirm confirm) { confirm_ = std::move(confirm); }
  // Told after every change of the caption or the menu.
  void SetOnChanged(std::function<void()> changed) { changed_ = std::move(changed); }

  void LoadChannel();
  void SaveChannel();
  void UpdateCaption();

  // The label's own click (volts -> Celsius -> Fahrenheit -> volts, then saved); a menu item
  // chosen by index.
  void Click();
  void ChooseMenuItem(int index);

 private:
  void Check(int index, bool checked);
  void Notify();

  TTCoupleMode mode_ = TTCoupleMode::tcm_V;
  TTCoupleType type_ = TTCoupleType::tct_J;
  TTCoupleRange range_ = TTCoupleRange::tcr_100;
  float volts_ = 0.0f;
  bool logged_ = false;
  int channel_ = -1;
  std::string iniName_ = kSettingsFile;
  bool readingNow_ = false;
  int resolution_ = 1;
  std::string resolutionMask_ = "#,0";
  std::string caption_ = kInitialCaption;
  std::array<MenuItem, kMenuItems> menu_;
  Confirm confirm_;
  std::function<void()> changed_;
};

}  // namespace kelvra
