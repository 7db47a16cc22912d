// The board test's window, "Corvane simple test": six pages over one open board, each page's
// Start making one worker and Stop ending it. Workers never touch the widgets: what they find is
// queued to this window's thread, and a stop joins a worker that never waits for the window.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include <QWidget>

#include "BoardSession.h"
#include "BoardTestModel.h"
#include "workers/TAnalogInput.h"
#include "workers/TAnalogOutput.h"
#include "workers/TCounter.h"
#include "workers/TDigitalWorkers.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;

namespace probex {

class ScopeView;
class DigitalTraceView;

// A radio group: its box, its buttons by index.
struct RadioGroup {
  QGroupBox* box = nullptr;
  QButtonGroup* buttons = nullptr;
  [[nodiscard]] int Index() const;
  void Select(int index);
  void SetItems(const std::vector<std::string>& items);
};

class TMain final : public QWidget {
 public:
  // FormCreate: opens the driver and the board of the argument (a list index).
  explicit TMain(std::optional<std::string> argument = std::nullopt, QWidget* parent = nullptr);
  ~TMain() override;

  [[nodiscard]] BoardSession& Session() { return session_; }
  [[nodiscard]] QTabWidget* Pages() const { return pages_; }
  [[nodiscard]] bool PageShown(Page page) const;
  void ShowPage(Page page);
  // The workers that exist now, per page: analog in, out, digital in, out, counters.
  [[nodiscard]] int RunningWorkers() const;

  // The handlers of the pages' buttons.
  void StartAInBtnClick();
  void StopAinBtnClick();
  void StartAOutBtnClick();
  void StopAOutBtnClick();
  void StartDInBtnClick();
  void StopDInBtnClick();
  void StartDOutBtnClick();
  void StopDOutBtnClick();
  void StartCOBtnClick();
  void StopCOBtnClick();
  void RefreshBtnClick();

  // Controls the tests look at.
  QLabel* numAdapters = nullptr;
  QPlainTextEdit* infoMemo = nullptr;
  QComboBox* boardCombo = nullptr;
  QSlider* freqSlider = nullptr;
  QLineEdit* freqEdit = nullptr;
  QSpinBox* totalChan = nullptr;
  QSpinBox* activeChan = nullptr;
  RadioGroup modesGroup, typesGroup, rangesGroup, gainGroup;
  ScopeView* analogPaintBox = nullptr;
  QPushButton *startAInBtn = nullptr, *stopAinBtn = nullptr;
  QSlider* aOutFrequency = nullptr;
  QLineEdit* outFreqEdit = nullptr;
  QLabel* maxAOut = nullptr;
  std::array<QSlider*, 2> chanAmp{};
  std::array<RadioGroup, 2> chanFunc;
  QPushButton *startAOutBtn = nullptr, *stopAOutBtn = nullptr;
  std::array<QLabel*, 8> inBit{}, outBit{};
  QLineEdit *hexIn = nullptr, *decimalIn = nullptr, *hexOut = nullptr, *decimalOut = nullptr;
  DigitalTraceView* digitalPaintBox = nullptr;
  QSlider *digInpFreq = nullptr, *digOutFreq = nullptr, *randomValue = nullptr;
  QPushButton *startDInBtn = nullptr, *stopDInBtn = nullptr, *startDOutBtn = nullptr, *stopDOutBtn = nullptr;
  std::array<RadioGroup, kCounters> outGroup;
  std::array<QCheckBox*, kCounters> extClock{}, extGate{};
  std::array<QSlider*, kCounters> cntFreq{};
  std::array<QLabel*, kCounters> value{};
  QPushButton *startCOBtn = nullptr, *stopCOBtn = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  enum Worker { kAin, kAout, kDin, kDout, kCounter, kWorkers };

  QWidget* BuildInformation();
  QWidget* BuildAnalogIn();
  QWidget* BuildAnalogOut();
  QWidget* BuildDigitalIn();
  QWidget* BuildDigitalOut();
  QWidget* BuildCounters();

  // Steps 5 and 6 of Refresh: the list, the memo, the pages, the gains and the bars.
  void ShowBoard();
  void TotalChanChange();
  void TypesGroupClick();
  void FreqSliderChange();
  void AOutFrequencyChange();
  void FillOutputBuffer();
  void OutGroupClick();
  void ShowDigitalInput(std::uint16_t value);
  void ShowDigitalOutput(std::uint32_t value);
  void ShowCounterValues(const std::array<std::uint32_t, kCounters>& values);
  static void ShowBits(const std::array<QLabel*, 8>& lamps, std::uint32_t value);
  void StopAll();
  void Closing();

  // Runs `call` on this window's thread later, unless the worker it came from has been replaced.
  template <class Call>
  void Post(Worker worker, std::uint64_t generation, Call call);
  template <class W>
  void Prepare(W& worker, Worker kind);
  void AInThreadDone();
  void AOutThreadDone();
  void DInThreadDone();
  void DOutThreadDone();
  void CounterThreadDone();

  BoardSession session_;
  QTabWidget* pages_ = nullptr;
  std::array<QWidget*, kPages> pageWidgets_{};
  WaveTables tables_ = BuildWaveTables();
  OutputScale scale_;
  OutputFeed feed_;
  std::atomic<int> randomLimit_{255};
  std::array<std::uint64_t, kWorkers> generation_{};
  std::unique_ptr<TAnalogInput> ain_;
  std::unique_ptr<TAnalogOutput> aout_;
  std::unique_ptr<TDigitalInput> din_;
  std::unique_ptr<TDigitalOutput> dout_;
  std::unique_ptr<TCounter> counter_;
  bool closed_ = false;
};

}  // namespace probex
