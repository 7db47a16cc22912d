// The software analog trigger's search over the ring: crossings, the window and where the next
// search resumes. Pure, so that its rules can be walked scan by scan.
#pragma once
#include <cstdint>
#include <functional>

namespace hpcorvane {

struct TriggerLevels {
  std::int32_t lower = 0, upper = 0;
  bool falling = false;  // slope 0
};

struct RingPositions {
  std::uint32_t total = 0, writer = 0, reader = 0, decimation = 1;
};

struct TriggerOutcome {
  bool window = false;
  std::uint32_t first = 0;  // the window's first scan
  std::uint32_t reader = 0;  // the reader position after the search
  std::uint32_t carry = 0;
};

// A search that finds no crossing: the scans up to the search end are passed over.
TriggerOutcome PassOver(const RingPositions& ring);

// `sample(scan)` is the trigger channel's code in that scan (raw XOR sign code).
TriggerOutcome SearchTrigger(const RingPositions& ring, std::uint32_t carry, const TriggerLevels& levels,
                             std::uint32_t pre, std::uint32_t post,
                             const std::function<std::int32_t(std::uint32_t)>& sample);

// The scans of a window from `first`, d apart, wrapping at the ring's end as the readers do.
template <typename Take>
void WalkWindow(std::uint32_t first, std::uint32_t points, std::uint32_t d, std::uint32_t total, Take take) {
  std::uint32_t pos = first;
  for (std::uint32_t i = 0; i < points; ++i) {
    take(i, pos);
    pos += d;
    if (pos >= total) pos = 0;
  }
}

}  // namespace hpcorvane
