// What the board test's window computes, without the window: the waveform tables and the
// packing of the analog-output buffer, the analog-input transfer's geometry, the scope trace,
// the counters' words, which pages a board class shows, the limits of the rate bars and the
// items of the choice groups.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace probex {

inline constexpr char kTitle[] = "Corvane simple test";
inline constexpr char kApplicationTitle[] = "Simple test";

enum class Page { Information, AnalogIn, AnalogOut, DigitalIn, DigitalOut, Counters };
inline constexpr int kPages = 6;
inline constexpr std::array<const char*, kPages> kPageNames{"Information", "Analog In",   "Analog Out",
                                                            "Digital In",  "Digital Out", "Counters"};
// Which pages a board of this class shows, in page order.
[[nodiscard]] std::array<bool, kPages> VisiblePages(std::uint32_t boardClass);
// Any of the bits 0x8F: a board with analog input, whose two 12-bit outputs share one word.
[[nodiscard]] bool HasAnalogInput(std::uint32_t boardClass);

// --- Waveforms and the analog-output buffer ------------------------------------------------------
inline constexpr int kWaveSamples = 2048;
inline constexpr int kSamplesPerPeriod = 512;
enum class Wave { Sine, Square, Triangle, Sawtooth };
inline constexpr std::array<const char*, 4> kWaveNames{"Sine", "Square", "Triangle", "Sawtooth"};
using WaveTable = std::array<double, kWaveSamples>;
using WaveTables = std::array<WaveTable, 4>;
[[nodiscard]] WaveTables BuildWaveTables();

// Mid-scale 2^(bits - 1) and the amplitude step mid-scale div 20 (the amplitude bars' maximum is
// 20 steps).
struct OutputScale {
  std::int32_t midScale = 2048;
  std::int32_t step = 102;
};
[[nodiscard]] OutputScale OutputScaleFor(std::uint32_t bits);

inline constexpr int kOutputWords = 2048;
using OutputBuffer = std::array<std::uint32_t, kOutputWords>;
struct OutputChannel {
  int amplitude = 10;  // amplitude bar position, 1 to 20
  Wave wave = Wave::Sine;
};
// Boards with analog input: word i = code0 | code1 << 12; others 1024 pairs: code0, code1 + 0x10000.
[[nodiscard]] OutputBuffer FillOutputBuffer(const WaveTables& tables, std::uint32_t boardClass, OutputScale scale,
                                            OutputChannel channel0, OutputChannel channel1);

// --- Analog input -------------------------------------------------------------------------------
inline constexpr std::uint32_t kAnalogInEventMask = 0x14120;
inline constexpr std::uint32_t kAnalogInFrames = 8;
inline constexpr std::uint32_t kBaseClockBits = 0x600;  // 33 MHz base clock
inline constexpr std::uint32_t kTenVoltRange = 0x4;
inline constexpr int kMaxChannels = 64;

struct AnalogInputGeometry {
  std::uint32_t clockBits = 0;  // 0xC8 multiplexed classes, else 0x58
  std::uint32_t divisor = 0;    // for both clocks
  std::uint32_t scansPerFrame = 0;
  std::uint32_t frames = kAnalogInFrames;
};
// Multiplexed classes (1, 4, 0x80): divisor round(33 MHz / (rate x channels)) - 1, else
// round(33 MHz / rate) - 1; scans per frame round(rate / channels / 20), at least twice the
// scope's width and half the FIFO. Needs rate and channels above 0.
[[nodiscard]] AnalogInputGeometry ComputeAnalogInputGeometry(std::uint32_t boardClass, std::uint32_t rate,
                                                             std::uint32_t channels, std::uint32_t scopeWidth,
                                                             std::uint32_t fifoSize);
// Entry i = i + gain index x 64.
[[nodiscard]] std::vector<std::uint32_t> ChannelList(std::uint32_t channels, std::uint32_t gainIndex);

// --- The scope -------------------------------------------------------------------------------
inline constexpr std::uint32_t kMaxTraceSamples = 1024;  // n + 1 with n at most 1023
struct TracePoint {
  int x = 0;
  int y = 0;
  bool operator==(const TracePoint&) const = default;
};
struct ScopeTrace {
  int width = 0;
  int height = 0;
  std::size_t trigger = 0;
  double minimum = 0.0, maximum = 0.0;
  std::vector<TracePoint> points;  // x = 0 to width
};
// The trace of the samples of one run (volts of the active channel, in scan order); empty points
// when there are not more samples than the width. Only the run's own samples are read.
[[nodiscard]] ScopeTrace ComputeScopeTrace(std::span<const double> volts, int width, int height,
                                           std::uint32_t configuration);
// The trigger index of the trace rule (0 when none).
[[nodiscard]] std::size_t FindTrigger(std::span<const double> volts, std::size_t last, double minimum, double middle);

struct GridLines {
  std::array<int, 9> x{};  // vertical lines, i = 1 to 9
  std::array<int, 9> y{};  // horizontal lines; y[4] is the white one
};
[[nodiscard]] GridLines ScopeGrid(int width, int height);

// --- Counters -----------------------------------------------------------------------------------
inline constexpr int kCounters = 3;
inline constexpr std::uint32_t kSquareWave = 0x36, kImpulse = 0x34;
[[nodiscard]] std::uint32_t ClockBits(int counter, bool external);
[[nodiscard]] std::uint32_t GateBits(int counter, bool external);
[[nodiscard]] std::uint32_t CounterWriteWord(int counter, std::uint32_t value, std::uint32_t mode);
[[nodiscard]] std::uint32_t CounterLatchWord(int counter);
[[nodiscard]] std::uint32_t CounterValueFromLatch(std::uint32_t latched);
// 0xFFFF div the frequency bar's position (1 to 32767).
[[nodiscard]] std::uint32_t CounterDivisor(int position);

// --- Bars and choice groups ------------------------------------------------------------------
struct BarLimits {
  int minimum = 1;
  int maximum = 1;
  int tick = 1;
};
// The sample-rate bar in kS/s: maximum rate div (channels x 1000), never below its minimum 1.
[[nodiscard]] BarLimits RateBarLimits(std::uint32_t maximumRate, std::uint32_t channels);
// The output-rate bar in S/s: the board's maximum, never below 1.
[[nodiscard]] BarLimits OutputRateBarLimits(std::uint32_t maximumRate);

inline constexpr std::array<std::uint32_t, 2> kModeBits{0, 0x1};
inline constexpr std::array<std::uint32_t, 2> kTypeBits{0, 0x2};
inline constexpr std::array<std::uint32_t, 2> kRangeBits{0, 0x4};
[[nodiscard]] std::array<std::string, 2> RangeItems(bool bipolar);
// "x 1", "x 2", "x 4", "x 8", or decades when the board's second gain is 10.
[[nodiscard]] std::array<std::string, 4> GainItems(float secondGain);

}  // namespace probex
