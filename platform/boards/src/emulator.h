// The emulated driver: the board set, the open contexts, and the instruments of the control
// interface. One per process, made on first use and never torn down (plug-ins may still call
// in while the process exits).
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <time.h>

#include "board.h"
#include "description_changes.h"
#include "dispatch.h"
#include "instruments.h"
#include "platform_clock/settable_clock.h"

namespace cv::lvrt {

class Emulator {
 public:
  static Emulator& instance();

  [[nodiscard]] int open(CvIoContext* context);
  [[nodiscard]] int devctl(CvIoContext* context, int code, void* record, int size);
  [[nodiscard]] int close(CvIoContext* context);

  // Control interface.
  void configure(std::string_view board_set, std::string state_dir);
  void configure(std::string_view board_set);  // keeps the state directory
  [[nodiscard]] std::string state_dir() const;
  // Runs `fn(Board*)` under the board's lock (null when there is no such board).
  template <typename Fn>
  auto with_board(int index, Fn fn) {
    std::shared_lock config(config_);
    Board* board = index >= 0 && static_cast<std::size_t>(index) < boards_.size() ? boards_[index].get() : nullptr;
    if (board == nullptr) return fn(board);
    std::lock_guard guard(board->lock);
    return fn(board);
  }
  [[nodiscard]] int board_count() const;

  // Moves the manual clock, then brings every board's transfers up to the new time and lets
  // the waits look at their time-outs, before it returns.
  void advance(std::chrono::nanoseconds step);
  void use_manual_clock(bool manual);
  // A transfer started: make sure the real-time pacing runs and looks at it.
  void kick_pacing();
  // A board's deadlines moved (a start, a trigger, its time-out), under its lock: its waits and
  // the pacing thread look at them again.
  void deadlines_moved(Board& board) {
    board.repace_waits();
    kick_pacing();
  }
  // Brings `board` up to now on the calling thread, a wait's, and answers the next deadline of
  // its transfers of `kinds`; none on the manual clock, which advance() moves. The caller keeps
  // the board alive and holds none of its locks.
  [[nodiscard]] std::optional<std::chrono::nanoseconds> catch_up_for_wait(Board& board, std::uint32_t kinds);
  // The same for a wait on a private event that `attached` says is still on `board`, as real
  // time.
  [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> pace_for_event(Board& board, std::uint32_t kinds,
                                                                                  const std::atomic<bool>& attached);
  // How often the pacing thread has woken to look at the boards.
  [[nodiscard]] std::uint64_t pacing_rounds();
  // The whole CPU of the threads the emulator runs itself (the pacing thread), since they began.
  [[nodiscard]] std::chrono::nanoseconds own_threads_cpu();

  platform::SettableClock clock;
  RequestLog log;
  FaultTable faults;
  DescriptionChanges changes;

  // For handlers, which run while the caller holds the configuration lock.
  [[nodiscard]] std::size_t boards_locked() const { return boards_.size(); }
  [[nodiscard]] const std::string& state_dir_locked() const { return state_dir_; }

 private:
  Emulator();
  [[nodiscard]] int serve(Call& call, int code, void* record, int size);
  // Request 516: blocks with none of the driver's locks held.
  [[nodiscard]] int wait(Call& call, int size, std::shared_lock<std::shared_mutex>& config);
  void catch_up_all();
  [[noreturn]] void pace();  // the pacing thread: real-time frames and time-outs

  // Guards the board set and the open contexts; requests hold it shared.
  mutable std::shared_mutex config_;
  std::vector<std::unique_ptr<Board>> boards_;
  std::unordered_map<const CvIoContext*, OpenContext> contexts_;
  std::string state_dir_;

  std::once_flag pacing_started_;
  std::mutex pacing_mutex_;
  std::condition_variable pacing_changed_;
  std::uint64_t pacing_kicks_ = 0;
  std::uint64_t pacing_rounds_ = 0;
  std::optional<clockid_t> pacing_clock_;  // under pacing_mutex_, once the thread runs
};

}  // namespace cv::lvrt
