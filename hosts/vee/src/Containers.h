// Result containers, allocated with the host's memory service and handed to the host.
#pragma once
#include <cstdint>

#include "vee/VeeContainer.h"

namespace hpcorvane {

// A real array of (first) or (first, second) doubles; 2021 when memory runs out.
VeeContainer* NewRealArray(std::int32_t first, std::int32_t second = 0);
// A waveform of `points` doubles over [start, end] seconds.
VeeContainer* NewWaveform(std::int32_t points, double start, double end);
// Gives a container back to the host's memory (a result that is dropped).
void FreeContainer(VeeContainer* container);
double* RealData(VeeContainer* container);
// A host's integer array and its element count; 2020 for anything else.
const std::int32_t* IntegerArray(const VeeContainer* container, std::int64_t& count);
// A host's real array or waveform of one dimension and its point count; 2031 for anything else.
const double* RealPoints(const VeeContainer* container, std::int64_t& count);
// The element count of a host container (0 for none or a damaged one).
std::int64_t ElementCount(const VeeContainer* container);

}  // namespace hpcorvane
