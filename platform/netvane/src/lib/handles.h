// Tables of the library's handles. A handle is a positive number that is never handed out
// twice while the library is loaded, so a closed or made-up handle is refused, never mistaken
// for a live one. Entries are shared: a call in progress keeps its entry alive while another
// thread closes the handle.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace ntvn::lib {

template <class T>
class HandleTable {
 public:
  // 0 when the table has run out of numbers.
  std::int32_t add(std::shared_ptr<T> entry) {
    std::lock_guard lock(mutex_);
    if (next_ == std::numeric_limits<std::int32_t>::max()) return 0;
    const std::int32_t id = next_++;
    entries_.emplace(id, std::move(entry));
    return id;
  }
  std::shared_ptr<T> find(std::int64_t id) const {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : it->second;
  }
  std::shared_ptr<T> remove(std::int64_t id) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(id);
    if (it == entries_.end()) return nullptr;
    auto entry = std::move(it->second);
    entries_.erase(it);
    return entry;
  }
  // Removes and returns every entry that `pick` selects.
  template <class Pick>
  std::vector<std::shared_ptr<T>> remove_if(Pick pick) {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<T>> out;
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (pick(*it->second)) {
        out.push_back(std::move(it->second));
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::int64_t, std::shared_ptr<T>> entries_;
  std::int32_t next_ = 1;
};

}  // namespace ntvn::lib
