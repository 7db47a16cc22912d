// The radix-2 transform against a direct sum, and its helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "Fourier.h"

namespace quillon {
namespace {

TEST(Fourier, Helpers) {
  EXPECT_FALSE(IsPowerOfTwo(0));
  EXPECT_FALSE(IsPowerOfTwo(1));
  EXPECT_FALSE(IsPowerOfTwo(12));
  EXPECT_TRUE(IsPowerOfTwo(2));
  EXPECT_TRUE(IsPowerOfTwo(32768));
  EXPECT_EQ(BitsNeeded(2), 1u);
  EXPECT_EQ(BitsNeeded(4096), 12u);
  EXPECT_EQ(BitsNeeded(32768), 15u);
  EXPECT_EQ(BitsNeeded(0), 16u);
  EXPECT_EQ(ReverseBits(0b0001, 4), 0b1000u);
  EXPECT_EQ(ReverseBits(0b1101, 4), 0b1011u);
  EXPECT_EQ(ReverseBits(0b110, 3), 0b011u);
}

TEST(Fourier, AConstantGoesToElementZero) {
  const float re[4] = {2.5f, 2.5f, 2.5f, 2.5f}, im[4] = {};
  float outRe[4], outIm[4];
  ASSERT_FALSE(FFT(4, re, im, outRe, outIm));
  EXPECT_FLOAT_EQ(outRe[0], 10.0f);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(outIm[k], 0.0f, 1e-6f);
  for (int k = 1; k < 4; ++k) EXPECT_NEAR(outRe[k], 0.0f, 1e-6f);
}

// Single precision with the twiddle recurrence: the error grows about linearly with N. The
// bound checked is 1e-7 · N · log2 N for inputs within ±1 (measured: at most a quarter of it).
// The direct sum costs N steps a bin: past 512 points it looks at 512 bins spread over the
// spectrum, every residue modulo eight among them (all 4,096 took ten seconds under ThreadSanitizer).
TEST(Fourier, MatchesTheDirectSumOnRandomInputs) {
  std::mt19937 random(2024);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  for (std::uint16_t n : {2, 4, 8, 64, 512, 4096}) {
    std::vector<float> re(n), im(n), outRe(n), outIm(n);
    for (std::size_t i = 0; i < n; ++i) re[i] = value(random), im[i] = value(random);
    const std::vector<float> keptRe = re, keptIm = im;
    ASSERT_FALSE(FFT(n, re.data(), im.data(), outRe.data(), outIm.data()));
    EXPECT_EQ(re, keptRe);
    EXPECT_EQ(im, keptIm);
    std::vector<std::complex<double>> turn(n);
    for (std::size_t j = 0; j < n; ++j) turn[j] = std::polar(1.0, 2.0 * M_PI * double(j) / n);
    double worst = 0;
    const std::size_t looks = std::min<std::size_t>(n, 512), stride = n / looks;
    for (std::size_t look = 0; look < looks; ++look) {
      const std::size_t k = look * stride + look % stride;
      std::complex<double> sum = 0;
      for (std::size_t j = 0; j < n; ++j) sum += std::complex<double>(re[j], im[j]) * turn[j * k % n];
      worst = std::max(worst, std::abs(sum - std::complex<double>(outRe[k], outIm[k])));
    }
    const double bound = 1e-7 * n * std::log2(double(n));
    EXPECT_LT(worst, bound) << "N = " << n;
  }
}

TEST(Fourier, ALengthThatIsNoPowerOfTwoIsRefusedWithItsMessage) {
  float in[12] = {}, outRe[12], outIm[12];
  for (int i = 0; i < 12; ++i) outRe[i] = outIm[i] = 7.0f;
  for (std::uint16_t n : {0, 1, 3, 12}) {
    auto error = FFT(n, in, in, outRe, outIm);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, "Error in procedure Fourier:  NumSamples=" + std::to_string(n) + " is not a positive integer power of 2.");
  }
  for (int i = 0; i < 12; ++i) EXPECT_EQ(outRe[i], 7.0f);
}

}  // namespace
}  // namespace quillon
