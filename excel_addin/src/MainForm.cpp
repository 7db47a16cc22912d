/*
 * Owns the driver, the open board, the sample FIFOs, the timers and the dialog's values, and keeps
 * them consistent as boards and settings change. Construction makes the timers, then FormCreate
 * describes the boards, attaches to the spreadsheet, loads the settings and opens the board
 * through BoardChange. A timer tick asks the host to run a macro with the subsystem's kind, and
 * Update calls the transfer routine of a kind whose worker exists. Stored channel entries may not
 * fit the current board, so display goes through a checked copy. FormClose stops the workers
 * before it closes the handles.
 */
#include "MainForm.h"

#include <algorithm>
#include <cstring>

#include "TCorvaneException.h"
#include "corvane/corvane32.h"
#include "vcl/Notifier.h"

namespace quillon {

using apps::Fail;

namespace {

// Board returns this all-zero record when ActiveAdapter is out of range, so its callers see zero
// channels and need no null check.
const CvAdapterInfo kNoBoard{};

// The analog-input type pick list: "Volt" … "FFT (Wnd)".
constexpr std::uint16_t kCellTypes = 8;

// One index out of range resets the whole entry, not just that field: with 8 channels, 4 ranges
// and 8 types, {9, 2, 1} comes back as {0, 0, 0}. The stored entry is left alone, so it shows
// again on a board it fits.
ChannelEntry AsShown(const ChannelEntry& e, std::uint32_t channels, std::uint32_t ranges, std::uint32_t types) {
  if (e.Channel < channels && e.Range < ranges && e.Type < types) return e;
  // The first item of each list; an empty list has none (its position −1, kept as 0xFFFF).
  auto first = [](std::uint32_t count) -> std::uint16_t { return count ? 0 : 0xFFFF; };
  return {first(channels), first(ranges), first(types)};
}

}  // namespace

void HandleApplicationException(const std::exception& e) {
  vcl::ShowMessage(vcl::MessageKind::Error, "Quillon", e.what());
}

// The timers come before FormCreate because the rate setters dereference them without a null
// check.
TMain::TMain(TimerFactory timers) {
  AInTimer = timers([this] { TimerTick(kAIn); });
  AOutTimer = timers([this] { TimerTick(kAOut); });
  DInTimer = timers([this] { TimerTick(kDIn); });
  DOutTimer = timers([this] { TimerTick(kDOut); });
  CntTimer = timers([this] { TimerTick(kCnt); });
  FormCreate();
}

TMain::~TMain() {
  FormClose();
  // The timers go before anything their ticks read.
  AInTimer.reset();
  AOutTimer.reset();
  DInTimer.reset();
  DOutTimer.reset();
  CntTimer.reset();
}

const CvAdapterInfo& TMain::Board() const {
  return ActiveAdapter >= 0 && std::size_t(ActiveAdapter) < AdapterInfo.size() ? AdapterInfo[std::size_t(ActiveAdapter)]
                                                                                : kNoBoard;
}

ChannelEntry TMain::AInEntryShown(std::size_t i) const {
  const CvSubsystemInfo& ai = Board().analog_in;
  return AsShown(AInEntries[i], ai.channels, std::min<std::uint32_t>(ai.gain_count, CvMaxGains), kCellTypes);
}

ChannelEntry TMain::AOutEntryShown(std::size_t i) const {
  ChannelEntry e = AOutEntries[i];
  // The copy is zeroed so that a leftover Range or Type cannot fail the limits of 1 below and drag
  // a valid channel back to 0.
  e.Range = e.Type = 0;  // analog output uses the channel only
  return AsShown(e, Board().analog_out.channels, 1, 1);
}

// Errors end here in a message, so the constructor still completes. When the attach fails, the
// driver and the FIFOs stay in place until FormClose releases them, and no board is opened.
void TMain::FormCreate() {
  try {
    AdapterHandle = nullptr;
    if (!CvDriverOpen(&DriverHandle, &ErrorCode, &AdapterCount)) Fail("CvDriverOpen", ErrorCode);
    AdapterInfo.fill(CvAdapterInfo{});
    // The records hold six boards; further ones are not described and not listed.
    const DWORD described = std::min<DWORD>(AdapterCount, kAdapterRecords);
    for (DWORD n = 0; n < described; ++n) (void)_CvGetAdapterInfo(n, &ErrorCode, &AdapterInfo[n]);
    InputFifo = std::make_unique<TFIFOBuffer>(kInputFifoSamples);
    OutputFifo = std::make_unique<TFIFOBuffer>(kOutputFifoSamples);
    ColumnIndex.fill(1);
    if (const HRESULT hr = Automation::TryAttach(Excel); FAILED(hr)) {
      // Not thrown: this runs while the library loads, in hosts that may not be the spreadsheet.
      HandleApplicationException(AutomationError(hr, "Operation unavailable"));
      return;
    }

    ActiveAdapter = 0;
    const CvSubsystemInfo& ai = AdapterInfo[0].analog_in;
    // Entry i starts on channel i with the first range and type. With no boards the record is
    // still zero, so the loop does not run.
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(ai.channels, kMaxEntries); ++i) AInEntries[i] = {std::uint16_t(i), 0, 0};
    AInChannels = 1;
    const CvSubsystemInfo& ao = AdapterInfo[0].analog_out;
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(ao.channels, kMaxEntries); ++i) AOutEntries[i] = {std::uint16_t(i), 0, 0};
    AOutChannels = 1;
    Controls.boards.clear();
    for (DWORD n = 0; n < described; ++n)
      if (AdapterInfo[n].model_id != 0)
        Controls.boards.emplace_back(AdapterInfo[n].name, strnlen(AdapterInfo[n].name, CvNameChars));
    Controls.SelectBoard(0);

    LoadSettings();
    BoardChange();
    Assistant.FirstShowPending = true;
  } catch (const std::exception& e) {
    HandleApplicationException(e);
  }
}

void TMain::FormClose() {
  try {
    // The workers use the adapter handle, so they stop before it closes, and the adapter closes
    // before the driver. Each handle is cleared after closing, which lets a second call pass over
    // it.
    StopTask(kAll);
    if (AdapterHandle) {
      (void)_CvAdapterClose(AdapterHandle, &ErrorCode);
      AdapterHandle = nullptr;
    }
    if (DriverHandle) {
      (void)CvDriverClose(DriverHandle, &ErrorCode);
      DriverHandle = nullptr;
    }
    InputFifo.reset();
    OutputFifo.reset();
  } catch (const std::exception& e) {
    HandleApplicationException(e);
  }
}

void TMain::BoardChange() {
  try {
    ActiveAdapter = Controls.boardIndex;
    // The old board closes before the new one opens. A selection of -1 leaves no board open and
    // hides the tabs, because Board then reports zero channels.
    if (AdapterHandle) {
      (void)_CvAdapterClose(AdapterHandle, &ErrorCode);
      AdapterHandle = nullptr;
    }
    if (ActiveAdapter > -1) {
      HANDLE adapter = nullptr;
      if (!_CvAdapterOpen(DWORD(ActiveAdapter), &ErrorCode, &adapter)) Fail("_CvAdapterOpen", ErrorCode);
      AdapterHandle = adapter;
    }
    const CvAdapterInfo& board = Board();
    auto& visible = Controls.tabVisible;
    visible[int(Page::AIn)] = board.analog_in.channels != 0;
    visible[int(Page::AOut)] = board.analog_out.channels != 0;
    visible[int(Page::DIn)] = board.digital_in.channels != 0;
    visible[int(Page::DOut)] = board.digital_out.channels != 0;
    visible[int(Page::Timers)] = board.counter.channels != 0;
    // The two tests run in this order so that the page can move twice: on a board without analog
    // channels, AIn passes to AOut and from there to DIn.
    if (!visible[int(Page::AIn)] && Controls.activePage == Page::AIn) {
      Controls.AInEnabled = false;
      Controls.activePage = Page::AOut;
    }
    if (!visible[int(Page::AOut)] && Controls.activePage == Page::AOut) {
      Controls.AOutEnabled = false;
      Controls.activePage = Page::DIn;
    }
    for (int n = 0; n < kPorts; ++n) {
      Controls.DInPort[std::size_t(n)].enabled = std::uint32_t(n) < board.digital_in.channels;
      Controls.DOutPort[std::size_t(n)].enabled = std::uint32_t(n) < board.digital_out.channels;
    }
    RefreshControls();
  } catch (const std::exception& e) {
    HandleApplicationException(e);
    AdapterHandle = nullptr;
  }
}

bool TMain::OkButtonClick() {
  try {
    SaveSettings();
    return true;
  } catch (const std::exception& e) {
    HandleApplicationException(e);
    return false;
  }
}

bool TMain::IsRunning() const { return AInThread || AOutThread || DInThread || DOutThread || CntThread; }

void TMain::FormShow() {
  Controls.SelectBoard(ActiveAdapter);
  LoadSettings();
  RefreshControls();
}

void TMain::SetupDialog() {
  // While any worker exists the dialog stays shut, so the set-up cannot change under a run. Errors
  // from the load or the dialog are dropped, and the caller gets no sign of them.
  if (IsRunning()) return;
  try {
    FormShow();
    if (dialog_) (void)dialog_->ShowModal();
  } catch (...) {
  }
}

void TMain::UpdateParams() {
  if (IsRunning()) return;
  LoadSettings();
  if (!IsRunning()) RefreshControls();  // a run started from inside the load keeps its set-up
}

// The kind is checked against its worker because a request can still arrive after a stop; such a
// call, like an unknown kind, does nothing.
void TMain::Update(std::int32_t kind) {
  switch (kind) {
    case kAIn: if (AInThread) UpdateAnalogInput(); break;
    case kAOut: if (AOutThread) UpdateAnalogOutput(); break;
    case kDIn: if (DInThread) UpdateDigitalInput(); break;
    case kDOut: if (DOutThread) UpdateDigitalOutput(); break;
    case kCnt: if (CntThread) UpdateCounters(); break;
    default: break;
  }
}

// The value-bearing part of the dialog's refresh: the channel-count fields follow the lists,
// the rate limits follow the board, the column selectors take their texts, the counter types
// their first item.
void TMain::RefreshControls() {
  const CvAdapterInfo& board = Board();
  if (board.analog_in.channels != 0) {
    // The board's rate is shared by the channels in use: 100000 over 4 channels allows 25000 each.
    // The inner max avoids a division by zero and the outer one keeps the limit at 1 or more.
    Controls.AInSampRate.max = std::max<std::int32_t>(1, std::int32_t(board.analog_in.rate / std::uint32_t(std::max(AInChannels, 1))));
    Controls.AInSampRateBar.Follow(Controls.AInSampRate.max, 40);
    SetAInNumChannels(AInChannels);
  }
  if (board.analog_out.channels != 0) {
    Controls.AOutSampRate.max = std::max<std::int32_t>(1, std::int32_t(board.analog_out.rate));
    Controls.AOutSampRateBar.Follow(Controls.AOutSampRate.max, 40);
    SetAOutNumChannels(AOutChannels);
  }
  for (int n = 1; n <= kSelectors; ++n) StartColChange(n);
  PortClickBusy = false;
  TimerModeClick();
}

void TMain::TimerModeClick() {
  for (auto& type : Controls.TimerType)
    if (type.index < 0) type.Set(0);
}

void TMain::AInNumChannelsChange(std::int32_t n) {
  SetAInNumChannels(n);
  Controls.AInSampRate.max = RateLimit(Board().analog_in.rate, AInChannels);
  Controls.AInSampRate.Set(Controls.AInSampRate.value);  // the nudge: the value re-applies its limits
  Controls.AInSampRateBar.max = Controls.AInSampRate.max;
  RefreshControls();
}

// The refresh that follows sets the limit, the bar and its ticks (1/40) back to the board's full
// rate; the value stays where the channel count pulled it.
void TMain::AOutNumChannelsChange(std::int32_t n) {
  SetAOutNumChannels(n);
  Controls.AOutSampRate.max = RateLimit(Board().analog_out.rate, AOutChannels);
  Controls.AOutSampRate.Set(Controls.AOutSampRate.value);
  Controls.AOutSampRateBar.Follow(Controls.AOutSampRate.max, 50);
  RefreshControls();
}

void TMain::TypesGroupClick(std::int32_t index) {
  Controls.TypesGroup.Set(index);
  RefreshControls();
}

void TMain::RangesGroupClick(std::int32_t index) {
  Controls.RangesGroup.Set(index);
  RefreshControls();
}

// Selectors count from 1: ColumnIndex is indexed by that number directly, StartCol by one less.
// The column stops at 256 here and at 1 in ColBtnBottomClick, so further clicks change nothing.
void TMain::ColBtnTopClick(int selector) {
  if (selector < 1 || selector > kSelectors) return;
  std::int32_t& column = ColumnIndex[std::size_t(selector)];
  if (column < 256) ++column;
  Controls.StartCol[std::size_t(selector - 1)] = ColumnName(column);
}

void TMain::ColBtnBottomClick(int selector) {
  if (selector < 1 || selector > kSelectors) return;
  std::int32_t& column = ColumnIndex[std::size_t(selector)];
  if (column > 1) --column;
  Controls.StartCol[std::size_t(selector - 1)] = ColumnName(column);
}

std::vector<std::string> TMain::AInChannelPicks() const { return ChannelPickList(Board().analog_in.channels); }
std::vector<std::string> TMain::AOutChannelPicks() const { return ChannelPickList(Board().analog_out.channels); }
// The list is rebuilt from both groups' current choice at each call, so the texts can change while
// the stored range index stays the same. The cap on gain_count is the one AInEntryShown uses.
std::vector<std::string> TMain::AInRangePicks() const {
  const auto& in = Board().analog_in;
  return RangePickList(in.gains, std::min<std::size_t>(in.gain_count, CvMaxGains), Controls.RangesGroup.index,
                       Controls.TypesGroup.index != 1);
}

namespace {
// An empty pick list gives an entry index of 0xFFFF, which falls outside the list and shows as
// blank.
std::string Pick(const std::vector<std::string>& list, std::size_t i) { return i < list.size() ? list[i] : std::string(); }
}  // namespace

std::array<std::string, 3> TMain::AInGridRow(std::size_t i) const {
  if (i >= kMaxEntries) return {};
  const ChannelEntry e = AInEntryShown(i);
  return {Pick(AInChannelPicks(), e.Channel), Pick(AInRangePicks(), e.Range), Pick(TypePickList(), e.Type)};
}

std::string TMain::AOutGridRow(std::size_t i) const {
  return i < kMaxEntries ? Pick(AOutChannelPicks(), AOutEntryShown(i).Channel) : std::string();
}

// Rows count from 1, so row 3 edits entry 2, and rows past the channel count are ignored. A text
// for which PickIndex gives a negative result leaves the entry as it was.
void TMain::ChanListGridSetEditText(int column, int row, const std::string& text) {
  if (row < 1 || row > AInChannels) return;
  ChannelEntry& e = AInEntries[std::size_t(row - 1)];
  switch (column) {
    case 0: if (auto p = PickIndex(AInChannelPicks(), text); p >= 0) e.Channel = std::uint16_t(p); break;
    case 1: if (auto p = PickIndex(AInRangePicks(), text); p >= 0) e.Range = std::uint16_t(p); break;
    case 2: if (auto p = PickIndex(TypePickList(), text); p >= 0) e.Type = std::uint16_t(p); break;
    default: break;
  }
}

void TMain::AOutChanListGridSetEditText(int row, const std::string& text) {
  if (row < 1 || row > AOutChannels) return;
  if (auto p = PickIndex(AOutChannelPicks(), text); p >= 0) AOutEntries[std::size_t(row - 1)].Channel = std::uint16_t(p);
}

void TMain::SetAInNumChannels(std::int32_t n) {
  const std::int32_t most = std::int32_t(std::min<std::uint32_t>(Board().analog_in.channels, kMaxEntries));
  // The inner max keeps the upper bound from falling below 1 on a board without channels, which
  // std::clamp does not allow. With 8 available, 0 becomes 1 and 20 becomes 8.
  AInChannels = std::clamp(n, 1, std::max(most, 1));
}

void TMain::SetAOutNumChannels(std::int32_t n) {
  const std::int32_t most = std::int32_t(std::min<std::uint32_t>(Board().analog_out.channels, kMaxEntries));
  AOutChannels = std::clamp(n, 1, std::max(most, 1));
}

void TMain::StartColChange(int selector) {
  if (selector < 1 || selector > kSelectors) return;
  std::string& text = Controls.StartCol[std::size_t(selector - 1)];
  const std::int32_t found = ColumnOfName(text);
  // A result of 0 falls back to column 1, and the text is then rewritten from the index so that
  // both agree.
  ColumnIndex[std::size_t(selector)] = found ? found : 1;
  text = ColumnName(ColumnIndex[std::size_t(selector)]);
}

// ---- the port boxes' interlock on a digital-I/O board ----

void TMain::DInPortClick(int p) {
  // Acts only on a digital-I/O board: a checked input port greys the output box of the same
  // number, and an input that is not checked clears it. PortClickBusy makes a click raised during
  // this one return at once.
  if (Board().board_class != kDioBoardClass || PortClickBusy || p < 0 || p >= kPorts) return;
  PortClickBusy = true;
  auto& in = Controls.DInPort[std::size_t(p)];
  auto& out = Controls.DOutPort[std::size_t(p)];
  out.state = in.Checked() ? CheckState::Grayed : CheckState::Unchecked;
  PortClickBusy = false;
}

// A checked output greys the input box. If the output is cleared while the input is still checked,
// it goes back to grey rather than blank, since the input still holds the port; with neither
// checked, the input's grey is cleared.
void TMain::DOutPortClick(int p) {
  if (Board().board_class != kDioBoardClass || PortClickBusy || p < 0 || p >= kPorts) return;
  PortClickBusy = true;
  auto& in = Controls.DInPort[std::size_t(p)];
  auto& out = Controls.DOutPort[std::size_t(p)];
  if (out.Checked()) in.state = CheckState::Grayed;
  else if (in.Checked()) out.state = CheckState::Grayed;
  else in.state = CheckState::Unchecked;
  PortClickBusy = false;
}

void TMain::SetDInPort(int p, CheckState state) {
  // An unchanged state skips the interlock. Otherwise the state is stored first, because the click
  // handler reads it to set the other box.
  if (p < 0 || p >= kPorts || Controls.DInPort[std::size_t(p)].state == state) return;
  Controls.DInPort[std::size_t(p)].state = state;
  DInPortClick(p);
}

void TMain::SetDOutPort(int p, CheckState state) {
  if (p < 0 || p >= kPorts || Controls.DOutPort[std::size_t(p)].state == state) return;
  Controls.DOutPort[std::size_t(p)].state = state;
  DOutPortClick(p);
}

// ---- the rate fields ----

namespace {
// The analog rate fields step by 10 from 1: a value of exactly 11 becomes 10.
double StepQuirk(double v) { return v == 11 ? 10 : v; }

// A rate field's value, then its timer's interval := the subsystem's update rate.
void SetRate(SpinEdit& field, double v, FormTimer& timer, const SpinEdit& updateRate) {
  // field and updateRate can be the same object, so the value is set first and the timer then
  // receives the figure Set has settled on. A sample-rate change just writes the current update
  // rate again.
  field.Set(v);
  timer.SetInterval(std::uint32_t(updateRate.value));
}
}  // namespace

void TMain::SetAInSampRate(double v) { SetRate(Controls.AInSampRate, StepQuirk(v), *AInTimer, Controls.AInUpdateRate); }
void TMain::SetAInUpdateRate(double v) { SetRate(Controls.AInUpdateRate, StepQuirk(v), *AInTimer, Controls.AInUpdateRate); }
void TMain::SetAOutSampRate(double v) { SetRate(Controls.AOutSampRate, StepQuirk(v), *AOutTimer, Controls.AOutUpdateRate); }
void TMain::SetAOutUpdateRate(double v) {
  SetRate(Controls.AOutUpdateRate, StepQuirk(v), *AOutTimer, Controls.AOutUpdateRate);
}
void TMain::SetDInUpdateRate(double v) { SetRate(Controls.DInUpdateRate, v, *DInTimer, Controls.DInUpdateRate); }
void TMain::SetDOutUpdateRate(double v) { SetRate(Controls.DOutUpdateRate, v, *DOutTimer, Controls.DOutUpdateRate); }
void TMain::SetCntUpdateRate(double v) { SetRate(Controls.CntUpdateRate, v, *CntTimer, Controls.CntUpdateRate); }

void TMain::TimerTick(std::int32_t kind) {
  try {
    // Excel stays empty when the attach failed; the call then throws and the tick passes without
    // effect.
    RunMacro(Excel, "UpdateData", kind);
  } catch (...) {
    // A workbook without the macro gets no transfers.
  }
}

}  // namespace quillon
