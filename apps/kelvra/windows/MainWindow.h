// TMainForm, "Corvane thermocouple rack": sixteen channel displays of the shown bank, the bank,
// Run/Stop, changes and rack-scale buttons, the chart of four channels with their spin edits,
// the rate, the menus and the status line. The window owns the settings and window models, the
// settings dialog, the about box and the acquisition timer; everything else is the models'.
#pragma once

#include <array>
#include <memory>

#include <QMainWindow>
#include <QPrinter>
#include <QTimer>

#include "Logger.h"
#include "SettingsModel.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;
class QToolButton;

namespace kelvra {

class ChartView;
class SettingsDialog;
class TCoupleLabel;

class AboutBox;

class MainWindow : public QMainWindow {
 public:
  // `library` may be null (not loaded): Run then does nothing. `step` is told after each part
  // of the start (window, settings dialog, about box) for the splash window's progress bar.
  MainWindow(LvAnalogIn* library, std::string iniName = kSettingsFile, std::function<void()> step = {});
  ~MainWindow() override;

  [[nodiscard]] Logger& Model() { return *logger_; }
  [[nodiscard]] SettingsModel& Settings() { return *settings_; }
  [[nodiscard]] SettingsDialog& SettingsForm() { return *settingsDialog_; }
  [[nodiscard]] TCoupleLabel* Label(int k) const { return labels_[static_cast<std::size_t>(k)]; }
  [[nodiscard]] QLabel* ChannelNumber(int k) const { return numbers_[static_cast<std::size_t>(k)]; }
  [[nodiscard]] QToolButton* BankButton(int b) const { return banks_[static_cast<std::size_t>(b)]; }
  [[nodiscard]] QToolButton* RunButton() const { return run_; }
  [[nodiscard]] QToolButton* StopButton() const { return stop_; }
  [[nodiscard]] QToolButton* EnableButton() const { return enable_; }
  [[nodiscard]] QToolButton* DisableButton() const { return disable_; }
  [[nodiscard]] QCheckBox* RackScale() const { return nvrk8_; }
  [[nodiscard]] QSpinBox* Spin(int series) const { return spins_[static_cast<std::size_t>(series - 1)]; }
  [[nodiscard]] QComboBox* RateCombo() const { return rate_; }
  [[nodiscard]] const QTimer& Timer() const { return timer_; }
  [[nodiscard]] ChartView* Chart() const { return chart_; }
  [[nodiscard]] int Ticks() const { return ticks_; }

  void RunAcquisition();
  void StopAcquisition();
  // tmrAcquisitionTimer at a given moment (the timer passes the clock's).
  void TimerTick(const Moment& now);
  // FilePrint's output: the window scaled onto the printer's page.
  void PrintTo(QPrinter& printer);
  void SettingsClick();

 private:
  QToolButton* ToolButton(const QString& text, const QString& hint, bool checkable);
  void BuildMenus();
  void SetBank(int bank);
  void RefreshState();
  void RefreshLabels();

  std::unique_ptr<SettingsModel> settings_;
  std::unique_ptr<Logger> logger_;
  std::array<QLabel*, kBankSize> numbers_{};
  std::array<TCoupleLabel*, kBankSize> labels_{};
  std::array<QToolButton*, 4> banks_{};
  std::array<QSpinBox*, 4> spins_{};
  QToolButton* run_ = nullptr;
  QToolButton* stop_ = nullptr;
  QToolButton* enable_ = nullptr;
  QToolButton* disable_ = nullptr;
  QCheckBox* nvrk8_ = nullptr;
  QComboBox* rate_ = nullptr;
  QAction* runAction_ = nullptr;
  QAction* stopAction_ = nullptr;
  ChartView* chart_ = nullptr;
  QTimer timer_;
  QPrinter printer_;
  SettingsDialog* settingsDialog_ = nullptr;
  AboutBox* about_ = nullptr;
  int ticks_ = 0;
  bool applying_ = false;
  bool ticking_ = false;  // inside TimerTick
};

}  // namespace kelvra
