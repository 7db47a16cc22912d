// The library's one driver object: the board API wrapper, the board count, readiness and the
// eight board slots, and the three ways an export finds its board.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "CCorvaneLvAPI.h"
#include "CLvBoard.h"
#include "LvHost.h"

namespace cvlv {

inline constexpr std::uint32_t kMaxBoards = 8;

// The board an export works on, or the code that refuses the call.
// The task an export looked up, or the code that refuses the call.
template <class Task>
struct TaskLookup {
  Task* task = nullptr;
  std::int32_t error = 0;
};

struct BoardLookup {
  CLvBoard* board = nullptr;
  std::int32_t error = 0;
  explicit operator bool() const { return board != nullptr; }
};

class CLvDriver {
 public:
  // Opens the board API and builds the eight slots; a board API that cannot be opened leaves the
  // driver not ready and builds no slot.
  explicit CLvDriver(LvOccurFunction occur);
  CLvDriver(const CLvDriver&) = delete;
  CLvDriver& operator=(const CLvDriver&) = delete;
  // From then on every call answers -10240. The calls in flight on other threads are ended first
  // (a read waiting on a board answers at once); one that has not returned within a while keeps
  // the boards, the tasks and the board API as they are, since it may still use them.
  ~CLvDriver();

  bool Ready() const { return ready_.load(); }
  std::uint32_t AdapterCount() const { return adapter_count_; }
  const CCorvaneLvAPI& Api() const { return api_; }
  // Null when not ready or `index` is not below 8.
  CLvBoard* Board(std::uint32_t index) const;

  // The index of the enabled board that owns `handle`, or -1 (also for 0).
  std::int32_t FindBoard(std::uint32_t handle) const;

  // The three export forms: a board number read as int16, u16 or u32 (where 0x1000000 and above
  // first lose 0xFFFFFF, so that an analog-input handle names its own board), or a task handle.
  BoardLookup BoardFromNumber16(std::int16_t number) const;
  BoardLookup BoardFromNumber16u(std::uint16_t number) const;
  BoardLookup BoardFromNumber32(std::uint32_t number) const;
  BoardLookup BoardFromHandle(std::uint32_t handle) const;

 private:
  BoardLookup EnabledBoard(std::uint32_t number) const;

  CCorvaneLvAPI api_;
  std::uint32_t adapter_count_ = 0;
  std::int32_t driver_handle_ = -1;
  // Dropped first by the destruction: a call that finds it set is counted in flight already.
  std::atomic<bool> ready_{false};
  std::array<std::unique_ptr<CLvBoard>, kMaxBoards> boards_;
};

// The library's driver, built on first use (thread-safe) and destroyed at unload.
CLvDriver& Driver();

}  // namespace cvlv
