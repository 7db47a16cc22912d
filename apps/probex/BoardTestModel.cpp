/*
 * Holds the board test's calculations, free of window and driver calls: which pages a board class
 * shows, output waveforms and their codes, acquisition settings, the scope trace, counter control
 * words and slider limits. For output, BuildWaveTables and OutputScaleFor prepare what
 * FillOutputBuffer combines into device words. For input, ComputeScopeTrace takes its start from
 * FindTrigger and converts volts to pixels. The functions keep no state between calls, and many
 * clamp their inputs so that zero or oversized values do not break a division, shift or cast.
 */
#include "BoardTestModel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "corvane/cv_clocks.h"
#include "vcl/Format.h"

namespace probex {
namespace {

constexpr std::uint32_t kDigitalIo = 0x20;

}  // namespace

// Tests a mask, so any of the bits 1, 2, 4, 8 or 0x80 is enough.
bool HasAnalogInput(std::uint32_t boardClass) { return (boardClass & 0x8F) != 0; }

// Apart from the analog input mask, classes are compared as whole values. Class 1 shows all six
// kinds of page named here, while class 0x20 shows only Information.
std::array<bool, kPages> VisiblePages(std::uint32_t boardClass) {
  std::array<bool, kPages> shown{};
  shown[static_cast<int>(Page::Information)] = true;
  shown[static_cast<int>(Page::AnalogIn)] = HasAnalogInput(boardClass);
  const bool digitalIo = boardClass == kDigitalIo;
  shown[static_cast<int>(Page::AnalogOut)] = !digitalIo;
  shown[static_cast<int>(Page::DigitalIn)] = !digitalIo;
  shown[static_cast<int>(Page::DigitalOut)] = !digitalIo;
  shown[static_cast<int>(Page::Counters)] = !digitalIo && (boardClass == 1 || boardClass == 2);
  return shown;
}

WaveTables BuildWaveTables() {
  WaveTables t{};
  constexpr double kTwoPi = 2.0 * std::numbers::pi;
  const double step = kTwoPi / kSamplesPerPeriod;
  // The phase restarts at every period, so each period is the same 512 samples.
  for (int i = 0; i < kWaveSamples; ++i) {
    const double a = step * (i % kSamplesPerPeriod);
    const double s = std::sin(a);
    t[0][static_cast<std::size_t>(i)] = s;
    t[1][static_cast<std::size_t>(i)] = s >= 0.0 ? 1.0 : -1.0;
    // The triangle rises from -1 at phase 0 to 1 at pi and falls back towards -1 at two pi; the
    // table after it is a ramp from -1 to just below 1.
    t[2][static_cast<std::size_t>(i)] = a <= std::numbers::pi ? a * 2.0 / std::numbers::pi - 1.0 : 3.0 - a * 2.0 / std::numbers::pi;
    t[3][static_cast<std::size_t>(i)] = a / std::numbers::pi - 1.0;
  }
  return t;
}

OutputScale OutputScaleFor(std::uint32_t bits) {
  // The upper limit keeps midScale within a signed 32-bit value, and the lower one avoids a shift
  // by -1.
  bits = std::clamp<std::uint32_t>(bits, 1, 31);
  OutputScale s;
  // For 12 bits midScale is 2048 and step is 2048 / 20 = 102, so amplitude 10 swings the code by
  // 1020 either side of 2048.
  s.midScale = static_cast<std::int32_t>(1u << (bits - 1));
  s.step = s.midScale / 20;
  return s;
}

// Writes one of two layouts. Boards with analog input take both channels in one word, channel 1
// shifted up by 12 bits, so a code must fit in 12 bits. Other boards take alternating words, with
// bit 16 marking channel 1, and the same buffer then covers half as many samples per channel.
OutputBuffer FillOutputBuffer(const WaveTables& tables, std::uint32_t boardClass, OutputScale scale,
                              OutputChannel channel0, OutputChannel channel1) {
  auto code = [&](const OutputChannel& c, int i) {
    const double amplitude = static_cast<double>(scale.step) * c.amplitude;
    const double v = tables[static_cast<std::size_t>(c.wave)][static_cast<std::size_t>(i)];
    return static_cast<std::uint32_t>(vcl::Round(amplitude * v) + scale.midScale);
  };
  OutputBuffer words{};
  if (HasAnalogInput(boardClass)) {
    for (int i = 0; i < kOutputWords; ++i)
      words[static_cast<std::size_t>(i)] = code(channel0, i) | (code(channel1, i) << 12);
  } else {
    for (int i = 0; i < kOutputWords / 2; ++i) {
      words[static_cast<std::size_t>(2 * i)] = code(channel0, i);
      words[static_cast<std::size_t>(2 * i + 1)] = code(channel1, i) + 0x10000;
    }
  }
  return words;
}

AnalogInputGeometry ComputeAnalogInputGeometry(std::uint32_t boardClass, std::uint32_t rate, std::uint32_t channels,
                                               std::uint32_t scopeWidth, std::uint32_t fifoSize) {
  AnalogInputGeometry g;
  rate = std::max<std::uint32_t>(rate, 1);
  channels = std::clamp<std::uint32_t>(channels, 1, kMaxChannels);
  const bool multiplexed = boardClass == 1 || boardClass == 4 || boardClass == 0x80;
  if (multiplexed) {
    g.clockBits = 0xC8;  // internal conversion clock, continuous channel list
    // One clock paces every conversion on these classes, so it runs at rate times channels: 1000
    // with 4 channels asks for 4000.
    g.divisor = cv::DivisorFromRate(cv::kFastBaseClockHz, static_cast<double>(rate) * channels);
  } else {
    g.clockBits = 0x58;  // continuous conversions, internal channel-list clock
    g.divisor = cv::DivisorFromRate(cv::kFastBaseClockHz, rate);
  }
  // The largest of three figures wins. Rate 8000 with 4 channels gives 8000 / 4 / 20 = 100, a
  // scope 300 wide raises it to 600, and a FIFO of 2048 raises it to 1024.
  const std::int64_t perFrame = vcl::Round(static_cast<double>(rate) / channels / 20.0);
  g.scansPerFrame = static_cast<std::uint32_t>(std::max<std::int64_t>(perFrame, 1));
  g.scansPerFrame = std::max(g.scansPerFrame, 2 * scopeWidth);
  g.scansPerFrame = std::max(g.scansPerFrame, fifoSize / 2);
  return g;
}

std::vector<std::uint32_t> ChannelList(std::uint32_t channels, std::uint32_t gainIndex) {
  std::vector<std::uint32_t> list(std::min<std::uint32_t>(channels, kMaxChannels));
  // The channel takes the low six bits and the gain index sits above them: channel 3 with gain
  // index 2 gives 131.
  for (std::uint32_t i = 0; i < list.size(); ++i) list[i] = i + gainIndex * 64;
  return list;
}

// Finds the first sample near the middle level that is lower than the one two places later,
// meaning a rising signal. Failing that, it looks near the minimum with a wider band. Result 0
// also stands for "not found", in which case the trace starts at the first sample.
std::size_t FindTrigger(std::span<const double> v, std::size_t last, double minimum, double middle) {
  auto search = [&](double centre, double band) -> std::size_t {
    for (std::size_t t = 0; t <= last && t + 2 < v.size(); ++t)
      if (v[t] > centre - band && v[t] < centre + band && v[t] < v[t + 2]) return t;
    return 0;
  };
  const std::size_t t = search(middle, 0.1);
  return t != 0 ? t : search(minimum, 0.2);
}

ScopeTrace ComputeScopeTrace(std::span<const double> volts, int width, int height, std::uint32_t configuration) {
  ScopeTrace trace;
  trace.width = width;
  trace.height = height;
  const std::size_t m = std::min<std::size_t>(volts.size(), kMaxTraceSamples);
  // A trace needs width + 1 samples, because both edges are drawn. With fewer, the result has no
  // points, and the subtraction for the last trigger position below cannot wrap.
  if (width <= 0 || height <= 0 || m <= static_cast<std::size_t>(width)) return trace;
  const std::span<const double> v = volts.first(m);
  const std::size_t n = m - 1;
  // Both extremes start at zero, so a signal between 2 and 4 V gives minimum 0, maximum 4 and
  // middle 2.
  double maximum = 0.0, minimum = 0.0;
  for (double s : v) {
    if (s > maximum) maximum = s;
    else if (s < minimum) minimum = s;
  }
  trace.minimum = minimum;
  trace.maximum = maximum;
  const double middle = minimum + (maximum - minimum) / 2.0;
  trace.trigger = FindTrigger(v, n - static_cast<std::size_t>(width), minimum, middle);
  // The height spans 20 V or 10 V around the centre line. At height 200 with the ten volt bit set,
  // 5 V is 50 pixels up, at y = 50. Points are not clipped, so larger voltages fall outside the
  // picture.
  const double scale = (configuration & kTenVoltRange) != 0 ? height / 20.0 : height / 10.0;
  trace.points.reserve(static_cast<std::size_t>(width) + 1);
  for (int x = 0; x <= width; ++x) {
    const double s = v[trace.trigger + static_cast<std::size_t>(x)];
    trace.points.push_back({x, height / 2 - static_cast<int>(vcl::Round(s * scale))});
  }
  return trace;
}

// Nine inner lines make ten divisions and the borders are left out: width 300 gives x from 30 to
// 270.
GridLines ScopeGrid(int width, int height) {
  GridLines g;
  for (int i = 1; i <= 9; ++i) {
    g.x[static_cast<std::size_t>(i - 1)] = static_cast<int>(vcl::Round(width * i / 10.0));
    g.y[static_cast<std::size_t>(i - 1)] = static_cast<int>(vcl::Round(height * i / 10.0));
  }
  return g;
}

// Each counter has its own two bits: internal sets the lower one, external sets both. A counter
// outside 0 to 2 makes at() throw, and a negative one does too after the cast.
std::uint32_t ClockBits(int counter, bool external) {
  constexpr std::array<std::uint32_t, 3> internal{0x1, 0x4, 0x10}, outside{0x3, 0xC, 0x30};
  return (external ? outside : internal).at(static_cast<std::size_t>(counter));
}

std::uint32_t GateBits(int counter, bool external) {
  constexpr std::array<std::uint32_t, 3> internal{0x200, 0x400, 0x800}, outside{0x40, 0x80, 0x100};
  return (external ? outside : internal).at(static_cast<std::size_t>(counter));
}

// Mode must stay below 0x40 to keep clear of the counter bits. Counter 1, value 0x1234 and mode
// 0x36 give 0x123476.
std::uint32_t CounterWriteWord(int counter, std::uint32_t value, std::uint32_t mode) {
  return (value << 8) | (static_cast<std::uint32_t>(counter) << 6) | mode;
}

// The counter number goes in twice, at bit 9 and at bit 6: counter 2 gives 0x14B0.
std::uint32_t CounterLatchWord(int counter) {
  const auto c = static_cast<std::uint32_t>(counter);
  return (c << 9) | 0x1000 | (c << 6) | 0x30;
}

std::uint32_t CounterValueFromLatch(std::uint32_t v) {
  if (v > 0xFFFF) v -= 0xFFFF;
  return (0xFFFFu - v) >> 1;
}

// The clamp rules out division by zero and keeps the result between 65535 at position 1 and 2 at
// position 32767.
std::uint32_t CounterDivisor(int position) { return 0xFFFFu / static_cast<std::uint32_t>(std::clamp(position, 1, 32767)); }

// The bar counts in thousands per channel: 500000 over 4 channels gives a maximum of 125 and a
// tick of 2. Both stay at least 1 for slow boards.
BarLimits RateBarLimits(std::uint32_t maximumRate, std::uint32_t channels) {
  BarLimits b;
  b.maximum = std::max(1, static_cast<int>(maximumRate / (std::max<std::uint32_t>(channels, 1) * 1000)));
  b.tick = std::max(1, b.maximum / 50);
  return b;
}

BarLimits OutputRateBarLimits(std::uint32_t maximumRate) {
  BarLimits b;
  // Limited to the largest int before the cast, which would otherwise turn a huge rate negative.
  b.maximum = std::max(1, static_cast<int>(std::min<std::uint32_t>(maximumRate, 0x7FFFFFFF)));
  b.tick = std::max(1, b.maximum / 50);
  return b;
}

std::array<std::string, 2> RangeItems(bool bipolar) {
  if (bipolar) return {"\u00B1  5  V", "\u00B1 10 V"};
  return {"0-5 V", "0-10 V"};
}

std::array<std::string, 4> GainItems(float secondGain) {
  // The second gain alone tells the decade series from the binary one. The exact comparison works
  // because 10 has an exact float representation.
  if (secondGain == 10.0f) return {"x 1", "x 10", "x 100", "x 1000"};
  return {"x 1", "x 2", "x 4", "x 8"};
}

}  // namespace probex
