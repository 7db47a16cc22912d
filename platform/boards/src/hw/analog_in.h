// The analog-input unit in FIFO mode: configuration word, divisors, channel list, the sample
// FIFO and the conversions that fill it, by software command or on the internal clocks.
//
// Conversion k of the channel list converts entry k % count of scan k / count; a sample's value
// depends only on the channel and the scan index (see SignalBank), so what lands in the FIFO is
// the same whatever the timing. The scan index restarts at reset and at every start trigger.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "../model_traits.h"
#include "pacer.h"
#include "signal.h"

namespace cv::lvrt {

// The configuration word's clock fields (CvAInCfg): the conversion clock and the channel-list clock.
inline constexpr std::uint32_t kCvClockField = 0x18, kCvInternal = 0x08, kCvExternal = 0x10, kCvContinuous = 0x18;
inline constexpr std::uint32_t kClClockField = 0xC0, kClInternal = 0x40, kClExternal = 0x80, kClContinuous = 0xC0;

class AnalogOutUnit;

class AnalogInUnit {
 public:
  static constexpr std::size_t kMaxListEntries = 64;

  AnalogInUnit(const ModelTraits& traits, int board, std::size_t fifo_capacity);

  // Registers (712-716, 730).
  std::uint32_t config = 0, pre = 0, post = 0, cv_divisor = 0, cl_divisor = 0, events = 0, xfer_size = 0;

  // False for a count of 0 or above 64.
  [[nodiscard]] bool set_list(std::span<const std::uint32_t> entries);
  [[nodiscard]] const std::vector<std::uint32_t>& list() const { return list_; }

  void enable(bool on, std::chrono::nanoseconds now, const AnalogOutUnit& ao);
  void start_trigger(std::chrono::nanoseconds now, const AnalogOutUnit& ao);
  void external_trigger(std::chrono::nanoseconds now, const AnalogOutUnit& ao);
  void stop_trigger(std::chrono::nanoseconds now, const AnalogOutUnit& ao);
  void convert_one(const AnalogOutUnit& ao);  // 721
  void convert_scan(const AnalogOutUnit& ao); // 722
  void reset_list_pointer();                  // 723
  void clear();                               // 724
  void reset();                               // 725

  // Produces what the clocks have converted by `now`.
  void catch_up(std::chrono::nanoseconds now, const AnalogOutUnit& ao);
  [[nodiscard]] std::size_t count() const { return size_; }
  [[nodiscard]] bool pop(std::uint16_t& sample);
  [[nodiscard]] std::size_t pop_into(std::uint16_t* out, std::size_t max);
  [[nodiscard]] std::uint32_t status() const;
  [[nodiscard]] bool running() const { return pacer_.running(); }

  // The raw code of list entry `entry` in scan `scan` under the present configuration.
  [[nodiscard]] std::uint16_t sample(std::uint32_t entry, std::uint64_t scan, const AnalogOutUnit& ao) const;

  SignalBank signals;
  bool loopback = false;

 private:
  void push(std::uint16_t s);
  void convert_entry(const AnalogOutUnit& ao);
  void restart_pacer(std::chrono::nanoseconds now);

  ModelTraits traits_;
  AiCoding coding_;
  std::vector<std::uint32_t> list_;
  std::vector<std::uint16_t> fifo_;
  std::size_t head_ = 0, size_ = 0;
  bool overflow_ = false;
  bool enabled_ = false;
  bool started_ = false;
  bool armed_ = false;
  std::uint64_t scan_ = 0;
  std::size_t position_ = 0;  // the channel-list pointer
  Pacer pacer_;               // ticks once per scan
};

}  // namespace cv::lvrt
