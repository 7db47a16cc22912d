// A test add-in: records every call of its macro entry with the calling thread.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::mutex calls_mutex;
std::vector<std::pair<std::int32_t, std::thread::id>> calls;
}  // namespace

PROBE_EXPORT void probeUpdate(std::int32_t kind) {
  std::lock_guard lock(calls_mutex);
  calls.emplace_back(kind, std::this_thread::get_id());
}

PROBE_EXPORT void probeSum(std::int32_t a, std::int32_t b) { probeUpdate(a + b); }

// How many calls were made; the kind and thread of call i.
PROBE_EXPORT std::int32_t probeCount() {
  std::lock_guard lock(calls_mutex);
  return static_cast<std::int32_t>(calls.size());
}

PROBE_EXPORT std::int32_t probeKind(std::int32_t i) {
  std::lock_guard lock(calls_mutex);
  return calls.at(static_cast<std::size_t>(i)).first;
}

PROBE_EXPORT bool probeOnThread(std::int32_t i, const std::thread::id* thread) {
  std::lock_guard lock(calls_mutex);
  return calls.at(static_cast<std::size_t>(i)).second == *thread;
}

PROBE_EXPORT void probeClear() {
  std::lock_guard lock(calls_mutex);
  calls.clear();
}
