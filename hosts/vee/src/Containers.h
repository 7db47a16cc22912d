// Result containers: built in memory of our own under the call's lock and handed to the host in
// containers of its memory once the lock is let go; the host's arrays as the driver reads them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "vee/VeeContainer.h"

namespace hpcorvane {

// A result as it leaves the call's lock: its shape, and its values in memory of our own that
// FreeResult gives back. Nothing here has a destructor, so a host service that never returns
// while it is held skips none; our copy is parked meanwhile (ParkResult), so it is not lost.
struct ResultParts {
  std::uint16_t type = 0;
  std::uint16_t dimensions = 0;
  std::int32_t sizes[2] = {};
  bool waveform = false;
  VeeTimeMapping mapping{};
  std::size_t count = 0;
  double* values = nullptr;
  VeeContainer* made = nullptr;  // the host's container offered for it, which holds the values
  explicit operator bool() const { return values != nullptr; }
};
static_assert(std::is_trivially_destructible_v<ResultParts>);

// The result an export builds under the call's lock; none by default. Memory running out is
// std::bad_alloc (2021).
class Result {
 public:
  Result() = default;
  // A real array of (first) or (first, second) doubles.
  static Result RealArray(std::int32_t first, std::int32_t second = 0);
  // A waveform of `points` doubles over [start, end] seconds.
  static Result Waveform(std::int32_t points, double start, double end);
  double* Values() { return shape_.made ? static_cast<double*>(shape_.made->data) : values_.get(); }
  // Hands the values over: FreeResult gives them back.
  ResultParts Release();

 private:
  Result(ResultParts shape, std::size_t count);
  ResultParts shape_{};
  std::unique_ptr<double[]> values_;
};

// The shape of a real array, for a container offered ahead (no values).
ResultParts RealArrayShape(std::int32_t first, std::int32_t second = 0);

// A container of the host's made ahead, outside the lock, for the result an export expects: a
// result of its shape built on this thread while it is offered is built in it, with nothing to
// copy after. The offer ends with the scope.
class OfferedContainer {
 public:
  explicit OfferedContainer(VeeContainer* container);
  ~OfferedContainer();
  OfferedContainer(const OfferedContainer&) = delete;
  OfferedContainer& operator=(const OfferedContainer&) = delete;
};

// The host's container of the result, allocated and filled through its memory service with no
// lock of ours held; null when the host's memory runs out (what it gave is given back).
VeeContainer* MakeContainer(const ResultParts& result) noexcept;
// The same, with its values not yet filled.
VeeContainer* MakeEmptyContainer(const ResultParts& shape) noexcept;
void FreeContainer(VeeContainer* container) noexcept;
void FreeResult(ResultParts& result) noexcept;

// Our copy of a result while the host's memory services run for it. A service that does not
// return unwinds past the export that built it, whose FreeResult never comes: the copy stays
// held here, and the next export on that thread gives it back once that export's frame is gone
// (`frame` is the exporting frame's address; the stack grows down, so a frame at or below the
// caller's is one that ended), or CloseDriver does.
void ParkResult(const ResultParts& result, const void* frame) noexcept;
void UnparkResult(const ResultParts& result) noexcept;
void FreeResultsParkedBelow(const void* frame) noexcept;
void FreeParkedResults() noexcept;

// A host's integer array and its element count; 2020 for anything else.
const std::int32_t* IntegerArray(const VeeContainer* container, std::int64_t& count);
// A host's real array or waveform of one dimension and its point count; 2031 for anything else.
const double* RealPoints(const VeeContainer* container, std::int64_t& count);
// The element count of a host container (0 for none or a damaged one).
std::int64_t ElementCount(const VeeContainer* container);
double* RealData(VeeContainer* container);

}  // namespace hpcorvane
