/*
 * Keeps the present code of each output and changes it from single writes, held writes or a FIFO
 * of words. The update clock is simulated on demand: catch_up() takes the ticks due from the pacer
 * and applies one FIFO word for each. enable(), start() and stop() catch up before they change the
 * state, so earlier ticks are played under the old one. The pacer runs only while the unit is both
 * enabled and started and the clock field gives a rate.
 */
#include "analog_out.h"

#include <algorithm>

#include "../model_traits.h"
#include "corvane/cv_protocol.h"

namespace cv::lvrt {
namespace {

constexpr std::uint32_t kClockField = 0x3, kClockInternal = 0x1, kClockContinuous = 0x3;
constexpr std::uint32_t kRegenerate = 0x2000;

}  // namespace

AnalogOutUnit::AnalogOutUnit(const ModelTraits& traits)
    : packed_(traits.board_class != CvClassAnalogOut),
      bits_(traits.board_class == CvClassAnalogOut ? 16 : 12),
      span_(traits.ao_span_volts),
      model_rate_(traits.ao_rate) {
  // A board with analog output gets at least two outputs if packed and one if not, even when its
  // traits name fewer. The four per-channel arrays share this length, so one bounds check covers
  // them.
  const std::size_t n = traits.has_analog_out ? std::max<std::uint32_t>(traits.ao.channels, packed_ ? 2 : 1) : 0;
  codes_.assign(n, mid_scale());
  held_.assign(n, mid_scale());
  pending_.assign(n, false);
  update_channel_.assign(n, false);
}

double AnalogOutUnit::volts(std::size_t ch) const {
  if (ch >= codes_.size()) return 0.0;
  // Code 0 is -span and mid-scale is 0 V; the top code is one step below +span. With 12 bits and a
  // span of 10, 2048 gives 2048 * 20 / 4096 - 10 = 0.
  return static_cast<double>(codes_[ch]) * 2 * span_ / static_cast<double>(1u << bits_) - span_;
}

void AnalogOutUnit::write_channel(std::size_t ch, std::uint16_t code) {
  if (ch >= codes_.size()) return;
  codes_[ch] = code & ((1u << bits_) - 1);
  // A direct write cancels the held code, or the next update would put the older value back.
  pending_[ch] = false;
  if (update_channel_[ch]) update_held();
}

void AnalogOutUnit::hold_channel(std::size_t ch, std::uint16_t code) {
  if (ch >= codes_.size()) return;
  held_[ch] = code & ((1u << bits_) - 1);
  pending_[ch] = true;
}

void AnalogOutUnit::update_held() {
  for (std::size_t ch = 0; ch < codes_.size(); ++ch) {
    if (pending_[ch]) {
      codes_[ch] = held_[ch];
      pending_[ch] = false;
    }
  }
}

void AnalogOutUnit::set_update_channel(std::size_t ch, bool on) {
  if (ch < update_channel_.size()) update_channel_[ch] = on;
}

void AnalogOutUnit::apply(std::uint32_t word) {
  if (codes_.empty()) return;
  if (packed_) {
    // Word 0x800FFF sets output 0 to 0xFFF and output 1 to 0x800.
    codes_[0] = word & 0xFFF;
    if (codes_.size() > 1) codes_[1] = (word >> 12) & 0xFFF;
  } else {
    // Word 0x00058000 writes 0x8000 to channel 5. Going through write_channel() lets a FIFO word
    // to an update channel release the held codes too.
    write_channel((word >> 16) & 0x7F, static_cast<std::uint16_t>(word));
  }
}

void AnalogOutUnit::put_value(std::uint32_t word) { apply(word); }

std::uint32_t AnalogOutUnit::put_block(std::span<const std::uint32_t> words) {
  // With 2000 words queued, a block of 100 has 48 taken; the caller sees the shortfall in the
  // result.
  const std::size_t n = std::min(words.size(), kFifoCapacity - fifo_.size());
  fifo_.insert(fifo_.end(), words.begin(), words.begin() + static_cast<std::ptrdiff_t>(n));
  return static_cast<std::uint32_t>(n);
}

void AnalogOutUnit::convert_once() {
  if (fifo_.empty()) return;
  const std::uint32_t w = fifo_.front();
  fifo_.pop_front();
  apply(w);
  // The word goes to the back, so the FIFO repeats as a waveform and its size stays the same.
  if ((config & kRegenerate) != 0) fifo_.push_back(w);
}

void AnalogOutUnit::restart_pacer(std::chrono::nanoseconds now) {
  const std::uint32_t clock = config & kClockField;
  rate_num_ = 0;
  rate_den_ = 1;
  if (clock == kClockInternal) {
    rate_num_ = output_base_hz(config);
    // The divisor counts from zero, so 0 means the full base rate.
    rate_den_ = static_cast<std::uint64_t>(divisor) + 1;
  } else if (clock == kClockContinuous) {
    rate_num_ = model_rate_;
  }
  if (enabled_ && started_ && rate_num_ != 0) {
    pacer_.start(now, rate_num_, rate_den_);
  } else {
    pacer_.stop();
  }
}

void AnalogOutUnit::enable(bool on, std::chrono::nanoseconds now) {
  catch_up(now);
  enabled_ = on;
  restart_pacer(now);
}

void AnalogOutUnit::start(std::chrono::nanoseconds now) {
  catch_up(now);
  started_ = true;
  restart_pacer(now);
}

void AnalogOutUnit::stop(std::chrono::nanoseconds now) {
  catch_up(now);
  started_ = false;
  pacer_.stop();
}

void AnalogOutUnit::catch_up(std::chrono::nanoseconds now) {
  std::uint64_t due = pacer_.take(now);
  if (due == 0) return;
  const bool regenerate = (config & kRegenerate) != 0;
  // With 3 words and 10 ticks due, 3 + 10 % 3 = 4 steps leave the same FIFO order and outputs as
  // all 10 would.
  if (regenerate && !fifo_.empty() && due > 2 * fifo_.size()) {
    // Whole cycles leave the FIFO as it was: keep one cycle so every output ends right.
    due = fifo_.size() + due % fifo_.size();
  }
  for (; due > 0; --due) {
    if (fifo_.empty()) {
      // The remaining ticks are dropped, but the pacer keeps running and words added later are
      // played. The flag lasts until reset(); clear() leaves it.
      underrun_ = true;
      return;
    }
    convert_once();
  }
}

std::uint32_t AnalogOutUnit::status() const {
  std::uint32_t s = 0;
  if (!fifo_.empty()) s |= status::kAOutNotEmpty;
  if (fifo_.size() * 2 >= kFifoCapacity) s |= status::kAOutHalfFull;
  if (fifo_.size() == kFifoCapacity) s |= status::kAOutFull;
  if (underrun_) s |= status::kAOutUnderrun;
  if (pacer_.running()) s |= status::kAOutRunning;
  if (enabled_) s |= status::kAOutEnabled;
  return s;
}

void AnalogOutUnit::reset() {
  config = post = divisor = events = 0;
  enabled_ = started_ = underrun_ = false;
  pacer_.stop();
  fifo_.clear();
  std::fill(codes_.begin(), codes_.end(), mid_scale());
  std::fill(held_.begin(), held_.end(), mid_scale());
  // Held codes and update-channel marks go too, so nothing written before the reset can reach an
  // output later.
  std::fill(pending_.begin(), pending_.end(), false);
  std::fill(update_channel_.begin(), update_channel_.end(), false);
}

}  // namespace cv::lvrt
