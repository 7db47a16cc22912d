/*
 * Transforms a power-of-two block of complex samples by copying it into bit-reversed order and
 * then merging pairs of sub-transforms in place, doubling the block size until it reaches n. FFT
 * fixes the direction by passing 2π to FFTCore, which checks the length and the four pointers
 * before it writes.
 */
#include "Fourier.h"

#include <cmath>

namespace quillon {

bool IsPowerOfTwo(std::uint16_t x) { return x >= 2 && (x & (x - 1)) == 0; }

unsigned BitsNeeded(std::uint16_t x) {
  for (unsigned i = 0; i < 16; ++i)
    if (x & (1u << i)) return i;
  return 16;
}

unsigned ReverseBits(unsigned index, unsigned bits) {
  unsigned reversed = 0;
  for (unsigned i = 0; i < bits; ++i, index >>= 1) reversed = (reversed << 1) | (index & 1);
  return reversed;
}

std::optional<std::string> FFTCore(std::uint16_t n, const float* realIn, float angleNumerator, const float* imagIn,
                                   float* realOut, float* imagOut) {
  if (!IsPowerOfTwo(n))
    return "Error in procedure Fourier:  NumSamples=" + std::to_string(n) + " is not a positive integer power of 2.";
  if (!realIn || !imagIn || !realOut || !imagOut) return "Error in procedure Fourier:  an array is missing.";
  const unsigned bits = BitsNeeded(n);
  // With n = 8 there are 3 bits, so sample 1 (001) lands in slot 4 (100). The outputs must not
  // overlap the inputs, since a write to slot j can precede the read of sample j.
  for (unsigned i = 0; i < n; ++i) {
    const unsigned j = ReverseBits(i, bits);
    realOut[j] = realIn[i];
    imagOut[j] = imagIn[i];
  }
  float* re = realOut;
  float* im = imagOut;
  for (unsigned blockEnd = 1, blockSize = 2; blockSize <= n; blockEnd = blockSize, blockSize *= 2) {
    const float delta = angleNumerator / static_cast<float>(blockSize);
    const float s = std::sin(delta / 2.0f);
    // alpha equals 1 − cos(delta); the half-angle sine avoids subtracting a cosine near 1, which
    // would lose single-precision digits at small angles.
    const float alpha = 2.0f * s * s;
    const float beta = std::sin(delta);
    for (unsigned start = 0; start < n; start += blockSize) {
      float ar = 1.0f, ai = 0.0f;
      for (unsigned k0 = 0; k0 < blockEnd; ++k0) {
        const unsigned j = start + k0, k = j + blockEnd;
        const float tr = ar * re[k] - ai * im[k];
        const float ti = ar * im[k] + ai * re[k];
        re[k] = re[j] - tr;
        im[k] = im[j] - ti;
        re[j] += tr;
        im[j] += ti;
        // The twiddle factor turns by delta without another sine or cosine.
        const float d = alpha * ar + beta * ai;
        // This still needs the old ar, so ar changes last.
        ai = ai - (alpha * ai - beta * ar);
        ar = ar - d;
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string> FFT(std::uint16_t n, const float* realIn, const float* imagIn, float* realOut,
                               float* imagOut) {
  return FFTCore(n, realIn, 6.2831855f, imagIn, realOut, imagOut);
}

}  // namespace quillon
