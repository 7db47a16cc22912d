// The Windows form's handles: drivers and adapters are entries of process-wide tables, named
// by numbers that are never reused, so that a stale handle reaches nothing. An adapter keeps
// one channel (a handle of this library's context table) for its board level and one per
// acquired subsystem, and the private events it handed out.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <atomic>
#include <mutex>
#include <optional>

#include "corvane/corvane32.h"

namespace cv::win32 {

// The nine private-event pairs, in the order of their exports.
enum class EventPair : std::uint8_t { Board, AIn, AOut, AO, DI, DO, DIn, CT, Uct };
inline constexpr std::size_t kEventPairs = 9;

struct Adapter {
  std::uint32_t board = 0;
  int board_channel = 0;                       // BoardLevel, open while the adapter is
  std::array<int, kSubsystemCount> channel{};  // 0: not acquired
  std::array<HANDLE, kEventPairs> events{};    // owned; null: not set
};

// Writes `code` through `error` (when given) and returns FALSE.
BOOL fail(DWORD* error, int code) noexcept;
// TRUE for a non-negative C-form result, else fail(error, rc).
inline BOOL result(DWORD* error, int rc) noexcept { return rc >= 0 ? TRUE : fail(error, rc); }

class AdapterTable {
 public:
  // The open adapters; the open drivers (an entry with the board-level channel of board 0).
  static AdapterTable& adapters();
  static AdapterTable& drivers();

  [[nodiscard]] HANDLE add(std::unique_ptr<Adapter> adapter);
  [[nodiscard]] std::unique_ptr<Adapter> remove(HANDLE handle);
  // The channel that carries an operation of subsystem `kind`: the acquired one (for CounterTimer
  // an acquired DSPCounter too), else the board level's. 0 when the handle is not live.
  [[nodiscard]] int channel(HANDLE handle, std::uint32_t kind) const;
  // Runs fn(Adapter&) under the table's lock; nullopt when the handle is not live. fn must not
  // call back into the table.
  template <typename Fn>
  auto with(HANDLE handle, Fn fn) -> std::optional<decltype(fn(std::declval<Adapter&>()))> {
    std::lock_guard guard(mutex_);
    auto it = live_.find(key(handle));
    if (it == live_.end()) return std::nullopt;
    return fn(*it->second);
  }

 private:
  [[nodiscard]] static std::uintptr_t key(HANDLE h) { return reinterpret_cast<std::uintptr_t>(h); }
  mutable std::mutex mutex_;
  std::map<std::uintptr_t, std::unique_ptr<Adapter>> live_;
};

// An operation of the rule: the C form's body on the adapter's channel for `kind`.
template <typename Op>
BOOL by_rule(HANDLE adapter, DWORD* error, std::uint32_t kind, Op op) noexcept {
  try {
    const int channel = AdapterTable::adapters().channel(adapter, kind);
    if (channel == 0) return fail(error, CvBadArgument);
    return result(error, op(channel));
  } catch (...) {
    return fail(error, CvBadArgument);
  }
}

// Opens a channel of `kind` on `board` in this library's context table: its handle, or the
// negative result (-1 when the open failed).
[[nodiscard]] int open_channel(std::uint32_t board, std::uint32_t kind);
void close_channel(int channel) noexcept;

}  // namespace cv::win32
