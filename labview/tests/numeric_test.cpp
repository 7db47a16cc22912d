// The conversions, clock divisors and ring copies every family uses where values come from callers
// or the driver.
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "LvClock.h"
#include "LvNumeric.h"
#include "LvRingSpan.h"

namespace cvlv {
namespace {

// ClampToInteger drops the fraction towards zero, holds the result within the target type and
// turns NaN into 0. A plain cast of a value outside the range would be undefined behaviour in C++.
TEST(Conversion, OutOfRangeAndNaNHaveDefinedResults) {
  struct Case {
    double value;
    std::int32_t i32;
    std::uint32_t u32;
    std::uint16_t u16;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The expected value depends on the target type: 70000 fits both 32-bit types but becomes 0xFFFF
  // in 16 bits, and -5.5 becomes -5 when signed and 0 when unsigned. 4294967296 is one more than a
  // 32-bit unsigned integer can hold.
  const Case cases[] = {
      {0.0, 0, 0u, 0},
      {-0.7, 0, 0u, 0},
      {1649.9, 1649, 1649u, 1649},
      {-5.5, -5, 0u, 0},
      {70000.0, 70000, 70000u, 0xFFFF},
      {4294967296.0, 2147483647, 0xFFFFFFFFu, 0xFFFF},
      {-1e300, INT32_MIN, 0u, 0},
      {inf, INT32_MAX, 0xFFFFFFFFu, 0xFFFF},
      {-inf, INT32_MIN, 0u, 0},
      {std::nan(""), 0, 0u, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClampToInteger<std::int32_t>(c.value), c.i32) << c.value;
    EXPECT_EQ(ClampToInteger<std::uint32_t>(c.value), c.u32) << c.value;
    EXPECT_EQ(ClampToInteger<std::uint16_t>(c.value), c.u16) << c.value;
  }
  EXPECT_EQ(ClampToInteger<std::int64_t>(1e30), INT64_MAX);
  // Floor goes down where the clamp goes towards zero: -0.5 gives -1 here, while ClampToInteger
  // would give 0.
  EXPECT_EQ(FloorToInteger<std::int32_t>(-0.5), -1);
  // An exact half goes up, so 2.5 gives 3; rounding halves to even would give 2.
  EXPECT_EQ(RoundToInteger<std::uint32_t>(2.5), 3u);
  EXPECT_EQ(RoundToInteger<std::uint32_t>(2.49), 2u);
  EXPECT_EQ(AtLeastOne(0), 1u);
  EXPECT_EQ(AtLeastOne(33), 33u);
}

TEST(RingSpan, IsCheckedAndSplitAtTheRingsEnd) {
  struct Case {
    std::uint64_t start, count;
    bool inside;
    std::size_t head, tail;
  };
  // In a ring of 8, start 6 with count 4 gives a head of 8 - 6 = 2 elements and a tail of 2 from
  // the ring's beginning. An empty span at 0 is valid, but start 8 is outside. The huge values
  // would wrap if start and count were simply added: 0xFFFFFFFFFFFFFFFF + 1 is 0 and would look as
  // if it fitted.
  const Case cases[] = {
      {0, 8, true, 8, 0},   {6, 2, true, 2, 0},  {6, 4, true, 2, 2},  {7, 8, true, 1, 7},
      {0, 0, true, 0, 0},   {8, 1, false, 0, 0}, {0, 9, false, 0, 0}, {0xFFFFFFFFFFFFFFFF, 1, false, 0, 0},
      {3, 0xFFFFFFFFFFFFFFFF, false, 0, 0},
  };
  for (const Case& c : cases) {
    const auto span = SpanInRing(c.start, c.count, 8);
    ASSERT_EQ(span.has_value(), c.inside) << c.start << "+" << c.count;
    if (span) {
      EXPECT_EQ(span->head, c.head);
      EXPECT_EQ(span->tail, c.tail);
    }
  }
}

TEST(RingSpan, CopiesAcrossTheWrapAndRefusesWhatDoesNotFit) {
  const std::array<int, 8> ring{0, 1, 2, 3, 4, 5, 6, 7};
  std::vector<int> out(5, -1);
  // Positions 6 and 7 come first, then 0 and 1. The fifth element of the larger output keeps its
  // -1.
  ASSERT_TRUE(CopyFromRing<int>(ring, 6, 4, out));
  EXPECT_EQ(out, (std::vector<int>{6, 7, 0, 1, -1}));
  std::vector<int> small(3, -1);
  // Four elements do not fit into three, and the copy is refused as a whole: not even the part
  // that would fit is written.
  EXPECT_FALSE(CopyFromRing<int>(ring, 6, 4, small));
  EXPECT_EQ(small, (std::vector<int>{-1, -1, -1}));
  EXPECT_FALSE(CopyFromRing<int>(ring, 8, 1, out));

  std::array<int, 8> target{};
  const std::array<int, 3> in{10, 11, 12};
  // Writing wraps as reading does: 10 goes to slot 7, then 11 and 12 to slots 0 and 1.
  ASSERT_TRUE(CopyIntoRing<int>(in, 7, 3, target));
  EXPECT_EQ(target, (std::array<int, 8>{11, 12, 0, 0, 0, 0, 0, 10}));
  EXPECT_FALSE(CopyIntoRing<int>(in, 0, 4, target));  // more than the caller gave
}

TEST(ClockRule, DivisorsAndRatesOfEveryRounding) {
  struct Case {
    double base, rate;
    std::uint32_t rounded, truncated, rounded_counting;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // At 4.4 MHz the quotient is 33 / 4.4 = 7.5: rounded 8, truncated 7, and the counting form is 8
  // - 1 = 7. The lower limit of 2 is applied after that subtraction, so at 16.6 MHz the counting
  // form is 2 and not 1. A tiny rate saturates at the 32-bit maximum, from which the counting form
  // still takes one.
  const Case cases[] = {
      {kBoardClockHz, 1'000'000, 33, 33, 32},   {kBoardClockHz, 300'000, 110, 110, 109},
      {kBoardClockHz, 20'000, 1650, 1650, 1649}, {kBoardClockHz, 16'600'000, 2, 2, 2},
      {kBoardClockHz, 4'400'000, 8, 7, 7},       {kFastClockHz, 20'000, 2500, 2500, 2499},
      {kBoardClockHz, 1e-30, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE}, {kBoardClockHz, inf, 2, 2, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HalfUpDivisor(c.base, c.rate, 2), c.rounded) << c.rate;
    EXPECT_EQ(FloorDivisor(c.base, c.rate, 2), c.truncated) << c.rate;
    EXPECT_EQ(HalfUpCountingDivisor(c.base, c.rate, 2), c.rounded_counting) << c.rate;
  }
  // The output written back at 20 kHz: 33 MHz / (1649 + 1).
  EXPECT_EQ(CountedRate(kBoardClockHz, 1649), 20'000u);
  // Adding one to this divisor in 32 bits would wrap to 0 and divide by it; the true quotient is
  // below one and truncates to 0.
  EXPECT_EQ(CountedRate(kBoardClockHz, 0xFFFFFFFF), 0u);
  EXPECT_EQ(cv::TruncatedDivisorFromRate(kBoardClockHz, 20'000), 1649u);
  // A rate of 0 is treated as 1, which avoids the division by zero and gives the base less one.
  EXPECT_EQ(cv::TruncatedDivisorFromRate(kFastClockHz, 0), kFastClockHz - 1);
  // The rate is above the base, so the quotient truncates to 0, and taking one from it must not
  // wrap to the 32-bit maximum.
  EXPECT_EQ(cv::TruncatedDivisorFromRate(kBoardClockHz, kFastClockHz), 0u);
  EXPECT_DOUBLE_EQ(DividedRate(kBoardClockHz, 110), 300'000.0);
  // A divisor of 0 counts as 1 and leaves the base rate unchanged.
  EXPECT_DOUBLE_EQ(DividedRate(kBoardClockHz, 0), 33e6);
}

TEST(ClockRule, ScanRatesForWaitsAreWholeAndNeverZero) {
  struct Case {
    std::uint32_t divisor, channels, rate;
  };
  // The base is divided by divisor times channels and truncated: 33,000,000 / (7 x 3) gives
  // 1,571,428. Zeros count as 1, and the result is at least 1. In 32 bits the product of the two
  // largest values would wrap to 1 and yield the full base rate.
  const Case cases[] = {
      {33, 1, 1'000'000}, {33, 4, 250'000}, {110, 3, 100'000}, {7, 3, 1'571'428},
      {0, 0, kBoardClockHz}, {0xFFFFFFFF, 0xFFFFFFFF, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ScanRate(kBoardClockHz, c.divisor, c.channels), c.rate) << c.divisor << " x " << c.channels;
}

// The forms the prescaler, the unbuffered channel-list divisor and the DSP counters' fastest
// rate were computed in where they are used, against the clock rule's functions that replace them.
TEST(ClockRule, FoldedFormsGiveWhatTheInlineFormsGave) {
  // The quotient is rounded first and then reduced by one, except that 0 stays 0 so the
  // subtraction cannot wrap.
  const auto inline_prescale = [](double f) {
    const std::uint32_t prescaler = RoundToInteger<std::uint32_t>(double{kBoardClockHz} / f);
    return prescaler > 0 ? prescaler - 1 : 0u;
  };
  std::vector<double> differing;
  const auto compare = [&](double f) {
    // Only the first five differing clocks are kept, so a broken rule gives a readable failure and
    // not millions of values.
    if (HalfUpCountingPrescale(kBoardClockHz, f) != inline_prescale(f) && differing.size() < 5) differing.push_back(f);
  };
  // Every whole clock up to twice the base (every 97th above 1 MHz), and both sides of every
  // half step, where a quotient taken through 1 / f would round the other way.
  for (std::uint32_t f = 1; f <= 2 * kBoardClockHz; f += f < 1'000'000 ? 1 : 97) compare(f);
  for (std::uint32_t k = 1; k <= 200'000; ++k) {
    // At this clock the quotient is k + 0.5, as near as a double allows. For k = 3 it is about
    // 9.43 MHz and a quotient of 3.5, where the smallest change in the clock can decide between 3
    // and 4.
    const double half = kBoardClockHz / (k + 0.5);
    compare(std::nextafter(half, 0.0));
    compare(half);
    compare(std::nextafter(half, 1e18));
  }
  // These reach the edges of the conversion: a clock of 0 makes the quotient infinite, an infinite
  // clock makes it 0, and NaN stays NaN.
  for (const double f : {0.0, -1.0, 1e-300, 1e300, std::numeric_limits<double>::infinity(), std::nan("")}) compare(f);
  EXPECT_EQ(differing, std::vector<double>{});
  // 33,000,000 / 100,000 is 330, and the prescaler holds one less.
  EXPECT_EQ(HalfUpCountingPrescale(kBoardClockHz, 100'000.0), 329u);
  // The reason the prescaler keeps its own form.
  EXPECT_NE(HalfUpCountingPrescale(kBoardClockHz, 33e6 / 3.5), HalfUpCountingDivisor(kBoardClockHz, 33e6 / 3.5, 0));

  // The channel count is at least 1 where the unbuffered start divides by it.
  std::uint32_t shared_differing = 0;
  // The mismatches are summed and checked once, since the loops go through about 4.2 million
  // pairs.
  for (std::uint32_t channels = 1; channels <= 256; ++channels)
    for (std::uint32_t divisor = 2; divisor <= 0x4000; ++divisor)
      shared_differing += SharedDivisor(divisor, channels) != AtLeastOne(divisor / channels) ? 1 : 0;
  EXPECT_EQ(shared_differing, 0u);
  EXPECT_EQ(SharedDivisor(0xFFFFFFFF, 3), 0xFFFFFFFFu / 3);
  // Zero channels divide as one channel would.
  EXPECT_EQ(SharedDivisor(110, 0), 110u);

  EXPECT_EQ(FastestCountingRate(kBoardClockHz), kBoardClockHz / 2);
  // Half the base is the fastest rate that still leaves a counting divisor of 1; one hertz more
  // truncates to 0. The odd base checks that halving with a remainder keeps the same boundary.
  for (const std::uint32_t base : {kBoardClockHz, kFastClockHz, 4'125'001u}) {
    EXPECT_EQ(cv::TruncatedDivisorFromRate(base, FastestCountingRate(base)), 1u) << base;
    EXPECT_EQ(cv::TruncatedDivisorFromRate(base, FastestCountingRate(base) + 1), 0u) << base;
  }
}

TEST(ClockRule, BasesByModelAndEssiRange) {
  // The start base is the fast clock for both models, while the output clock base differs between
  // them, so the two functions cannot stand in for each other.
  EXPECT_EQ(OutputStartBase(340), kFastClockHz);
  EXPECT_EQ(OutputStartBase(341), kFastClockHz);
  EXPECT_EQ(OutputClockBase(341), kBoardClockHz);
  EXPECT_EQ(OutputClockBase(340), kFastClockHz);
  EXPECT_EQ(DigitalTransferBase(true), kFastClockHz);
  // The boundary is 33 MHz / 8 = 4,125,000: rates below it use that lower base, and the boundary
  // itself already takes the full board clock.
  EXPECT_EQ(EssiBitClockBase(4'124'999), 4'125'000u);
  EXPECT_EQ(EssiBitClockBase(4'125'000), kBoardClockHz);
  EXPECT_EQ(EssiBitDivider(4'125'000, 16'114), 254u);
  EXPECT_EQ(EssiBitDivider(kBoardClockHz, 4'125'000), 8u);
}

}  // namespace
}  // namespace cvlv
