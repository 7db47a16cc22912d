// The codes a buffered analog input looks up against the same samples synthesised one by one:
// every waveform, runs that start anywhere in a scan and far into a transfer, and a signal
// changed while the transfer runs.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "hw/sample_table.h"

namespace cv::lvrt {
namespace {

struct Stream {
  SignalBank signals{0};
  std::vector<std::uint32_t> list{0, 1 | (1u << kEntryGainShift), 2, 3, 4, 5, 0 | (2u << kEntryGainShift)};
  std::vector<AiRange> ranges{{-10, 10}, {-5, 5}, {0, 10}, {-10, 10}, {-10, 10}, {-2.5, 2.5}, {-2.5, 2.5}};
  AiCoding coding{0x8000, 0xFFF0};
  SampleTable table;

  Stream() {
    signals.set(0, {emu::Waveform::Sine, 3.0, 0.5, 100, 0.25});
    signals.set(1, {emu::Waveform::Square, 2.0, 0.0, 7, 0.1});
    signals.set(2, {emu::Waveform::Triangle, 4.0, 5.0, 13, 0});
    signals.set(3, {emu::Waveform::Dc, 0.0, -1.25, 0, 0});
    signals.set(4, {emu::Waveform::Noise, 4.0, 0.5, 100, 0});
    signals.set(5, {emu::Waveform::Sine, 2.0, 0.0, 33.3, 0});  // no whole period
  }

  // Element `element` synthesised on its own.
  std::uint16_t synthesised(std::uint64_t element) const {
    const std::size_t entry = element % list.size();
    const int channel = static_cast<int>(list[entry] & kEntryChannelMask);
    return coding.encode(signals.volts(channel, element / list.size()), ranges[entry]);
  }

  // Checks elements [first, first + n) against per-sample synthesis.
  void check(std::uint64_t first, std::uint64_t n) {
    std::vector<std::uint16_t> out(n);
    table.produce(signals, list, ranges, coding, out.data(), first, n);
    for (std::uint64_t i = 0; i < n; ++i) ASSERT_EQ(out[i], synthesised(first + i)) << "element " << first + i;
  }
};

TEST(SampleTable, LookedUpCodesEqualSynthesisedOnesWhereverARunStarts) {
  Stream s;
  std::uint64_t at = 0;
  for (const std::uint64_t n : {1, 5, 7, 700, 1003, 9100}) {
    s.check(at, n);
    at += n;
  }
  s.check(3, 2);  // a run may also go back: each is a pure function of its elements
  s.check(7'000'000'000'003ull, 4001);
}

// With every entry periodic the runs are copied out of one interleaved stream of 9,100 scans
// (the periods' least common multiple): runs across its end, longer than it, and far into it.
TEST(SampleTable, EveryEntryPeriodicRunsFromOneInterleavedStream) {
  Stream s;
  s.signals.set(4, {emu::Waveform::Dc, 0.0, 2.0, 0, 0});
  s.signals.set(5, {emu::Waveform::Square, 1.0, 0.0, 20, 0.3});
  constexpr std::uint64_t kStream = 9100 * 7;
  std::uint64_t at = 0;
  for (const std::uint64_t n : {1, 5, 7, 700, 1003, 9100}) {
    s.check(at, n);
    at += n;
  }
  s.check(kStream - 3, 10);
  s.check(3 * kStream - 5, kStream + 11);
  s.check(7'000'000'000'003ull, 4001);
  s.signals.set(5, {emu::Waveform::Sine, 1.0, 0.0, 50, 0});  // a new stream, of 45,500 scans
  s.check(kStream + 1, 45'500 * 7);
}

// A ring slot lies anywhere in the driver buffer: whatever the alignment of its first element and
// the length of the run, the stream's codes land in exactly the run's elements.
TEST(SampleTable, ARunAtAnyAlignmentWritesExactlyItsElements) {
  Stream s;
  s.signals.set(4, {emu::Waveform::Dc, 0.0, 2.0, 0, 0});
  s.signals.set(5, {emu::Waveform::Square, 1.0, 0.0, 20, 0.3});
  constexpr std::uint16_t kUntouched = 0xA5A5;
  for (const std::uint64_t first : {0ull, 3ull, 9100ull * 7 - 2}) {
    for (std::size_t offset = 0; offset < 4; ++offset) {
      for (const std::uint64_t n : {0ull, 1ull, 2ull, 3ull, 4ull, 5ull, 8ull, 9ull, 31ull}) {
        std::vector<std::uint16_t> ring(offset + n + 4, kUntouched);
        s.table.produce(s.signals, s.list, s.ranges, s.coding, ring.data() + offset, first, n);
        for (std::size_t i = 0; i < ring.size(); ++i) {
          const bool inside = i >= offset && i < offset + n;
          ASSERT_EQ(ring[i], inside ? s.synthesised(first + (i - offset)) : kUntouched)
              << "first " << first << ", offset " << offset << ", n " << n << ", element " << i;
        }
      }
    }
  }
}

// Periods whose common multiple is too long for one stream go entry by entry.
TEST(SampleTable, PeriodsTooLongTogetherGoEntryByEntry) {
  Stream s;
  s.list = {0, 1};
  s.ranges = {{-10, 10}, {-10, 10}};
  s.signals.set(0, {emu::Waveform::Sine, 3.0, 0.0, 65521, 0});
  s.signals.set(1, {emu::Waveform::Triangle, 2.0, 0.0, 65519, 0});
  s.check(0, 5000);
  s.check(2 * 65521 * 65519ull - 7, 20);
}

TEST(SampleTable, ASignalChangedDuringTheTransferShowsInTheNextRun) {
  Stream s;
  s.check(0, 1400);
  s.signals.set(0, {emu::Waveform::Triangle, 1.0, 0.0, 40, 0});
  s.signals.set(3, {emu::Waveform::Sine, 1.0, 0.0, 400, 0});
  s.check(1400, 2800);
}

TEST(SampleTable, AWholePeriodRepeatsExactly) {
  SignalBank signals(1);
  signals.set(0, {emu::Waveform::Sine, 9.0, 0.0, 300, 0.7});
  EXPECT_EQ(signals.whole_period(0), 300u);
  for (const std::uint64_t i : {0ull, 17ull, 299ull, 123456789ull}) EXPECT_EQ(signals.volts(0, i), signals.volts(0, i + 300 * 1000003ull)) << i;
  signals.set(0, {emu::Waveform::Sine, 9.0, 0.0, 300.5, 0});
  EXPECT_EQ(signals.whole_period(0), 0u);
  signals.set(0, {emu::Waveform::Dc, 0.0, 1.0, 0, 0});
  EXPECT_EQ(signals.whole_period(0), 1u);
}

}  // namespace
}  // namespace cv::lvrt
