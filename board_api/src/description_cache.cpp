#include "description_cache.h"

#include <array>
#include <mutex>
#include <type_traits>

namespace cv::lib {
namespace {

// Boards beyond are described per call.
constexpr std::size_t kKeptBoards = 64;

struct Kept {
  bool valid = false;
  std::uint64_t generation = 0;
  CvAdapterInfo info{};
};

struct Cache {
  std::mutex mutex;
  std::array<Kept, kKeptBoards> boards;
};

// In the library's own storage, built before any call and never destroyed: calls may still come
// in while the process exits, and the storage leaves with the library when a host unloads it.
constinit Cache g_cache;
static_assert(std::is_trivially_destructible_v<Cache>);

Cache& cache() { return g_cache; }

}  // namespace

bool kept_description(std::uint32_t board, std::uint64_t generation, CvAdapterInfo& info) noexcept {
  if (board >= kKeptBoards) return false;
  Cache& c = cache();
  const std::lock_guard guard(c.mutex);
  const Kept& k = c.boards[board];
  if (!k.valid || k.generation != generation) return false;
  info = k.info;
  return true;
}

void keep_description(std::uint32_t board, std::uint64_t generation, const CvAdapterInfo& info) noexcept {
  if (board >= kKeptBoards) return;
  Cache& c = cache();
  const std::lock_guard guard(c.mutex);
  c.boards[board] = Kept{true, generation, info};
}

}  // namespace cv::lib
