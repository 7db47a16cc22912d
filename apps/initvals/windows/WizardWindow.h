// The wizard's window, "Corvane(tm) Startup Configuration Wizard", for both builds: the book of
// "Adapter information" (board list and the information memo), "Startup State Configuration"
// (the digital panel or the analog panel by the board's kind, the reset controls, Read and
// Write) and the build's hidden page, with Close and Help below. The widgets mirror the Wizard.
#pragma once

#include <array>
#include <vector>

#include <QWidget>

#include "Messages.h"
#include "Wizard.h"

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace initvals {

class SetDacDialog;
class SetStateDialog;

// Sets an edit's text (when it differs) without it counting as typed.
void ShowInEdit(QLineEdit* edit, const std::string& text);

// A build's hidden page: it shows what the model holds when the window refreshes.
class HiddenPage : public QWidget {
 public:
  using QWidget::QWidget;
  virtual void Refresh() = 0;
};

class WizardWindow : public QWidget {
 public:
  explicit WizardWindow(Wizard& model, QWidget* parent = nullptr);
  ~WizardWindow() override;

  // The build's hidden page, shown as the third page when the model's switch is set.
  void SetHiddenPage(HiddenPage* page, const QString& caption);
  // FormCreate: false when no board was found (the program then ends).
  bool Start();
  // Every control from the model.
  void Refresh();
  // Runs a handler as the application runs an event, then refreshes.
  template <typename Handler>
  void Run(Handler&& handler) {
    Guarded(handler);
    Refresh();
  }

  [[nodiscard]] Wizard& Model() { return model_; }
  [[nodiscard]] QTabWidget* Book() const { return book_; }
  [[nodiscard]] QComboBox* Boards() const { return boards_; }
  [[nodiscard]] QPlainTextEdit* Memo() const { return memo_; }
  [[nodiscard]] QWidget* DioPanel() const { return pnlDio_; }
  [[nodiscard]] QWidget* AoPanel() const { return pnlAo_; }
  [[nodiscard]] QTabWidget* AoTabs() const { return aoTabs_; }
  [[nodiscard]] QRadioButton* Direction(int port, bool input) const;
  [[nodiscard]] QLineEdit* PortEdit(int port) const { return portEdits_[static_cast<std::size_t>(port)]; }
  [[nodiscard]] QPushButton* PortButton(int port) const { return portButtons_[static_cast<std::size_t>(port)]; }
  [[nodiscard]] QLineEdit* DacEdit(int dac) const { return dacEdits_.at(static_cast<std::size_t>(dac)); }
  [[nodiscard]] QPushButton* DacButton(int dac) const { return dacButtons_.at(static_cast<std::size_t>(dac)); }
  [[nodiscard]] QPushButton* ReadButton() const { return read_; }
  [[nodiscard]] QPushButton* WriteButton() const { return write_; }
  [[nodiscard]] QPushButton* ResetButton() const { return reset_; }
  [[nodiscard]] QLineEdit* UserValue() const { return userValue_; }
  [[nodiscard]] SetStateDialog& PortDialog() const { return *portDialog_; }
  [[nodiscard]] SetDacDialog& DacDialog() const { return *dacDialog_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QWidget* MakeInformationPage();
  QWidget* MakeStartupPage();
  QWidget* MakeDioPanel();
  QWidget* MakeAoPanel();
  QWidget* MakeDacGrid(int first, int count);
  QGroupBox* MakeResetControls();
  void RefreshStartupPage();

  Wizard& model_;
  QTabWidget* book_ = nullptr;
  QComboBox* boards_ = nullptr;
  QPlainTextEdit* memo_ = nullptr;
  QWidget* pnlDio_ = nullptr;
  QWidget* pnlAo_ = nullptr;
  QTabWidget* aoTabs_ = nullptr;  // the older build's three tabs of 32 DACs
  std::array<QButtonGroup*, kPorts> directions_{};
  std::array<QLineEdit*, kPorts> portEdits_{};
  std::array<QPushButton*, kPorts> portButtons_{};
  std::vector<QLineEdit*> dacEdits_;
  std::vector<QPushButton*> dacButtons_;
  QGroupBox* resetControls_ = nullptr;
  QLineEdit* userValue_ = nullptr;
  QButtonGroup* resetMode_ = nullptr;
  QPushButton* reset_ = nullptr;
  QLineEdit* serial_ = nullptr;
  QLineEdit* manufactured_ = nullptr;
  QLineEdit* calibrated_ = nullptr;
  QPushButton* read_ = nullptr;
  QPushButton* write_ = nullptr;
  HiddenPage* hidden_ = nullptr;
  SetStateDialog* portDialog_ = nullptr;
  SetDacDialog* dacDialog_ = nullptr;
};

}  // namespace initvals
