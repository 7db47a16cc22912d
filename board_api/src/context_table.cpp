#include "context_table.h"

#include <limits>
#include <new>

namespace cv::lib {

ContextTable& ContextTable::instance() {
  // In the library's own storage and never destroyed, so that it outlives every static destructor
  // that may still release a handle; it leaves with the library when a host unloads it, and an
  // empty table holds no memory of its own.
  alignas(ContextTable) static unsigned char storage[sizeof(ContextTable)];
  static ContextTable* const table = new (storage) ContextTable();
  return *table;
}

int ContextTable::add(std::unique_ptr<CvIoContext>&& context) {
  std::lock_guard guard(mutex_);
  while (live_.count(next_) != 0) next_ = next_ == std::numeric_limits<int>::max() ? 1 : next_ + 1;
  const int handle = next_;
  next_ = next_ == std::numeric_limits<int>::max() ? 1 : next_ + 1;
  live_.emplace(handle, Entry{std::move(context)});
  return handle;
}

CvIoContext* ContextTable::enter(int handle) {
  std::lock_guard guard(mutex_);
  auto it = live_.find(handle);
  if (it == live_.end() || it->second.closing) return nullptr;
  ++it->second.calls;
  return it->second.context.get();
}

void ContextTable::leave(int handle) noexcept {
  std::lock_guard guard(mutex_);
  auto it = live_.find(handle);
  if (it != live_.end() && --it->second.calls == 0) idle_.notify_all();
}

std::unique_ptr<CvIoContext> ContextTable::remove(int handle) {
  std::unique_lock lock(mutex_);
  auto it = live_.find(handle);
  if (it == live_.end() || it->second.closing) return nullptr;
  it->second.closing = true;
  idle_.wait(lock, [&] { return it->second.calls == 0; });
  std::unique_ptr<CvIoContext> context = std::move(it->second.context);
  live_.erase(it);
  return context;
}

}  // namespace cv::lib
