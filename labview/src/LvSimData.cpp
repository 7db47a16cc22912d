/*
 * Fills an interleaved sample buffer one channel after another: a channel first uses up its start
 * delay, then computes one period sample by sample, and later periods replay that stored period.
 * Phase, remaining delay and remaining cycles are written back through the caller's arrays, so the
 * next call goes on where this one stopped.
 */
#include "LvSimData.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "LvNumeric.h"
#include "LvWaveformSet.h"

namespace cvlv {

namespace {

constexpr double kPi = kSwfTwoPi / 2;

double UniformNoise() {
  thread_local std::minstd_rand engine{std::random_device{}()};
  return std::uniform_real_distribution<double>(-1.0, 1.0)(engine);
}

// Takes off at most one turn, so the argument must stay below two turns; a phase under one turn
// plus less than a period meets that. Types without a case give a flat 0.
double Shape(std::uint16_t type, double argument) {
  const double x = argument >= kSwfTwoPi ? argument - kSwfTwoPi : argument;
  switch (type) {
    case 0: return std::sin(x);
    case 1: return x < kPi ? -1.0 : 1.0;
    case 3: return 1.0 - 2.0 * x / kSwfTwoPi;
    case 4: return 2.0 * x / kSwfTwoPi - 1.0;
    case 5: return x < kPi ? 1.0 - 2.0 * x / kPi : 2.0 * x / kPi - 3.0;
    case 6: return UniformNoise();
    default: return 0.0;
  }
}

// The phase moved on by j of a period of p samples, reduced to one turn in steps of 1e-8 rad.
double Advance(double phase, std::int64_t j, std::int64_t p) {
  const double moved = phase + kSwfTwoPi * static_cast<double>(j) / static_cast<double>(p);
  // 628318530 steps make one turn. The remainder keeps the sign of its left side, so a negative
  // phase needs one turn added below.
  const std::int64_t steps = FloorToInteger<std::int64_t>(moved * 1e8) % 628318530;
  return static_cast<double>(steps < 0 ? steps + 628318530 : steps) * 1e-8;
}

double Output(double e, double amplitude, double offset) {
  const double v = e * amplitude + offset;
  // std::clamp would let NaN through, so it is tested first.
  return std::isnan(v) ? 0.0 : std::clamp(v, -10.0, 10.0);
}

}  // namespace

void SimulateWaveforms(std::int32_t samples, std::int32_t channels, double rate, double* out, const SimChannels& c) {
  if (samples < 1 || channels < 1 || out == nullptr) return;
  const auto n = static_cast<std::int64_t>(samples);
  const auto stride = static_cast<std::int64_t>(channels);
  std::vector<double> period;
  for (std::int64_t k = 0; k < stride; ++k) {
    double& cycles = c.cycles[k];
    if (cycles == 0) continue;
    std::int64_t u = 0;
    if (c.delays[k] > 0 && rate > 0) {
      const double duration = static_cast<double>(n) / rate;
      // With 1000 samples at rate 1000 and a delay of 2.5, two calls each take off 1 and write
      // nothing; the third starts at u = 500.
      if (duration < c.delays[k]) {
        c.delays[k] -= duration;
        continue;
      }
      u = FloorToInteger<std::int64_t>(static_cast<double>(n) * c.delays[k] / duration);
      c.delays[k] = 0;
    }
    if (c.frequencies[k] == 0) continue;
    // A period is a whole number of samples: rate 1000 and frequency 300 give 3.
    const std::int64_t p = FloorToInteger<std::int64_t>(rate / c.frequencies[k]);
    if (p < 2) continue;
    const std::uint16_t type = c.types[k];
    const double amplitude = c.amplitudes[k], offset = c.offsets[k];
    double& phase = c.phases[k];

    // The first period, and where in it a cycle ends.
    period.assign(static_cast<std::size_t>(std::min(p, n)), 0.0);
    std::int64_t mark = p - 1;
    double previous = 0.0;
    bool ended = false;
    for (std::int64_t j = 0; j < p; ++j) {
      if (u + j >= n) {
        phase = Advance(phase, j, p);
        ended = true;
        break;
      }
      const double e = Shape(type, phase + kSwfTwoPi * static_cast<double>(j) / static_cast<double>(p));
      period[static_cast<std::size_t>(j)] = Output(e, amplitude, offset);
      out[(u + j) * stride + k] = period[static_cast<std::size_t>(j)];
      if (cycles > 0 && j > 0 && previous < 0 && e >= 0) {
        cycles -= 1;
        mark = j;
      }
      previous = e;
    }
    if (ended) continue;
    if (cycles > 0) {
      cycles -= 1;
      mark = p - 1;
    }
    // The following periods repeat the first (noise drawn afresh).
    const std::int64_t more = n / p;
    // Going up to n / p inclusive reaches the cut-off last period: n = 10, p = 4, u = 0 ends at q
    // = 2, j = 2, and the phase moves on half a turn. Negative cycles pass the test and are never
    // counted down.
    for (std::int64_t q = 1; q <= more && cycles != 0 && !ended; ++q) {
      for (std::int64_t j = 0; j < p; ++j) {
        const std::int64_t s = u + q * p + j;
        if (s >= n) {
          phase = Advance(phase, j, p);
          ended = true;
          break;
        }
        out[s * stride + k] =
            type == 6 ? Output(UniformNoise(), amplitude, offset) : period[static_cast<std::size_t>(j)];
        if (j == mark && cycles > 0) {
          cycles -= 1;
          if (cycles == 0) break;
        }
      }
    }
  }
}

}  // namespace cvlv
