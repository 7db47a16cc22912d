// A circular buffer of the module (an acquisition control block): its set-up, the scans it
// holds, its events and the frames its transfer moves as emulator time passes.
#pragma once

#include <cstddef>
#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

#include "layers.h"

namespace ntvn::emu {

inline constexpr std::uint32_t kModeContinuous = 0x2;
inline constexpr std::uint32_t kModeTolerant = 0x4;

class Acb {
 public:
  using Engine = std::pair<std::uint64_t, std::uint32_t>;  // (library instance, engine)
  Acb(std::uint32_t id, int slot, int direction, std::uint32_t session, Engine engine)
      : id_(id), slot_(slot), direction_(direction), session_(session), engine_(engine) {}

  struct Setup {
    std::uint32_t config = 0;
    std::uint32_t mode = 0;
    std::vector<std::uint32_t> list;
    int scans_per_frame = 0;
    int frames = 0;
    double rate = 0;
    int sample_size = 0;
    bool needs_trigger = false;
  };
  void initialise(Setup setup);
  void enable(std::chrono::nanoseconds now);
  void disable();
  // The external start trigger: a transfer that waits for it starts now.
  bool trigger(std::chrono::nanoseconds now);

  void set_mask(std::uint32_t mask) { mask_ = mask; }
  void raise(std::uint32_t events) { pending_ |= events & mask_; }
  [[nodiscard]] std::uint32_t pending() const { return pending_; }
  std::uint32_t take_events() { return std::exchange(pending_, 0u); }

  // Scans in and out of the buffer; each returns how many moved.
  int put(const std::uint8_t* scans, int count);
  int get(std::uint8_t* scans, int count);
  [[nodiscard]] int buffered() const { return count_; }
  [[nodiscard]] int capacity() const { return setup_.scans_per_frame * setup_.frames; }
  [[nodiscard]] int scan_bytes() const { return static_cast<int>(setup_.list.size()) * setup_.sample_size; }

  // What a transfer does per frame: make one input frame's scans (starting at scan `index`) or
  // take one output frame's scans.
  struct Frames {
    virtual ~Frames() = default;
    virtual void make_input(const Acb& acb, std::uint64_t index, std::uint8_t* scans, int count) = 0;
    virtual void took_output(const Acb& acb, const std::uint8_t* scans, int count) = 0;
  };
  // Moves every frame due by `now` and raises its events.
  void run_until(std::chrono::nanoseconds now, Frames& frames);
  // When the next frame falls due; nanoseconds::max() when none will.
  [[nodiscard]] std::chrono::nanoseconds next_due() const;

  [[nodiscard]] std::uint32_t id() const { return id_; }
  [[nodiscard]] int slot() const { return slot_; }
  [[nodiscard]] int direction() const { return direction_; }
  [[nodiscard]] std::uint32_t session() const { return session_; }
  [[nodiscard]] const Engine& engine() const { return engine_; }
  // Bytes its ring holds once initialised.
  [[nodiscard]] std::size_t ring_bytes() const { return std::size_t(capacity()) * std::size_t(scan_bytes()); }
  [[nodiscard]] const Setup& setup() const { return setup_; }
  [[nodiscard]] bool initialised() const { return initialised_; }
  [[nodiscard]] bool enabled() const { return enabled_; }
  [[nodiscard]] bool awaiting_trigger() const { return enabled_ && setup_.needs_trigger && !started_; }
  [[nodiscard]] bool running() const { return enabled_ && started_ && !finished_; }
  [[nodiscard]] std::uint32_t mask() const { return mask_; }
  [[nodiscard]] std::uint64_t frames_moved() const { return moved_; }
  [[nodiscard]] std::uint64_t frames_lost() const { return lost_; }

 private:
  void move_frame(Frames& frames);
  void drop_oldest(int count);

  std::uint32_t id_;
  int slot_;
  int direction_;
  std::uint32_t session_;
  Engine engine_;
  Setup setup_;
  bool initialised_ = false;
  bool enabled_ = false;
  bool started_ = false;
  bool finished_ = false;
  std::chrono::nanoseconds start_{0};
  std::uint64_t frames_done_ = 0;  // frame times passed since the start
  std::uint64_t moved_ = 0, lost_ = 0;
  std::uint32_t mask_ = 0, pending_ = 0;
  std::vector<std::uint8_t> ring_;  // capacity scans
  std::vector<std::uint8_t> frame_;  // the frame being moved, kept from frame to frame
  int head_ = 0, count_ = 0;         // in scans
};

}  // namespace ntvn::emu
