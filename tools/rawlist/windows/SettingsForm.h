// "Format settings": the board generation, resolution and input range, the number format, the
// samples per read, and a check box and a gain combo box for each of the 64 channels.
#pragma once

#include <array>

#include <QDialog>

#include "FormatSettings.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;

namespace rawlist {

class SettingsForm : public QDialog {
 public:
  explicit SettingsForm(const FormatSettings& settings, QWidget* parent = nullptr);

  // What the widgets show now.
  [[nodiscard]] FormatSettings Settings() const;
  void Show(const FormatSettings& settings);
  void Default();  // "&Default"

  [[nodiscard]] QCheckBox* ChannelBox(int channel) const { return channels_[static_cast<std::size_t>(channel)]; }
  [[nodiscard]] QComboBox* GainBox(int channel) const { return gains_[static_cast<std::size_t>(channel)]; }
  [[nodiscard]] QButtonGroup* Generation() const { return generation_; }
  [[nodiscard]] QLineEdit* FormatEdit() const { return format_; }
  [[nodiscard]] QLineEdit* SamplesEdit() const { return samples_; }

 private:
  QButtonGroup* generation_ = nullptr;
  QButtonGroup* resolution_ = nullptr;
  QButtonGroup* range_ = nullptr;
  QLineEdit* format_ = nullptr;
  QLineEdit* samples_ = nullptr;
  std::array<QCheckBox*, kChannels> channels_{};
  std::array<QComboBox*, kChannels> gains_{};
};

}  // namespace rawlist
