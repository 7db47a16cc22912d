// One asynchronous transfer of a channel: what its init described, its clock, and where it
// stands in its driver buffer. Positions count from the start: elements moved, buffer scans
// published (input: filled and visible; output: drained and free to refill) and buffer scans
// handed out by the buffer-state request. The slot of position p is p modulo the ring.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "../hw/hardware.h"
#include "../hw/sample_table.h"
#include "driver_buffer.h"

namespace cv::lvrt {

enum class Flow { Input, Output };
// What a transfer moves: analog-input samples by channel list; digital-input port values;
// 82C54 counts; analog-output words for the two packed outputs of a multifunction board, or
// codes by channel list; digital-output port values; the DSP timers' counts by timer list; the
// words an ESSI port receives (as they arrive, not by the clock) or sends.
enum class Stream {
  AnalogIn, DigitalIn, Counters, AnalogOutPacked, AnalogOutChannels, DigitalOut, DspTimers, EssiIn, EssiOut
};

// Board scans per second as num / den; num 0: no clock runs.
struct Rate {
  std::uint64_t num = 0;
  std::uint64_t den = 1;
};

enum class ClockSource { None, Internal, External };

struct Transfer {
  Flow flow = Flow::Input;
  Stream stream = Stream::AnalogIn;
  std::uint32_t event_kind = 0;  // the kind of the channel that initialised it
  std::uint32_t config = 0;
  std::vector<std::uint32_t> list;  // one entry per element of a board scan
  std::uint32_t per_scan = 1;        // elements per board scan
  DriverBuffer* buffer = nullptr;    // the channel's; not owned
  ClockSource source = ClockSource::None;
  Rate rate;                 // the internal clock's; an external one is set at start
  bool wants_trigger = false;
  bool stop_trigger = false;  // an external stop trigger ends it, `post` scans later
  std::uint32_t post = 0;
  bool banked = false;        // digital boards: list entries name banks
  int essi_port = 0;          // ESSI streams
  AiCoding coding;            // analog input: the model's coding
  std::vector<AiRange> ranges;  // analog input: per list entry
  SampleTable samples;          // analog input: the codes it produces, by period

  enum class State { Initialised, Running, Stopped } state = State::Initialised;
  bool awaiting_trigger = false;
  std::chrono::nanoseconds start{0};     // when the clock began (the trigger, or the start)
  std::chrono::nanoseconds progress{0};  // the last frame, or the start
  std::uint64_t elements = 0;
  std::uint64_t published = 0;  // buffer scans
  std::uint64_t handed = 0;     // buffer scans
  std::uint64_t last = ~std::uint64_t{0};  // the element count at which a stop trigger ends it
  int end_status = 0;           // kDrvOk, or why the driver stopped it
  bool stopped_by_caller = false;  // a stop request came since the last start

  [[nodiscard]] bool clocked() const { return state == State::Running && !awaiting_trigger && rate.num != 0; }
  // Board scans due by `now` since the clock began.
  [[nodiscard]] std::uint64_t scans_due(std::chrono::nanoseconds now) const;
  // When board scan `scan` is due.
  [[nodiscard]] std::chrono::nanoseconds time_of(std::uint64_t scan) const;
};

// Decodes the clock of an init record's configuration word and divisors.
struct ClockChoice {
  ClockSource source = ClockSource::None;
  Rate rate;
  bool wants_trigger = false;
  bool stop_trigger = false;
};
[[nodiscard]] ClockChoice analog_in_clock(const ModelTraits& traits, std::uint32_t config, std::uint32_t cv_divisor,
                                          std::uint32_t cl_divisor, std::uint32_t count);
[[nodiscard]] ClockChoice analog_out_clock(const ModelTraits& traits, std::uint32_t config, std::uint32_t divisor);
// Digital and counter transfers: one scan per period of the conversion divisor (w5), of the
// base clock the configuration word selects.
[[nodiscard]] ClockChoice digital_clock(Flow flow, std::uint32_t config, std::uint32_t divisor);

// Moves elements [first, first + n) of the stream, none of them across the ring's end. Input
// streams write the buffer; output streams read it into the board's outputs and append what
// they took to `taken`.
void produce(Transfer& t, Hardware& hw, std::uint64_t first, std::uint64_t n);
// The CPU time every thread of the process has spent in produce.
[[nodiscard]] std::chrono::nanoseconds production_cpu();
// The part of it spent on threads other than the emulator's own, whose whole CPU is counted
// apart; mark_own_thread tells produce that the calling thread is that one (the pacing thread).
[[nodiscard]] std::chrono::nanoseconds caller_production_cpu();
void mark_own_thread();
void consume(Transfer& t, Hardware& hw, std::uint64_t first, std::uint64_t n, std::vector<std::uint32_t>& taken);

}  // namespace cv::lvrt
