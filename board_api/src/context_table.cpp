#include "context_table.h"

#include <limits>

namespace cv::lib {

ContextTable& ContextTable::instance() {
  static ContextTable* const table = new ContextTable();  // outlives every static destructor
  return *table;
}

int ContextTable::add(std::unique_ptr<CvIoContext>&& context) {
  std::lock_guard guard(mutex_);
  while (live_.count(next_) != 0) next_ = next_ == std::numeric_limits<int>::max() ? 1 : next_ + 1;
  const int handle = next_;
  next_ = next_ == std::numeric_limits<int>::max() ? 1 : next_ + 1;
  live_.emplace(handle, std::move(context));
  return handle;
}

CvIoContext* ContextTable::find(int handle) const {
  std::lock_guard guard(mutex_);
  auto it = live_.find(handle);
  return it == live_.end() ? nullptr : it->second.get();
}

std::unique_ptr<CvIoContext> ContextTable::remove(int handle) {
  std::lock_guard guard(mutex_);
  auto it = live_.find(handle);
  if (it == live_.end()) return nullptr;
  std::unique_ptr<CvIoContext> context = std::move(it->second);
  live_.erase(it);
  return context;
}

}  // namespace cv::lib
