// The host's services library of our own: memory from the C heap, errors kept in a record.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <sstream>
#include <unordered_set>

#include "vee/VeeRecord.h"

namespace {

// The host's actions, run from inside its services.
enum Action : unsigned { kOnRaise, kOnAllocate, kOnFree, kActions };

struct Record {
  std::mutex lock;
  std::vector<vee::RaisedError> errors;
  vee::ServiceCounts counts;
  std::unordered_set<void*> blocks;
  std::size_t failing = 0;
  std::size_t beforeFailing = 0;  // allocations that still answer before `failing` begins
  vee::RaiseMode mode = UnwindChosen() ? vee::RaiseMode::Unwind : vee::RaiseMode::Return;
  std::function<void()> actions[kActions];

  static bool UnwindChosen() {
    const char* chosen = std::getenv("VEE_RAISE");
    return chosen && std::strcmp(chosen, "unwind") == 0;
  }
};

// The host's call sites under way on this thread, innermost first.
thread_local vee::CallSite* callSites = nullptr;
// The actions running on this thread (a bit each), and the copies they run from: kept here, not
// in a service's frame, so that a raise that jumps out of an action skips no destructor.
thread_local unsigned actionsRunning = 0;
thread_local std::function<void()> runningActions[kActions];

Record& TheRecord() {
  static Record* record = new Record;  // outlives drivers that free at their unload
  return *record;
}

// Runs the host's action unless it runs already on this thread. A copy it left behind when a
// raise jumped out of it no longer runs (the call site the jump landed at says so), so it may go.
void RunAction(Action which) {
  const unsigned bit = 1u << which;
  if (actionsRunning & bit) return;
  {
    Record& r = TheRecord();
    std::lock_guard guard(r.lock);
    runningActions[which] = r.actions[which];
  }
  if (!runningActions[which]) return;
  actionsRunning |= bit;
  runningActions[which]();
  actionsRunning &= ~bit;
}

void SetAction(Action which, std::function<void()> action) {
  Record& r = TheRecord();
  std::lock_guard guard(r.lock);
  r.actions[which] = std::move(action);
}

// Records the error and runs the host's action; the call site to unwind to, or null to return.
vee::CallSite* RecordRaise(std::int32_t number, const char* text) {
  Record& r = TheRecord();
  vee::RaiseMode mode = vee::RaiseMode::Return;
  {
    std::lock_guard guard(r.lock);
    r.errors.push_back({number, text ? text : ""});
    mode = r.mode;
  }
  RunAction(kOnRaise);
  return mode == vee::RaiseMode::Unwind ? callSites : nullptr;
}

}  // namespace

extern "C" {

void veeRaiseError(std::int32_t number, const char* text) {
  // Nothing of this frame, nor of the host's action it ran, has a destructor to skip: the action
  // runs from a copy kept per thread.
  if (vee::CallSite* site = RecordRaise(number, text)) std::longjmp(site->where, 1);
}

void* veeMallocMem(std::size_t size) {
  RunAction(kOnAllocate);
  Record& r = TheRecord();
  std::lock_guard guard(r.lock);
  r.counts.largest = std::max(r.counts.largest, size);
  if (size > vee::kLargestBlock) return nullptr;
  if (r.beforeFailing > 0) {
    --r.beforeFailing;
  } else if (r.failing > 0) {
    --r.failing;
    return nullptr;
  }
  // Not cleared, as a host's heap is not: a driver fills what it hands back.
  void* memory = std::malloc(size ? size : 1);
  if (memory) {
    r.blocks.insert(memory);
    ++r.counts.allocations;
  }
  return memory;
}

void veeFreeMem(void* memory) {
  if (!memory) return;
  RunAction(kOnFree);
  Record& r = TheRecord();
  std::lock_guard guard(r.lock);
  if (r.blocks.erase(memory) == 0) {
    std::fprintf(stderr, "veesrvcs: veeFreeMem of memory it did not hand out\n");
    return;
  }
  ++r.counts.frees;
  std::free(memory);
}

void* veeReallocMem(void* memory, std::size_t size) {
  Record& r = TheRecord();
  std::lock_guard guard(r.lock);
  if (memory && r.blocks.count(memory) == 0) return nullptr;
  void* moved = std::realloc(memory, size ? size : 1);
  if (!moved) return nullptr;
  if (memory) r.blocks.erase(memory);
  r.blocks.insert(moved);
  ++r.counts.reallocations;
  return moved;
}
}

namespace vee {

void SetRaiseMode(RaiseMode mode) {
  Record& r = TheRecord();
  std::lock_guard guard(r.lock);
  r.mode = mode;
}

RaiseMode CurrentRaiseMode() {
  Record& r = TheRecord();
  std::lock_guard guard(r.lock);
  return r.mode;
}

void OnRaise(std::function<void()> action) { SetAction(kOnRaise, std::move(action)); }

void OnAllocate(std::function<void()> action) { SetAction(kOnAllocate, std::move(action)); }

void OnFree(std::function<void()> action) { SetAction(kOnFree, std::move(action)); }

void EnterCallSite(CallSite& site) {
  site.outer = callSites;
  site.actionsRunning = actionsRunning;
  callSites = &site;
}

void LeaveCallSite(CallSite& site) {
  if (callSites == &site) callSites = site.outer;
}

void LandAtCallSite(CallSite& site) {
  actionsRunning = site.actionsRunning;
  LeaveCallSite(site);
}

std::vector<RaisedError> RaisedErrors() {
  Record& r = TheRecord();
  std::lock_guard guard(r.lock);
  return r.errors;
}

ServiceCounts Counts() {
  Record& r = TheRecord();
  std::lock_guard guard(r.lock);
  ServiceCounts counts = r.counts;
  counts.live = r.blocks.size();
  return counts;
}

void ClearRecord() {
  Record& r = TheRecord();
  std::lock_guard guard(r.lock);
  r.errors.clear();
  r.counts = {};
  r.failing = 0;
  r.beforeFailing = 0;
  for (auto& action : r.actions) action = nullptr;
}

void FailAllocations(std::size_t count, std::size_t skipped) {
  Record& r = TheRecord();
  std::lock_guard guard(r.lock);
  r.failing = count;
  r.beforeFailing = count ? skipped : 0;
}

void FreeContainer(VeeContainer* container) {
  if (!container) return;
  veeFreeMem(container->sizes);
  veeFreeMem(container->mapping);
  veeFreeMem(container->data);
  veeFreeMem(container);
}

std::string Describe(const VeeContainer* c) {
  if (!c) return "(nothing)";
  std::ostringstream out;
  out.precision(10);
  if (c->type == kVeeText) {
    out << "Text \"" << (c->data ? static_cast<const char*>(c->data) : "") << "\"";
    return out.str();
  }
  std::size_t count = 1;
  for (int d = 0; d < c->dimensions && c->sizes; ++d) count *= static_cast<std::size_t>(c->sizes[d]);
  if (c->type == kVeeWaveform || c->waveform) {
    out << "Waveform " << count << " points";
    if (c->mapping) out << " " << c->mapping->start << " .. " << c->mapping->end << " s";
  } else {
    out << (c->type == kVeeInteger ? "Int32" : "Real") << " Array " << c->dimensions << "D (";
    for (int d = 0; d < c->dimensions && c->sizes; ++d) out << (d ? ", " : "") << c->sizes[d];
    out << ")";
  }
  out << ": [";
  for (std::size_t i = 0; i < count && c->data; ++i) {
    if (i) out << ", ";
    if (c->type == kVeeInteger) out << static_cast<const std::int32_t*>(c->data)[i];
    else out << static_cast<const double*>(c->data)[i];
  }
  out << "]";
  return out.str();
}

}  // namespace vee
