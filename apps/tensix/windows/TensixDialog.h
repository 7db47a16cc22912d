// The voltmeter's dialog in Qt over its model: sixteen channel values, the options, the bank
// spin and the meter, read once a second.
#pragma once

#include <array>
#include <memory>

#include <QDialog>
#include <QWidget>

#include "Voltmeter.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimer;

namespace tensix {

// The meter, drawn off screen from the model's picture in the dialog's own coordinates.
class MeterWidget final : public QWidget {
 public:
  MeterWidget(const Voltmeter& model, QWidget* parent);
  [[nodiscard]] QSize sizeHint() const override { return {MeterGeometry::kWidth, MeterGeometry::kHeight}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const Voltmeter& model_;
};

class CTensixAboutDlg final : public QDialog {
 public:
  explicit CTensixAboutDlg(QWidget* parent);
};

inline constexpr int kAboutCommand = 16;  // IDM_ABOUTBOX of the system menu

class CTensixDlg final : public QDialog {
 public:
  explicit CTensixDlg(CTensixBoard& board, QWidget* parent = nullptr);
  ~CTensixDlg() override;

  [[nodiscard]] Voltmeter& Model() { return model_; }
  // The controls, for tests that drive the dialog.
  [[nodiscard]] QRadioButton* RangeButton(int range) const { return range_[static_cast<std::size_t>(range)]; }
  [[nodiscard]] QRadioButton* PolarityButton(int polarity) const { return polarity_[static_cast<std::size_t>(polarity)]; }
  [[nodiscard]] QRadioButton* ChannelButton(int i) const { return channels_[static_cast<std::size_t>(i)]; }
  [[nodiscard]] QLineEdit* ValueEdit(int i) const { return values_[static_cast<std::size_t>(i)]; }
  [[nodiscard]] QCheckBox* FreezeBox() const { return freeze_; }
  [[nodiscard]] QCheckBox* RawBox() const { return raw_; }
  [[nodiscard]] QSpinBox* BankSpin() const { return bank_; }
  [[nodiscard]] QPushButton* UpdateButton() const { return update_; }
  [[nodiscard]] QLabel* BoardLabel() const { return boardText_; }
  [[nodiscard]] bool TimerRunning() const;
  // Window timer 16.
  void OnTimer();
  // The window's menu, which stands for the system menu the toolkit does not give a program:
  // Minimize and Close, a separator and "&About tensix..." (its data the command, 16). A right
  // click on the dialog or Alt+Space shows it.
  [[nodiscard]] QMenu* SystemMenu() const { return systemMenu_; }
  // A system command: 16 to 31 open the about dialog (true); others are not the dialog's (false).
  bool OnSysCommand(int command);

 protected:
  void done(int result) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void Refresh();

  Voltmeter model_;
  QLabel* boardText_ = nullptr;
  QLabel* bankText_ = nullptr;
  QSpinBox* bank_ = nullptr;
  QCheckBox* freeze_ = nullptr;
  QCheckBox* raw_ = nullptr;
  QPushButton* update_ = nullptr;
  std::array<QRadioButton*, 2> range_{};
  std::array<QRadioButton*, 2> polarity_{};
  std::array<QRadioButton*, kChannels> channels_{};
  std::array<QLineEdit*, kChannels> values_{};
  MeterWidget* meter_ = nullptr;
  QTimer* timer_ = nullptr;
  QMenu* systemMenu_ = nullptr;
};

}  // namespace tensix
