// What the module setup dialogs compute, without widgets: the channel strip's states and the
// number input. The window layer paints the strip's controls from these states.
#pragma once

#include <cstdint>
#include <string>

namespace oxadl {

inline constexpr int kStripChannels = 16;

// A channel control's state word, also the index of its picture.
enum ChannelControlState : std::uint16_t { kChannelSelected = 1, kChannelPresent = 2, kChannelAbsent = 3 };
// The less and more controls' state words.
enum LessMoreState : std::uint16_t {
  kLessDisabled = 0,
  kLessEnabled = 1,
  kLessPressed = 2,
  kMoreDisabled = 3,
  kMoreEnabled = 4,
  kMorePressed = 5,
};

// The strip of one open setup dialog: how many channels the module has, which one the dialog
// shows, and how many it may have.
class ChannelStrip {
 public:
  // `count` is kept within 1 and `maximum`, `maximum` within 1 and the strip's 16 controls.
  ChannelStrip(int count, int maximum, int firstChannel);

  int Count() const { return count_; }
  int Current() const { return current_; }
  int Maximum() const { return maximum_; }
  std::uint16_t ChannelState(int control) const;
  std::uint16_t LessState() const { return less_; }
  std::uint16_t MoreState() const { return more_; }
  // The number label of a control: the module's first channel plus its place.
  std::string Label(int control) const { return std::to_string(first_ + control); }

  // Every state anew; while a measurement runs, the count cannot change.
  void Draw(bool experimentRunning);
  // One channel less or more; a disabled control does nothing.
  void Less();
  void More();
  // A click on a present channel makes it current; false for any other control.
  bool Select(int control);
  // A new maximum ("Separate Handling of Digital Bits"): a count above it is cut to it.
  void SetMaximum(int maximum);

 private:
  int count_, current_ = 0, maximum_, first_;
  std::uint16_t less_ = kLessDisabled, more_ = kMoreDisabled;
};

// A number typed into a dialog: "," and the host's decimal separator both read as ".", whatever
// the process's locale; text that is no number reads 0, as the standard conversion does.
double ReadNumber(std::string text, char decimalSeparator);

}  // namespace oxadl
