// The analog-output unit: configuration registers, the output FIFO drained at the update clock,
// and the present code of every output. Multifunction boards carry two 12-bit outputs fed by
// packed words (ch0 bits 0-11, ch1 bits 12-23); analog-output boards 16-bit outputs fed by
// words of code (bits 0-15) and channel (bits 16-22), and by the DIO command words.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "pacer.h"

namespace cv::lvrt {

struct ModelTraits;

class AnalogOutUnit {
 public:
  static constexpr std::size_t kFifoCapacity = 2048;

  explicit AnalogOutUnit(const ModelTraits& traits);

  // Registers (812-816).
  std::uint32_t config = 0, post = 0, divisor = 0, events = 0;

  void enable(bool on, std::chrono::nanoseconds now);
  void start(std::chrono::nanoseconds now);
  void stop(std::chrono::nanoseconds now);
  void convert_once();  // 819: one FIFO word to the outputs
  void clear() { fifo_.clear(); }
  void reset();         // 821: stop, flush, every output to mid-scale
  // 822: a word straight to the outputs.
  void put_value(std::uint32_t word);
  // 823: appends what fits; the number taken.
  [[nodiscard]] std::uint32_t put_block(std::span<const std::uint32_t> words);
  // Drains what the update clock has consumed by `now`.
  void catch_up(std::chrono::nanoseconds now);
  [[nodiscard]] std::uint32_t status() const;
  [[nodiscard]] bool running() const { return pacer_.running(); }

  // Outputs addressed one by one (DIO command words of the analog-output boards).
  [[nodiscard]] std::size_t channels() const { return codes_.size(); }
  // The bits of a channel-list entry that name the channel (the others are command bits): 7 on
  // boards of more than 32 outputs, else 5.
  [[nodiscard]] std::uint32_t channel_bits() const { return codes_.size() > 32 ? 0x7F : 0x1F; }
  // Writes and updates one output; a write to an update channel also updates every held one.
  void write_channel(std::size_t ch, std::uint16_t code);
  void hold_channel(std::size_t ch, std::uint16_t code);  // kept until an update
  void update_held();
  void set_update_channel(std::size_t ch, bool on);

  [[nodiscard]] const std::vector<std::uint32_t>& codes() const { return codes_; }
  [[nodiscard]] double volts(std::size_t ch) const;
  [[nodiscard]] std::uint32_t mid_scale() const { return 1u << (bits_ - 1); }

 private:
  void apply(std::uint32_t word);
  void restart_pacer(std::chrono::nanoseconds now);

  bool packed_;  // multifunction: two channels per word
  unsigned bits_;
  double span_;
  std::vector<std::uint32_t> codes_;
  std::vector<std::uint32_t> held_;
  std::vector<bool> pending_;
  std::vector<bool> update_channel_;
  std::deque<std::uint32_t> fifo_;
  bool enabled_ = false;
  bool started_ = false;
  bool underrun_ = false;
  std::uint64_t rate_num_ = 0, rate_den_ = 1;
  std::uint32_t model_rate_;
  Pacer pacer_;
};

}  // namespace cv::lvrt
