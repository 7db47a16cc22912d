// What the host's services were asked, for tests and for vee-host's listing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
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
};

VEE_SERVICES_API std::vector<RaisedError> RaisedErrors();
VEE_SERVICES_API ServiceCounts Counts();
VEE_SERVICES_API void ClearRecord();
// The next `count` veeMallocMem calls answer null.
VEE_SERVICES_API void FailAllocations(std::size_t count);
// Frees a container the driver handed over, with everything it points to.
VEE_SERVICES_API void FreeContainer(VeeContainer* container);
// The container as the host shows it: "Real Array 2D (2, 3): [..]", "Waveform 4 points
// 0 .. 0.1 s: [..]", "Text \"..\"".
VEE_SERVICES_API std::string Describe(const VeeContainer* container);

}  // namespace vee
