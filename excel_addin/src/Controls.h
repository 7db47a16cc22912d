// The values of the setup dialog's controls, kept apart from any window: the start and update
// routines and the workbook settings read and write them here, and the dialog binds its widgets
// to them. Each setter behaves as its control does when the value is set from code: a spin edit
// holds its value within its limits, a radio group within its items, and a change runs the
// control's change event (a rate field sets its timer's interval).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quillon {

struct SpinEdit {
  std::int32_t value, min, max;
  // Rounded to the nearest integer, halves to even, then held within min … max.
  void Set(double v);
};

// A slider's maximum and the spacing of its ticks, where the dialog's rules set them.
struct TrackBar {
  std::int32_t max, frequency;
  void Follow(std::int32_t maximum, std::int32_t ticksPerRange) {
    max = maximum;
    frequency = maximum / ticksPerRange;
  }
};

struct RadioGroup {
  std::int32_t index, count;
  void Set(std::int32_t i);  // held within −1 (none) … count − 1
};

enum class CheckState { Unchecked, Checked, Grayed };
struct PortBox {
  bool enabled = false;
  CheckState state = CheckState::Unchecked;
  bool Checked() const { return state == CheckState::Checked; }
};

enum class Page { AIn, AOut, DIn, DOut, Timers };

// Worksheet column labels: " A" … " Z" for 1 … 26, then "AA" … "IZ" for 27 … 260.
const std::string& ColumnName(std::int32_t index);  // "" outside 1 … 260
// The position of a label among the selectable columns 1 … 256, or 0 when it is none of them.
std::int32_t ColumnOfName(const std::string& text);

// The dialog's dependent lists and rules, apart from any window.
// The range pick list: base / gain in 3 significant digits, base 5 (range item 0) or 10.
std::vector<std::string> RangePickList(const float* gains, std::size_t count, std::int32_t rangeItem, bool bipolar);
// RangesGroup's two captions for a type.
std::array<std::string, 2> RangeCaptions(bool bipolar);
// "0" … count − 1.
std::vector<std::string> ChannelPickList(std::uint32_t count);
const std::vector<std::string>& TypePickList();  // the analog-input cell types
// Scans per second on each channel: the board's rate shared by the channels, at least 1.
std::int32_t RateLimit(std::uint32_t boardRate, std::int32_t channels);
// The points and rows fields step by 10 from 1: their up button turns 11, 101, 1001 into
// 10, 100, 1000.
double PointsTopQuirk(double v);
// A user's click on a port box; a grayed box (the other direction's port) becomes checked.
CheckState ClickedState(CheckState s);
// The position of a text in a pick list, or −1.
std::int32_t PickIndex(const std::vector<std::string>& list, const std::string& text);

inline constexpr int kPorts = 8;
inline constexpr int kSelectors = 7;  // StartCol1 … StartCol7

struct SetupControls {
  // The board list: the names of the boards present; the selected index (−1 none).
  std::vector<std::string> boards;
  std::int32_t boardIndex = -1;
  void SelectBoard(std::int32_t i) { boardIndex = i >= 0 && i < std::int32_t(boards.size()) ? i : -1; }

  std::array<bool, 5> tabVisible{true, true, true, true, true};  // by Page
  Page activePage = Page::AIn;

  bool AInEnabled = true;
  SpinEdit AInStartRow{1, 1, 65535};
  SpinEdit AInPoints{100, 1, 65536};
  SpinEdit AInUpdateRate{1000, 10, 10000};
  RadioGroup AInUpdateMode{0, 3};  // Continuous, Oscilloscope, One shot
  SpinEdit AInSampRate{10000, 1, 200000};
  TrackBar AInSampRateBar{200000, 5000};
  RadioGroup ModesGroup{0, 2}, RangesGroup{0, 2}, TypesGroup{0, 2}, StartTrgGroup{0, 3}, StopTrgGroup{0, 3};

  bool AOutEnabled = false;
  SpinEdit AOutStartRow{1, 1, 65535};
  SpinEdit AOutPoints{100, 1, 65536};
  SpinEdit AOutUpdateRate{1000, 10, 10000};
  RadioGroup AOutUpdateMode{0, 3};  // Continuous, Wave generator, One shot
  SpinEdit AOutSampRate{50000, 1, 200000};
  TrackBar AOutSampRateBar{200000, 5000};

  bool DInEnabled = false;
  SpinEdit DInStartRow{1, 1, 65535};
  SpinEdit DInPoints{100, 1, 65536};
  SpinEdit DInUpdateRate{1000, 100, 10000};
  RadioGroup DInUpdateMode{0, 2};  // Continuous, One shot
  RadioGroup DInPortCfg{0, 3};     // as integer, as bit notation, as boolean (bit notation)
  std::array<PortBox, kPorts> DInPort{};

  bool DOutEnabled = false;
  SpinEdit DOutStartRow{1, 1, 65535};
  SpinEdit DOutPoints{1, 1, 65536};
  SpinEdit DOutUpdateRate{1000, 100, 10000};
  RadioGroup DOutUpdateMode{0, 2};
  RadioGroup DOutPortCfg{0, 3};
  std::array<PortBox, kPorts> DOutPort{};

  bool CntEnabled = false;
  std::array<SpinEdit, 3> CntRow{SpinEdit{1, 1, 65535}, SpinEdit{1, 1, 65535}, SpinEdit{1, 1, 65535}};
  SpinEdit CntUpdateRate{1000, 100, 10000};
  std::array<RadioGroup, 3> TimerMode{RadioGroup{0, 2}, RadioGroup{0, 2}, RadioGroup{0, 2}};  // Counter, Timer
  std::array<bool, 3> ExtClk{}, ExtGate{};
  std::array<RadioGroup, 3> TimerType{RadioGroup{-1, 2}, RadioGroup{-1, 2}, RadioGroup{-1, 2}};  // Square, Pulse

  // TimerType n is enabled exactly in "Timer" mode.
  bool TimerTypeEnabled(int n) const { return n >= 0 && n < 3 && TimerMode[std::size_t(n)].index == 1; }

  // The texts of StartCol1 … StartCol7 (index 0 … 6).
  std::array<std::string, kSelectors> StartCol{" A", " A", " A", " A", " A", " A", " A"};
};

}  // namespace quillon
