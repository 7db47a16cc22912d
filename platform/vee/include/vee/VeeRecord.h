// What the host's services were asked, for tests and for vee-host's listing.
#pragma once
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "vee/VeeContainer.h"

namespace vee {

struct RaisedError {
  std::int32_t number = 0;
  std::string text;
};

struct ServiceCounts {
  std::size_t allocations = 0;  // veeMallocMem calls that returned memory
  std::size_t frees = 0;        // veeFreeMem calls with memory
  std::size_t reallocations = 0;
  std::size_t live = 0;         // blocks handed out and not freed
  std::size_t largest = 0;      // the largest block veeMallocMem was asked for
};

// The host's heap is finite: veeMallocMem answers null for a block above this, as a host out of
// memory does (where a sanitizer's allocator would end the process).
inline constexpr std::size_t kLargestBlock = std::size_t(1) << 30;

VEE_SERVICES_API std::vector<RaisedError> RaisedErrors();
VEE_SERVICES_API ServiceCounts Counts();
VEE_SERVICES_API void ClearRecord();
// The next `count` veeMallocMem calls answer null, after the next `skipped` that answer as usual.
VEE_SERVICES_API void FailAllocations(std::size_t count, std::size_t skipped = 0);
// Frees a container the driver handed over, with everything it points to.
VEE_SERVICES_API void FreeContainer(VeeContainer* container);
// The container as the host shows it: "Real Array 2D (2, 3): [..]", "Waveform 4 points
// 0 .. 0.1 s: [..]", "Text \"..\"".
VEE_SERVICES_API std::string Describe(const VeeContainer* container);

// How veeRaiseError ends. Return: it records the error and returns (the default). Unwind: as the
// real host's, it never returns to the driver: it jumps back to the host's innermost call site
// of the thread (a CallExport under way), past the driver's frames; with no call site of the
// thread under way it returns. The environment's VEE_RAISE=unwind chooses Unwind at load.
enum class RaiseMode { Return, Unwind };
VEE_SERVICES_API void SetRaiseMode(RaiseMode mode);
VEE_SERVICES_API RaiseMode CurrentRaiseMode();
// Run inside veeRaiseError once the error is recorded, before it returns or unwinds: a host that
// calls the driver again from there, or exits. Not run again for an error raised while it runs.
// The action may call the driver directly or through CallExport: an unwinding raise inside it
// that jumps out of it leaves it as it stood at the call site it lands at. An empty action, or
// ClearRecord, removes it.
VEE_SERVICES_API void OnRaise(std::function<void()> action);
// Run inside veeMallocMem before it answers: a host whose memory service calls the driver again.
// Not run again for an allocation made while it runs; removed as OnRaise's is.
VEE_SERVICES_API void OnAllocate(std::function<void()> action);
// Run inside veeFreeMem (of memory it may free) before it frees: as OnAllocate's.
VEE_SERVICES_API void OnFree(std::function<void()> action);

// A host's call site of one driver export, on the calling thread's chain of them, with the
// host's actions that were running on the thread when it was entered.
struct CallSite {
  std::jmp_buf where;
  CallSite* outer = nullptr;
  unsigned actionsRunning = 0;
};
VEE_SERVICES_API void EnterCallSite(CallSite& site);
VEE_SERVICES_API void LeaveCallSite(CallSite& site);
// Leaves a call site that an unwinding raise has jumped back to: the actions the jump left
// through end there.
VEE_SERVICES_API void LandAtCallSite(CallSite& site);

// Calls a driver export as the host does, from a call site that an unwinding veeRaiseError comes
// back to; the export then gave no result, and this answers R's empty value.
template <typename R, typename... Params, typename... Args>
R CallExport(R (*exported)(Params...), Args... args) {
  CallSite site;
  EnterCallSite(site);
  if (setjmp(site.where) != 0) {
    LandAtCallSite(site);
    if constexpr (!std::is_void_v<R>) return R{};
    else return;
  }
  if constexpr (std::is_void_v<R>) {
    exported(args...);
    LeaveCallSite(site);
  } else {
    R result = exported(args...);
    LeaveCallSite(site);
    return result;
  }
}

}  // namespace vee
