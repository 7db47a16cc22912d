// The arithmetic of the data movement between worksheet and boards (DataMovement.cpp).
#pragma once

#include <cstdint>

namespace quillon {

// The spectrum length for n scans: the largest power of two L from 4 to 32768 with
// L ≤ n < 2L; 0 (no spectrum) when n < 4 or n ≥ 65536.
int SpectrumLength(std::int64_t n);
// The Blackman-Harris weighting of the windowed spectrum, in place; x[0] stays as it is.
void BlackmanHarris(float* x, int length);
// The output code of a cell's volts: Round((v + 10) × mask / 20), halves to even, held at 0 and
// mask.
std::uint16_t OutputCode(double volts, std::uint32_t mask);
// A block of rows × columns from (firstRow, firstColumn), 0-based, lies within the sheet and
// one array record holds it.
bool BlockFits(std::int64_t firstRow, std::int64_t rows, std::int64_t firstColumn, std::int64_t columns);

}  // namespace quillon
