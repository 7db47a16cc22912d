/*
 * Keeps the live drivers and adapters behind numeric handles, and opens and closes the channels
 * their operations run on. An entry is filed under a fresh number by add, consulted by channel for
 * each operation, and handed back by remove to a caller who must then close its channels. Each
 * table guards its map with its own mutex.
 */
#include "adapters.h"

#include "context_table.h"
#include "corvane/cv_lvrt.h"

namespace cv::win32 {

BOOL fail(DWORD* error, int code) noexcept {
  if (error != nullptr) *error = static_cast<DWORD>(code);
  return FALSE;
}

AdapterTable& AdapterTable::adapters() {
  static AdapterTable* const table = new AdapterTable();  // outlives every static destructor
  return *table;
}

AdapterTable& AdapterTable::drivers() {
  static AdapterTable* const table = new AdapterTable();
  return *table;
}

HANDLE AdapterTable::add(std::unique_ptr<Adapter> adapter) {
  // One numbering for drivers and adapters: a handle of one kind is never a live one of the other.
  static std::atomic<std::uintptr_t> next{1};
  // Atomic because the two tables share the counter but not a mutex. Counting from 1 means a null
  // handle matches no entry.
  const std::uintptr_t id = next++;
  std::lock_guard guard(mutex_);
  live_.emplace(id, std::move(adapter));
  return reinterpret_cast<HANDLE>(id);
}

std::unique_ptr<Adapter> AdapterTable::remove(HANDLE handle) {
  std::lock_guard guard(mutex_);
  auto it = live_.find(key(handle));
  if (it == live_.end()) return nullptr;
  std::unique_ptr<Adapter> adapter = std::move(it->second);
  live_.erase(it);
  return adapter;
}

int AdapterTable::channel(HANDLE handle, std::uint32_t kind) const {
  std::lock_guard guard(mutex_);
  auto it = live_.find(key(handle));
  if (it == live_.end()) return 0;
  const Adapter& a = *it->second;
  if (kind < a.channel.size() && a.channel[kind] != 0) return a.channel[kind];
  // The counter-transfer calls name CounterTimer; a board without one runs them on its DSP timers.
  if (kind == CounterTimer && DSPCounter < a.channel.size() && a.channel[DSPCounter] != 0) return a.channel[DSPCounter];
  // BoardLevel ends here too, since acquire in driver.cpp gives it no slot of its own.
  return a.board_channel;
}

int open_channel(std::uint32_t board, std::uint32_t kind) {
  auto context = std::make_unique<CvIoContext>(CvIoContext{kind, board});
  if (cv_io_open(context.get()) != 0) return CvBadArgument;
  CvIoContext* opened = context.get();
  try {
    return lib::ContextTable::instance().add(std::move(context));
  } catch (...) {
    (void)cv_io_close(opened);
    throw;
  }
}

// Swallows exceptions because callers run it on cleanup paths, where a throw out of noexcept would
// terminate the process.
void close_channel(int channel) noexcept {
  try {
    std::unique_ptr<CvIoContext> context = lib::ContextTable::instance().remove(channel);
    if (context) (void)cv_io_close(context.get());
  } catch (...) {
  }
}

}  // namespace cv::win32
