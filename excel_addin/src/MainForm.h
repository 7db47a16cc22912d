// TMain: the add-in's one form and the owner of its whole state: the driver connection and the
// board descriptions, the two sample FIFOs, the five workers with their timers and the
// automation reference to the host. The setup dialog's window binds to its controls' values
// (Controls.h) and its events; everything here runs on the host's thread, except the input
// data handler, which runs on the analog-input worker's thread.
//
// Files: MainForm.cpp (creation, board change, OK, Cancel, close), RunControl.cpp (run and
// stop), DataMovement.cpp (the updates), WorkbookSettings.cpp (save and load).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AnalogInput.h"
#include "AnalogOutput.h"
#include "Assistant.h"
#include "Controls.h"
#include "DigitalWorkers.h"
#include "ExcelAutomation.h"
#include "FifoBuffer.h"
#include "FormTimer.h"
#include "corvane/cv_adapter_info.h"
#include "win/wintypes.h"

namespace quillon {

// Subsystem kind codes of the exports, the timers and the workbook macro.
enum Kind : std::int32_t { kAll = 0, kAIn = 1, kAOut = 2, kDIn = 3, kDOut = 4, kCnt = 5 };

// One analog channel-list entry: indexes into the board's channel list, its gain list and the
// cell types.
struct ChannelEntry {
  std::uint16_t Channel = 0, Range = 0, Type = 0;
  bool operator==(const ChannelEntry&) const = default;
};
inline constexpr std::size_t kMaxEntries = 128;
inline constexpr std::size_t kAdapterRecords = 6;
inline constexpr std::int32_t kInputFifoSamples = 7000000;
inline constexpr std::int32_t kOutputFifoSamples = 200000;

// The setup dialog's window, when there is one: shows the form modally over the host.
class SetupDialogView {
 public:
  virtual ~SetupDialogView() = default;
  virtual bool ShowModal() = 0;  // true: closed with OK
};

class TMain {
 public:
  // Runs FormCreate. The timers come from the factory (the periodic ones by default).
  explicit TMain(TimerFactory timers = MakePeriodicFormTimer);
  // FormClose with the "free" action: stops every subsystem, closes the driver.
  ~TMain();
  TMain(const TMain&) = delete;
  TMain& operator=(const TMain&) = delete;

  // ---- the exports' routines ----
  bool IsRunning() const;
  void SetupDialog();  // cvSetupDialog: only when idle
  void RunTask(std::int32_t kind);
  void StopTask(std::int32_t kind);
  void Update(std::int32_t kind);  // cvUpdate: 1 … 5 with that kind's worker only
  void UpdateParams();             // cvUpdateParams: only when idle

  // ---- form events ----
  void BoardChange();
  bool OkButtonClick();  // true: the dialog closes with OK (false: the save failed, shown)
  void CancelButtonClick() {}
  void FormShow();
  void RefreshControls();
  void StartColChange(int selector);  // 1 … 7
  void DInPortClick(int port);
  void DOutPortClick(int port);
  // Sets a port box as code does: its click event runs when the state changes.
  void SetDInPort(int port, CheckState state);
  void SetDOutPort(int port, CheckState state);
  // The rate fields' change events: their timers follow the update rates.
  void SetAInSampRate(double v);
  void SetAInUpdateRate(double v);
  void SetAOutSampRate(double v);
  void SetAOutUpdateRate(double v);
  void SetDInUpdateRate(double v);
  void SetDOutUpdateRate(double v);
  void SetCntUpdateRate(double v);
  void SetAInNumChannels(std::int32_t n);
  void SetAOutNumChannels(std::int32_t n);
  void SetDialogView(SetupDialogView* view) { dialog_ = view; }
  SetupDialogView* DialogView() const { return dialog_; }
  // The channel-count fields as the user changes them: the lists, the rate limits and the
  // refresh follow.
  void AInNumChannelsChange(std::int32_t n);
  void AOutNumChannelsChange(std::int32_t n);
  void TypesGroupClick(std::int32_t index);
  void RangesGroupClick(std::int32_t index);
  void ColBtnTopClick(int selector);     // 1 … 7
  void ColBtnBottomClick(int selector);  // 1 … 7
  void TimerModeClick();
  // A grid cell edited (row 1 … entries, column 0 channel, 1 range, 2 type): the entry takes
  // the text's position in that column's list; a text of no list changes nothing.
  void ChanListGridSetEditText(int column, int row, const std::string& text);
  void AOutChanListGridSetEditText(int row, const std::string& text);
  // The grids' pick lists and rows as the refresh fills them.
  std::vector<std::string> AInChannelPicks() const;
  std::vector<std::string> AInRangePicks() const;
  std::vector<std::string> AOutChannelPicks() const;
  std::array<std::string, 3> AInGridRow(std::size_t i) const;  // i: 0 … AInChannels − 1
  std::string AOutGridRow(std::size_t i) const;

  // ---- workbook settings ----
  void SaveSettings();  // raises
  void LoadSettings();  // never raises

  // ---- data movement ----
  void InputDataHandler(const std::uint16_t* samples, DWORD count, DWORD step);
  void UpdateAnalogInput();
  void UpdateAnalogOutput();
  void UpdateDigitalInput();
  void UpdateDigitalOutput();
  void UpdateCounters();

  // ---- state (the form's fields) ----
  HANDLE DriverHandle = nullptr;
  DWORD AdapterCount = 0;
  HANDLE AdapterHandle = nullptr;  // nil: no board open
  DWORD ErrorCode = 0;
  std::array<CvAdapterInfo, kAdapterRecords> AdapterInfo{};
  std::int32_t ActiveAdapter = 0;
  Automation Excel;
  std::array<std::int32_t, kSelectors + 1> ColumnIndex{1, 1, 1, 1, 1, 1, 1, 1};  // [1] … [7]
  std::unique_ptr<TFIFOBuffer> InputFifo, OutputFifo;
  std::int32_t AInNextRow = 0;
  std::array<std::int32_t, 4> PointsDone{};  // by kind − 1: AIn, AOut, DIn, DOut
  std::array<DWORD, 512> AInBoardList{}, AOutBoardList{};
  // One count per list: the entries in use, which is also the dialog's channel-count field.
  std::int32_t AInChannels = 1, AOutChannels = 1;
  std::array<ChannelEntry, kMaxEntries> AInEntries{}, AOutEntries{};
  std::array<float, kMaxEntries> AInScale{}, AInOffset{};
  std::uint32_t AOutCodeMask = 0xFFF;
  std::int32_t DInRow = 1, DOutRow = 1;
  std::uint32_t SavedAInInterval = 1000;
  bool PortClickBusy = false;
  std::uint32_t DioOutputMask = 0;
  // The assistant's state (speech, animation, the first showing, the figure's hint), kept
  // across the dialog's showings.
  TAssistant Assistant;

  std::unique_ptr<TAnalogInput> AInThread;
  std::unique_ptr<TAnalogOutput> AOutThread;
  std::unique_ptr<TDigitalInput> DInThread;
  std::unique_ptr<TDigitalOutput> DOutThread;
  std::unique_ptr<TCounter> CntThread;
  std::unique_ptr<FormTimer> AInTimer, AOutTimer, DInTimer, DOutTimer, CntTimer;

  SetupControls Controls;

  // The record of the open board's adapter number (all zero when there is none).
  const CvAdapterInfo& Board() const;
  // The entry as the channel grid shows it: when any of its positions lies outside the
  // board's lists, the first item of each list.
  ChannelEntry AInEntryShown(std::size_t i) const;
  ChannelEntry AOutEntryShown(std::size_t i) const;

 private:
  void FormCreate();
  void FormClose();
  void StartAnalogInput();
  void StartAnalogOutput();
  void StartDigitalInput();
  void StartDigitalOutput();
  void StartCounters();
  void StartDigital(bool input);
  // The run state on the host's status bar; failures are not the run's business.
  void ShowRunStatus(const std::string& text);
  void EndDigitalRow(std::int32_t kind);
  void TimerTick(std::int32_t kind);
  void SaveEntriesFromGrids();

  SetupDialogView* dialog_ = nullptr;
  // One-shot analog output: the pass is in the FIFO; the subsystem ends once the worker has sent it.
  bool aoutPassDone_ = false;
  // Counts the analog output's starts: an update whose run the host ended inside a call knows it.
  std::uint64_t aoutRuns_ = 0;
};

// Reports an exception as the application's exception handler does.
void HandleApplicationException(const std::exception& e);

}  // namespace quillon
