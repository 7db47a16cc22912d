// The transfer engine of one board: the driver buffers and the input and output transfer of
// every open channel, run against the board's registers at the clock's pace. A transfer fills
// (input) or drains (output) its driver buffer frame by frame; each completed frame raises
// eDataReady on the kind of the channel that initialised it. Runs under the board's lock.
//
// Rules of the ring, per transfer:
// - input: frames become visible in order (a partial one only through immediate update); the
//   buffer-state request hands out the next run of visible scans, never across the ring's end.
//   Writing into a slot whose scans were not handed out is an overrun: the transfer stops with
//   eBufferError | eAcqStopped, unless the buffer is tolerant (mode 0x2), which drops them.
// - output: the caller has filled the whole buffer before the start; each drained frame becomes
//   free to refill and is handed out the same way. Draining a slot that was not handed out
//   since its last pass is an underrun (same events), unless tolerant or regenerating (0x2000).
// - one pass (mode without 0x1): the transfer stops after the last frame with
//   eAcqStopped | 0x2; passing the ring's end raises 0x100.
// - an external stop trigger (analog input 0x6000, analog output 0x600) ends the transfer after
//   its post-trigger scans, showing a partial last frame, with eAcqStopped | 0x2.
// - an ESSI receive stream (digital input) moves as its port's words arrive, never times out
//   and has no deadline; an ESSI send stream (digital output) writes its words to the port.
// - a transfer with no clock running (an external clock or trigger that never came) stops with
//   eTimeout | eAcqStopped after the driver's time-out.
#pragma once

#include <array>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "../model_traits.h"
#include "corvane/cv_protocol.h"
#include "event_hub.h"
#include "transfer.h"

namespace cv::lvrt {

class TransferEngine {
 public:
  static constexpr std::size_t kOutputLogCapacity = std::size_t{1} << 20;
  static constexpr std::chrono::nanoseconds kDefaultTimeout = std::chrono::seconds(10);

  TransferEngine(const ModelTraits& traits, EventHub& events) : traits_(traits), events_(events) {}

  // Requests of one channel (`kind` the kind it was opened with).
  [[nodiscard]] int register_buffer(const CvIoContext* context, const BufferGeometry& g, void** address);
  // A client's memory of `bytes` bytes, borrowed until it is unregistered or the channel closes.
  [[nodiscard]] int register_client_buffer(const CvIoContext* context, const BufferGeometry& g, void* memory,
                                           std::uint64_t bytes);
  [[nodiscard]] int unregister_buffer(const CvIoContext* context, std::uint32_t kind, Hardware& hw,
                                      std::chrono::nanoseconds now);
  [[nodiscard]] int init(const CvIoContext* context, std::uint32_t kind, Flow flow, const AsyncInitRecord& record);
  [[nodiscard]] int start(const CvIoContext* context, Flow flow, Hardware& hw, std::chrono::nanoseconds now);
  [[nodiscard]] int stop(const CvIoContext* context, Flow flow, Hardware& hw, std::chrono::nanoseconds now);
  [[nodiscard]] int term(const CvIoContext* context, Flow flow, Hardware& hw, std::chrono::nanoseconds now);
  [[nodiscard]] int buffer_state(const CvIoContext* context, CvBufState& state);
  // Makes the filled scans of partial input frames visible (request 535).
  void publish_partial();
  // Raises eDataReady again on `kind` while data is waiting to be handed out, so that a
  // consumer that takes one frame per event and re-arms never falls behind.
  void refire(std::uint32_t kind);
  // The channel closed or gave its subsystem back: its transfers end, its buffers go.
  void drop(const CvIoContext* context, Hardware& hw, std::chrono::nanoseconds now);

  [[nodiscard]] bool holds(const CvIoContext* context) const { return channels_.contains(context); }
  // The channel has transfers and the caller has stopped every one of them since its start.
  [[nodiscard]] bool stopped_by_caller(const CvIoContext* context) const;

  // Brings every running transfer up to `now`.
  void catch_up(Hardware& hw, std::chrono::nanoseconds now);
  [[nodiscard]] bool running() const;
  // The next moment a running transfer raising its events on one of `kinds` (bit k for kind k)
  // completes a frame or times out.
  [[nodiscard]] std::optional<std::chrono::nanoseconds> next_deadline(std::uint32_t kinds = ~0u) const;

  // Control interface.
  // Fires the external start trigger of the transfers of `kind` that wait for one (event 0x1).
  [[nodiscard]] bool trigger(std::uint32_t kind, Hardware& hw, std::chrono::nanoseconds now);
  // Fires the external stop trigger of the running transfers of `kind` that take one: each
  // ends `post` scans later with eAcqStopped | 0x2.
  [[nodiscard]] bool stop_trigger(std::uint32_t kind, Hardware& hw, std::chrono::nanoseconds now);
  void set_external_clock(std::uint32_t kind, double hz) { external_hz_[kind % kSubsystemCount] = hz; }
  void set_timeout(std::chrono::nanoseconds t) { timeout_ = t; }
  [[nodiscard]] std::vector<std::uint32_t> output_log(std::uint32_t kind) const;
  // The scans the input transfers of `kind` hold ready that were not handed out yet.
  [[nodiscard]] std::uint64_t input_scans_waiting(std::uint32_t kind) const;
  void clear_output_log(std::uint32_t kind) { output_log_[kind % kSubsystemCount].clear(); }

 private:
  struct Channel {
    std::vector<std::unique_ptr<DriverBuffer>> buffers;
    std::unique_ptr<Transfer> input;
    std::unique_ptr<Transfer> output;
    [[nodiscard]] std::unique_ptr<Transfer>& of(Flow f) { return f == Flow::Input ? input : output; }
  };

  [[nodiscard]] Channel* find(const CvIoContext* context);
  [[nodiscard]] DriverBuffer* buffer_for(Channel& c, std::uint32_t kind, std::uint32_t selector);
  void run(Transfer& t, Hardware& hw, std::chrono::nanoseconds now);
  void end(Transfer& t, int status, std::uint32_t events, std::chrono::nanoseconds now);
  void begin_clock(Transfer& t, std::chrono::nanoseconds now);
  template <typename Fn>
  void each(Fn fn) const {
    for (const auto& [context, c] : channels_) {
      for (const Transfer* t : {c.input.get(), c.output.get()}) {
        if (t != nullptr) fn(*t);
      }
    }
  }

  ModelTraits traits_;
  EventHub& events_;
  std::unordered_map<const CvIoContext*, Channel> channels_;
  std::array<double, kSubsystemCount> external_hz_{};
  std::chrono::nanoseconds timeout_ = kDefaultTimeout;
  std::array<std::deque<std::uint32_t>, kSubsystemCount> output_log_;
  std::vector<std::uint32_t> taken_;  // scratch of consume()
};

}  // namespace cv::lvrt
