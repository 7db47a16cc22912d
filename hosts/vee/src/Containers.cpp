/*
 * Builds results for the host and reads the arrays it passes in. A Result takes its storage from
 * the container offered on its thread or else from a heap array of its own; Release turns it into
 * plain ResultParts, and MakeContainer returns the offered container or copies the heap values
 * into a new one. Meanwhile a heap copy can sit in a small table shared by all threads under one
 * mutex, where it can be found again by thread and stack address.
 */
#include "Containers.h"

#include <array>
#include <cstring>
#include <mutex>
#include <thread>

#include "HostServices.h"
#include "VeeErrors.h"

namespace hpcorvane {
namespace {

// One per thread, so a result built on another thread cannot take the offer.
thread_local VeeContainer* offered = nullptr;

// A few frames deep at most: the host's service calls the driver again from inside, and each
// export parks one copy. A copy that finds every place taken goes unparked, as before.
struct Parked {
  std::thread::id thread;
  // Compared only together with the thread, since stack addresses have an order only within one
  // stack.
  const void* frame = nullptr;
  // Null marks the place as free.
  double* values = nullptr;
};
std::mutex parkedLock;
std::array<Parked, 16> parked;

// An offered 4 by 100 array does not take a 100 by 4 result, though both hold 400 values. A
// waveform on either side never fits.
bool Fits(const VeeContainer* c, const ResultParts& shape) {
  return c && c->type == shape.type && c->dimensions == shape.dimensions && !c->waveform && !shape.waveform &&
         c->sizes[0] == shape.sizes[0] && (shape.dimensions < 2 || c->sizes[1] == shape.sizes[1]);
}

}  // namespace

// Null parts are skipped, so MakeEmptyContainer can pass a half-built container. The struct goes
// last because it holds the other pointers.
void FreeContainer(VeeContainer* c) noexcept {
  if (!c) return;
  const auto& s = Services();
  if (c->sizes) s.freeMem(c->sizes);
  if (c->mapping) s.freeMem(c->mapping);
  if (c->data) s.freeMem(c->data);
  s.freeMem(c);
}

OfferedContainer::OfferedContainer(VeeContainer* container) { offered = container; }
OfferedContainer::~OfferedContainer() { offered = nullptr; }

Result::Result(ResultParts shape, std::size_t count) : shape_(shape) {
  // Set here for both kinds of storage, as Waveform leaves the count out of its shape.
  shape_.count = count;
  if (Fits(offered, shape_)) {
    shape_.made = offered;
    offered = nullptr;  // one result only
  } else {
    // Left uninitialised, so whoever builds the result must write each value.
    values_ = std::make_unique_for_overwrite<double[]>(count ? count : 1);
  }
}

void ParkResult(const ResultParts& result, const void* frame) noexcept {
  if (result.made || !result.values) return;  // the host's own memory holds it
  std::lock_guard hold(parkedLock);
  for (Parked& p : parked)
    if (!p.values) {
      p = {std::this_thread::get_id(), frame, result.values};
      return;
    }
}

// Clears the place without deleting: the array still belongs to the caller, who gives it back with
// FreeResult.
void UnparkResult(const ResultParts& result) noexcept {
  if (!result.values) return;
  std::lock_guard hold(parkedLock);
  for (Parked& p : parked)
    if (p.values == result.values) p = {};
}

void FreeResultsParkedBelow(const void* frame) noexcept {
  std::lock_guard hold(parkedLock);
  // A copy parked from frame 0x7000 is freed by a call with 0x7000 or 0x7100, but kept by one with
  // 0x6F00, because its export may still be running further up the stack.
  for (Parked& p : parked)
    if (p.values && p.thread == std::this_thread::get_id() &&
        reinterpret_cast<std::uintptr_t>(p.frame) <= reinterpret_cast<std::uintptr_t>(frame)) {
      delete[] p.values;
      p = {};
    }
}

// Looks at neither thread nor frame, so no parked copy may still be in use when this runs.
void FreeParkedResults() noexcept {
  std::lock_guard hold(parkedLock);
  for (Parked& p : parked) {
    delete[] p.values;
    p = {};
  }
}

ResultParts RealArrayShape(std::int32_t first, std::int32_t second) {
  ResultParts shape;
  shape.type = kVeeReal;
  shape.dimensions = second ? 2 : 1;
  shape.sizes[0] = first;
  shape.sizes[1] = second;
  // Widened before multiplying, to stay out of 32-bit signed arithmetic. 5 and 0 give 5 values, 5
  // and 2 give 10.
  shape.count = std::size_t(first) * (second ? std::size_t(second) : 1);
  return shape;
}

Result Result::RealArray(std::int32_t first, std::int32_t second) {
  const ResultParts shape = RealArrayShape(first, second);
  return {shape, shape.count};
}

Result Result::Waveform(std::int32_t points, double start, double end) {
  ResultParts shape;
  shape.type = kVeeWaveform;
  shape.dimensions = 1;
  shape.sizes[0] = points;
  shape.waveform = true;
  shape.mapping = VeeTimeMapping{start, end, 1};
  return {shape, std::size_t(points)};
}

ResultParts Result::Release() {
  ResultParts parts = shape_;
  parts.values = parts.made ? static_cast<double*>(parts.made->data) : values_.release();
  return parts;
}

void FreeResult(ResultParts& result) noexcept {
  if (!result.made) delete[] result.values;
  result.values = nullptr;
}

VeeContainer* MakeContainer(const ResultParts& result) noexcept {
  if (result.made) return result.made;
  VeeContainer* c = MakeEmptyContainer(result);
  if (c) std::memcpy(c->data, result.values, sizeof(double) * (result.count ? result.count : 1));
  return c;
}

VeeContainer* MakeEmptyContainer(const ResultParts& result) noexcept {
  const auto& s = Services();
  auto* c = static_cast<VeeContainer*>(s.mallocMem(sizeof(VeeContainer)));
  if (!c) return nullptr;
  *c = VeeContainer{};
  c->type = result.type;
  c->dimensions = result.dimensions;
  const std::size_t bytes = sizeof(double) * (result.count ? result.count : 1);
  c->sizes = static_cast<std::int32_t*>(s.mallocMem(sizeof(std::int32_t) * result.dimensions));
  // Each allocation is tried only if the one before it succeeded, so the single check below covers
  // them all.
  c->data = c->sizes ? s.mallocMem(bytes) : nullptr;
  if (c->data && result.waveform) {
    c->waveform = 1;
    c->mapping = static_cast<VeeTimeMapping*>(s.mallocMem(sizeof(VeeTimeMapping)));
  }
  if (!c->data || (result.waveform && !c->mapping)) {
    FreeContainer(c);
    return nullptr;
  }
  std::memcpy(c->sizes, result.sizes, sizeof(std::int32_t) * result.dimensions);
  if (c->mapping) *c->mapping = result.mapping;
  return c;
}

double* RealData(VeeContainer* c) { return static_cast<double*>(c->data); }

std::int64_t ElementCount(const VeeContainer* c) {
  if (!c || !c->sizes || c->dimensions < 1 || c->dimensions > 2) return 0;
  std::int64_t n = 1;
  for (int d = 0; d < c->dimensions; ++d) {
    if (c->sizes[d] < 0) return 0;
    // 64-bit, so 70000 by 70000 gives 4900000000 instead of overflowing.
    n *= c->sizes[d];
  }
  return n;
}

const std::int32_t* IntegerArray(const VeeContainer* c, std::int64_t& count) {
  if (!c || c->type != kVeeInteger) Raise(Err::InvalidDataType);
  count = ElementCount(c);
  // An empty array passes even without data, so callers must go by the count and not by the
  // pointer.
  if (count > 0 && !c->data) Raise(Err::InvalidDataType);
  return static_cast<const std::int32_t*>(c->data);
}

const double* RealPoints(const VeeContainer* c, std::int64_t& count) {
  if (!c || (c->type != kVeeReal && c->type != kVeeWaveform) || c->dimensions != 1) Raise(Err::OutputDataType);
  count = ElementCount(c);
  if (count > 0 && !c->data) Raise(Err::OutputDataType);
  return static_cast<const double*>(c->data);
}

}  // namespace hpcorvane
