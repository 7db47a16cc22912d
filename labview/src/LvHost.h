// What the host's LabVIEW run time offers the library: the function that fires an occurrence.
#pragma once

#include <cstdint>

#include <labview/lvruntime.h>

namespace cvlv {

// The run time's occurrence function, looked up by name in the host program itself or, when the
// program says it hosts the run time in a library of its own, in that library if it is already
// loaded. Null when the host offers none.
LvOccurFunction FindHostOccurrence() noexcept;

// Fires `refnum` through `occur`; nothing when the host offered no function.
inline void FireOccurrence(LvOccurFunction occur, std::int32_t refnum) {
  if (occur != nullptr) (void)occur(static_cast<std::uint32_t>(refnum));
}

}  // namespace cvlv
