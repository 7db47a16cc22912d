/*
 * Converts channel-list entries into raw codes and queues them in a ring FIFO. Clocked conversions
 * happen lazily: catch_up() asks the pacer how many scans fell due and makes them then. Methods
 * that change the run state therefore catch up first, so scans already due are made under the old
 * state, and then restart or stop the pacer. The clock fields and divisors are read only in
 * restart_pacer(), so a new value counts from the next enable or trigger.
 */
#include "analog_in.h"

#include <algorithm>

#include "analog_out.h"
#include "corvane/cv_protocol.h"

namespace cv::lvrt {
namespace {

// Any bit set here makes start_trigger() arm the unit and wait for external_trigger().
constexpr std::uint32_t kStartTriggerField = 0x1800;

}  // namespace

// At least one FIFO slot and one list entry, because both sizes are used as divisors.
AnalogInUnit::AnalogInUnit(const ModelTraits& traits, int board, std::size_t fifo_capacity)
    : signals(board), traits_(traits), coding_(coding_of(traits)), list_{0}, fifo_(std::max<std::size_t>(fifo_capacity, 1)) {}

// A refused list leaves the old one in place, so list_ is never empty.
bool AnalogInUnit::set_list(std::span<const std::uint32_t> entries) {
  if (entries.empty() || entries.size() > kMaxListEntries) return false;
  list_.assign(entries.begin(), entries.end());
  position_ = 0;
  return true;
}

std::uint16_t AnalogInUnit::sample(std::uint32_t entry, std::uint64_t scan, const AnalogOutUnit& ao) const {
  const int channel = static_cast<int>(entry & kEntryChannelMask);
  // Loopback wraps the channel over the outputs: with two outputs, channel 5 reads output 1.
  const double volts = loopback && ao.channels() > 0 ? ao.volts(static_cast<std::size_t>(channel) % ao.channels())
                                                     : signals.volts(channel, scan);
  return coding_.encode(volts, range_of(traits_, config, entry));
}

void AnalogInUnit::push(std::uint16_t s) {
  // A full FIFO keeps the older samples and drops the new one; the flag stays until clear() or
  // reset().
  if (size_ == fifo_.size()) {
    overflow_ = true;
    return;
  }
  fifo_[(head_ + size_) % fifo_.size()] = s;
  ++size_;
}

bool AnalogInUnit::pop(std::uint16_t& sample) {
  if (size_ == 0) return false;
  sample = fifo_[head_];
  head_ = (head_ + 1) % fifo_.size();
  --size_;
  return true;
}

std::size_t AnalogInUnit::pop_into(std::uint16_t* out, std::size_t max) {
  std::size_t n = 0;
  while (n < max && pop(out[n])) ++n;
  return n;
}

void AnalogInUnit::convert_entry(const AnalogOutUnit& ao) {
  push(sample(list_[position_], scan_, ao));
  // The pointer and scan index move on even if push() dropped the sample, so later samples keep
  // their indices.
  if (++position_ == list_.size()) {
    position_ = 0;
    ++scan_;
  }
}

void AnalogInUnit::convert_one(const AnalogOutUnit& ao) { convert_entry(ao); }

void AnalogInUnit::convert_scan(const AnalogOutUnit& ao) {
  reset_list_pointer();
  for (std::size_t i = 0; i < list_.size(); ++i) convert_entry(ao);
}

void AnalogInUnit::reset_list_pointer() {
  if (position_ != 0) ++scan_;  // a scan left half done is abandoned
  position_ = 0;
}

// Leaves the scan index, the list pointer and the pacer alone, so a running acquisition goes on.
void AnalogInUnit::clear() {
  head_ = size_ = 0;
  overflow_ = false;
}

void AnalogInUnit::reset() {
  config = pre = post = cv_divisor = cl_divisor = events = xfer_size = 0;
  list_.assign(1, 0);
  clear();
  enabled_ = started_ = armed_ = false;
  scan_ = 0;
  position_ = 0;
  pacer_.stop();
}

// Scans per second as num/den: the channel-list clock, or the conversion clock shared by the
// list when the list runs continuously. Software and external clocks give none.
void AnalogInUnit::restart_pacer(std::chrono::nanoseconds now) {
  const std::uint64_t base = input_base_hz(config);
  std::uint64_t num = 0, den = 1;
  const std::uint32_t cl = config & kClClockField, cv = config & kCvClockField;
  if (cl == kClInternal) {
    num = base;
    den = static_cast<std::uint64_t>(cl_divisor) + 1;
  } else if (cl == kClContinuous && cv == kCvInternal) {
    num = base;
    // One conversion tick per entry: a divisor of 9 and 4 entries give a scan every 40 base ticks.
    den = (static_cast<std::uint64_t>(cv_divisor) + 1) * list_.size();
  } else if (cl == kClContinuous && cv == kCvContinuous) {
    num = traits_.ai_rate;
    den = list_.size();
  }
  if (!traits_.has_analog_in) num = 0;  // the clocks run, but nothing converts
  if (enabled_ && started_ && num != 0) {
    pacer_.start(now, num, den);
  } else {
    pacer_.stop();
  }
}

void AnalogInUnit::enable(bool on, std::chrono::nanoseconds now, const AnalogOutUnit& ao) {
  catch_up(now, ao);
  enabled_ = on;
  restart_pacer(now);
}

void AnalogInUnit::start_trigger(std::chrono::nanoseconds now, const AnalogOutUnit& ao) {
  catch_up(now, ao);
  if ((config & kStartTriggerField) != 0) {
    armed_ = true;
    started_ = false;
    pacer_.stop();
    return;
  }
  external_trigger(now, ao);
}

void AnalogInUnit::external_trigger(std::chrono::nanoseconds now, const AnalogOutUnit& ao) {
  catch_up(now, ao);
  // Runs whether or not the unit was armed. The scan index restarts only after the catch-up, so
  // scans due before the trigger keep their old numbers.
  armed_ = false;
  started_ = true;
  scan_ = 0;
  position_ = 0;
  restart_pacer(now);
}

void AnalogInUnit::stop_trigger(std::chrono::nanoseconds now, const AnalogOutUnit& ao) {
  catch_up(now, ao);
  // enabled_ stays set, so a new start trigger is enough to run again.
  started_ = armed_ = false;
  pacer_.stop();
}

void AnalogInUnit::catch_up(std::chrono::nanoseconds now, const AnalogOutUnit& ao) {
  std::uint64_t due = pacer_.take(now);
  // Once the FIFO is full the later scans are lost whole; their indices pass all the same.
  const std::uint64_t room_scans = (fifo_.size() - size_) / list_.size() + 1;
  // The extra scan fills the last slots and raises the overflow. With 7 free slots and 4 entries,
  // 7 / 4 + 1 = 2 scans are made and the second loses one sample; if 5 were due, the other 3 only
  // advance scan_.
  const std::uint64_t converted = std::min(due, room_scans);
  for (std::uint64_t i = 0; i < converted; ++i) convert_scan(ao);
  if (due > converted) {
    scan_ += due - converted;
    overflow_ = true;
  }
}

// Shows the state as of the last catch_up(); it does not move time itself.
std::uint32_t AnalogInUnit::status() const {
  std::uint32_t s = 0;
  if (size_ > 0) s |= status::kAInNotEmpty;
  if (size_ * 2 >= fifo_.size()) s |= status::kAInHalfFull;
  if (size_ == fifo_.size()) s |= status::kAInFull;
  if (overflow_) s |= status::kAInOverflow;
  if (pacer_.running()) s |= status::kAInRunning;
  if (enabled_) s |= status::kAInEnabled;
  if (armed_) s |= status::kAInArmed;
  return s;
}

}  // namespace cv::lvrt
