// A stand-in for the LabVIEW run time's entry points, linked into test host programs that export
// them (so the framework finds them by name). Handles are two malloc'ed blocks: the master
// pointer and the data block behind it.
#include <labview/lvstandin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace lvstandin {
namespace {

// lock guards the three other members; the functions here take it before touching them.
struct State {
  std::mutex lock;
  std::vector<Cleanup> cleanups;
  int32_t failNextResize = 0;
  std::size_t resizeCalls = 0;
};

// Built on first use, so an entry point called during another file's static initialisation still
// finds it ready.
State& Runtime() {
  static State state;
  return state;
}

// 0 marks a type code that NumericArrayResize must refuse.
std::size_t ElementSize(int32_t typeCode) {
  switch (typeCode) {
    case LV_TYPE_U8: return 1;
    case LV_TYPE_DOUBLE: return 8;
    default: return 0;
  }
}

constexpr int32_t kArgumentError = 1;  // the run time's codes for a bad argument and full memory
constexpr int32_t kMemoryFull = 2;

}  // namespace

std::vector<Cleanup> Cleanups() {
  const std::lock_guard guard(Runtime().lock);
  return Runtime().cleanups;
}

void ResetDiagram() {
  // The procedures run without the lock: each one may call back to withdraw itself.
  std::vector<Cleanup> pending;
  {
    const std::lock_guard guard(Runtime().lock);
    // Emptying the list first means each registration runs once; one made by a running procedure
    // lands in the new list and waits for the next reset.
    pending.swap(Runtime().cleanups);
  }
  for (const Cleanup& cleanup : pending) (void)cleanup.procedure(cleanup.instance);
}

// Holds for one call only, as NumericArrayResize sets it back to 0; passing 0 cancels a pending
// failure.
void FailNextResize(int32_t code) {
  const std::lock_guard guard(Runtime().lock);
  Runtime().failNextResize = code;
}

std::size_t ResizeCalls() {
  const std::lock_guard guard(Runtime().lock);
  return Runtime().resizeCalls;
}

LvStrHandle NewString(const char* text) {
  const std::size_t length = std::strlen(text);
  // "abc" takes 4 + 3 + 1 = 8 bytes with cnt 3. The spare byte is not set, so readers must go by
  // cnt.
  auto* block = static_cast<LvStr*>(std::malloc(LV_STRING_CHARS_OFFSET + length + 1));
  auto* handle = static_cast<LvStrPtr*>(std::malloc(sizeof(LvStrPtr)));
  if (block == nullptr || handle == nullptr) std::abort();
  block->cnt = static_cast<int32_t>(length);
  std::memcpy(block->str, text, length);
  *handle = block;
  return handle;
}

// Also fits handles from NumericArrayResize, which are the same two blocks. The data block goes
// first, as its address is read from the master pointer.
void DisposeHandle(LvHandle handle) {
  if (handle == nullptr) return;
  std::free(*handle);
  std::free(handle);
}

// Drops the registrations without calling them, unlike ResetDiagram.
void Reset() {
  const std::lock_guard guard(Runtime().lock);
  Runtime().cleanups.clear();
  Runtime().failNextResize = 0;
  Runtime().resizeCalls = 0;
}

}  // namespace lvstandin

using lvstandin::Runtime;

// C linkage keeps the plain name and default visibility keeps it exported, so that a lookup by
// name can find it.
#define LVSTANDIN_EXPORT extern "C" __attribute__((visibility("default")))

LVSTANDIN_EXPORT int32_t NumericArrayResize(int32_t typeCode, int32_t numberOfDimensions, LvHandle* handle,
                                            int32_t elements) {
  {
    const std::lock_guard guard(Runtime().lock);
    ++Runtime().resizeCalls;
    // Taken before the arguments are checked, so even a bad call is counted and uses up the
    // pending failure.
    if (const int32_t code = std::exchange(Runtime().failNextResize, 0); code != 0) return code;
  }
  const std::size_t size = lvstandin::ElementSize(typeCode);
  if (handle == nullptr || numberOfDimensions != 1 || elements < 0 || size == 0) return lvstandin::kArgumentError;
  // Three doubles take 4 + 8 * 3 = 28 bytes.
  const std::size_t bytes = LV_ARRAY_ELEMENTS_OFFSET + size * static_cast<std::size_t>(elements);
  if (*handle == nullptr) {
    auto* master = static_cast<void**>(std::malloc(sizeof(void*)));
    // Zeroed, so a new array reads as count 0 until the caller sets it.
    void* block = std::calloc(1, bytes);
    if (master == nullptr || block == nullptr) {
      std::free(master);
      std::free(block);
      return lvstandin::kMemoryFull;
    }
    *master = block;
    *handle = master;
    return 0;
  }
  // The block may move, but the master pointer stays put, so copies of the handle remain valid. On
  // failure the old block is untouched; on growth the added bytes are not zeroed.
  void* block = std::realloc(**handle, bytes);
  if (block == nullptr) return lvstandin::kMemoryFull;
  **handle = block;
  return 0;
}

LVSTANDIN_EXPORT int32_t RTSetCleanupProc(LvCleanupProc procedure, void* instance, int32_t mode) {
  const std::lock_guard guard(Runtime().lock);
  std::vector<lvstandin::Cleanup>& cleanups = Runtime().cleanups;
  if (mode == LV_CLEANUP_REMOVE) {
    // Both procedure and instance must match; finding none still counts as success.
    std::erase_if(cleanups, [&](const lvstandin::Cleanup& c) { return c.procedure == procedure && c.instance == instance; });
    return 0;
  }
  if (procedure == nullptr) return lvstandin::kArgumentError;
  // Duplicates are kept, so a pair registered twice is called twice.
  cleanups.push_back({procedure, instance});
  return 0;
}

#ifndef LVSTANDIN_WITHOUT_OCCUR
LVSTANDIN_EXPORT int32_t Occur(uint32_t /*occurrence*/) { return 0; }
#endif

LVSTANDIN_EXPORT void* GetLVAppWindHandle(void) { return nullptr; }
