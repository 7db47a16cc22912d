// The emulated driver: the board set, the open contexts, and the instruments of the control
// interface. One per process, made on first use and never torn down (plug-ins may still call
// in while the process exits).
#pragma once

#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "board.h"
#include "clock.h"
#include "dispatch.h"
#include "instruments.h"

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

  Clock clock;
  RequestLog log;
  FaultTable faults;

  // For handlers, which run while the caller holds the configuration lock.
  [[nodiscard]] std::size_t boards_locked() const { return boards_.size(); }
  [[nodiscard]] const std::string& state_dir_locked() const { return state_dir_; }

 private:
  Emulator();
  [[nodiscard]] int serve(Call& call, int code, void* record, int size);

  // Guards the board set and the open contexts; requests hold it shared.
  mutable std::shared_mutex config_;
  std::vector<std::unique_ptr<Board>> boards_;
  std::unordered_map<const CvIoContext*, OpenContext> contexts_;
  std::string state_dir_;
};

}  // namespace cv::lvrt
