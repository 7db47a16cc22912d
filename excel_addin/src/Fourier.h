// The radix-2 discrete Fourier transform of the FFT cell types, in single precision.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quillon {

bool IsPowerOfTwo(std::uint16_t x);  // 2, 4, … 32768; not 0 or 1
unsigned BitsNeeded(std::uint16_t x);  // the index of the lowest set bit (16 for 0)
unsigned ReverseBits(unsigned index, unsigned bits);

// X[k] = Σ x[n]·e^(+i·angle·nk/N) over the N elements of the four arrays, unscaled; the inputs
// are left as they are. A length that is not a power of two of at least 2 is refused with the
// message, and nothing is written.
std::optional<std::string> FFTCore(std::uint16_t n, const float* realIn, float angleNumerator, const float* imagIn,
                                   float* realOut, float* imagOut);
// The forward transform: angle numerator 2π.
std::optional<std::string> FFT(std::uint16_t n, const float* realIn, const float* imagIn, float* realOut,
                               float* imagOut);

}  // namespace quillon
