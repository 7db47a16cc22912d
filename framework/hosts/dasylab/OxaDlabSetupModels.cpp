/*
 * Keeps the state of a dialog's channel strip and turns typed text into numbers. The constructor
 * and SetMaximum bound the counts and then redraw, while Less and More move the count by one and
 * adjust the button states that this step affects. Throughout, 1 <= count_ <= maximum_ <= 16 and
 * current_ < count_.
 */
#include "OxaDlabSetupModels.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace oxadl {

ChannelStrip::ChannelStrip(int count, int maximum, int firstChannel)
    : count_(0), maximum_(std::clamp(maximum, 1, kStripChannels)), first_(firstChannel) {
  // Needs the clamped maximum as its upper bound: count 20 with maximum 40 gives 16 for both.
  count_ = std::clamp(count, 1, maximum_);
  Draw(false);
}

std::uint16_t ChannelStrip::ChannelState(int control) const {
  if (control < 0 || control >= count_) return kChannelAbsent;
  return control == current_ ? kChannelSelected : kChannelPresent;
}

void ChannelStrip::Draw(bool experimentRunning) {
  // Less and More test these states, so they do nothing until Draw(false) runs.
  if (experimentRunning) {
    less_ = kLessDisabled;
    more_ = kMoreDisabled;
    return;
  }
  less_ = count_ > 1 ? kLessEnabled : kLessDisabled;
  more_ = count_ < maximum_ ? kMoreEnabled : kMoreDisabled;
}

void ChannelStrip::Less() {
  if (less_ == kLessDisabled || count_ <= 1) return;
  if (count_ == maximum_) more_ = kMoreEnabled;
  --count_;
  if (count_ == 1) less_ = kLessDisabled;
  // Removing the shown channel moves to the last one left: with 4 channels and current 3, current
  // becomes 2.
  current_ = std::min(current_, count_ - 1);
}

void ChannelStrip::More() {
  if (more_ == kMoreDisabled || count_ >= maximum_) return;
  if (count_ == 1) less_ = kLessEnabled;
  ++count_;
  if (count_ == maximum_) more_ = kMoreDisabled;
}

bool ChannelStrip::Select(int control) {
  if (ChannelState(control) != kChannelPresent) return false;
  current_ = control;
  return true;
}

void ChannelStrip::SetMaximum(int maximum) {
  maximum_ = std::clamp(maximum, 1, kStripChannels);
  count_ = std::min(count_, maximum_);
  current_ = std::min(current_, count_ - 1);
  Draw(false);
}

// std::from_chars ignores the locale but takes neither leading blanks nor a plus sign, so both are
// skipped first. Text after the number is ignored: "2,5 V" gives 2.5. A value beyond the range of
// double gives 0.
double ReadNumber(std::string text, char decimalSeparator) {
  const bool ownSeparator = decimalSeparator != '\0' && decimalSeparator != ',' && decimalSeparator != '.';
  for (char& c : text)
    if (c == ',' || (ownSeparator && c == decimalSeparator)) c = '.';
  const char* at = text.c_str();
  const char* end = at + text.size();
  while (at < end && std::isspace(static_cast<unsigned char>(*at)) != 0) ++at;
  if (at < end && *at == '+') ++at;
  double value = 0.0;
  if (std::from_chars(at, end, value).ec != std::errc()) return 0.0;
  return value;
}

}  // namespace oxadl
