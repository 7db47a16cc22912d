#include "description_changes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "state_dir.h"

namespace cv::lvrt {
namespace {

constexpr std::size_t kCounterBytes = sizeof(std::uint64_t);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "the counter is shared between processes");

}  // namespace

std::atomic<std::uint64_t>* DescriptionChanges::map_counter(const std::string& dir, bool create) const {
  if (dir.empty()) return nullptr;
  if (create && !prepare_state_dir(dir).empty()) return nullptr;
  std::string problem;
  looks_.fetch_add(1, std::memory_order_relaxed);
  UniqueFd fd = corvane::files::open_regular(dir + "/eeprom.generation", O_RDWR | (create ? O_CREAT : 0), 0600, problem);
  if (!fd.valid() || (!create && !check_state_dir(dir).empty())) return nullptr;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return nullptr;
  // Grown only, never cut: another process may have the counter mapped already.
  if (st.st_size < static_cast<off_t>(kCounterBytes) && ::ftruncate(fd.get(), kCounterBytes) != 0) return nullptr;
  void* at = ::mmap(nullptr, kCounterBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
  if (at == MAP_FAILED) return nullptr;
  return static_cast<std::atomic<std::uint64_t>*>(at);
}

void DescriptionChanges::new_board_set(const std::string& state_dir) {
  const std::lock_guard guard(mutex_);
  if (shared_.load(std::memory_order_acquire) == nullptr || state_dir != dir_) {
    // now() = local + shared must never come back to a value it had: the local part steps past
    // what the old counter gave. The old mapping stays: a reader may still be using it (one page
    // per change of folder, which only tests make).
    const std::atomic<std::uint64_t>* old = shared_.load(std::memory_order_acquire);
    local_.fetch_add(old != nullptr ? old->load(std::memory_order_acquire) : 0, std::memory_order_release);
    next_look_.store((Clock::now() + kLookEvery).time_since_epoch().count(), std::memory_order_relaxed);
    shared_.store(map_counter(state_dir, false), std::memory_order_release);
    dir_ = state_dir;
  }
  local_.fetch_add(1, std::memory_order_release);
}

const std::atomic<std::uint64_t>* DescriptionChanges::look_for_counter() const {
  // The steady clock is read without a system call; the look's open is one.
  const Clock::rep at = Clock::now().time_since_epoch().count();
  Clock::rep due = next_look_.load(std::memory_order_relaxed);
  if (at < due ||
      !next_look_.compare_exchange_strong(due, at + Clock::duration(kLookEvery).count(), std::memory_order_relaxed))
    return shared_.load(std::memory_order_acquire);
  return follow(false);
}

std::atomic<std::uint64_t>* DescriptionChanges::follow(bool create) const {
  const std::lock_guard guard(mutex_);
  std::atomic<std::uint64_t>* shared = shared_.load(std::memory_order_acquire);
  if (shared == nullptr) {
    // now() may already have given local + 0; a counter found at 0 keeps that value and moves on
    // with the writer's increment.
    shared = map_counter(dir_, create);
    shared_.store(shared, std::memory_order_release);
  }
  return shared;
}

void DescriptionChanges::eeprom_written() {
  std::atomic<std::uint64_t>* shared = shared_.load(std::memory_order_acquire);
  if (shared == nullptr) shared = follow(true);
  if (shared != nullptr) shared->fetch_add(1, std::memory_order_acq_rel);
  local_.fetch_add(1, std::memory_order_release);
}

}  // namespace cv::lvrt
