// How much CPU the emulated driver spends producing analog-input samples into a driver buffer.
// The fastest model converts 2.2 million 16-bit samples per second; the "cores" counter says
// what share of one core it takes to produce that many (well below 1 is room to spare), from
// the samples actually produced and handed out.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "corvane/cv_lib.h"
#include "corvane/emulator_control.h"

namespace {

using namespace std::chrono_literals;

constexpr double kFastestRate = 2.2e6;  // samples per second

// 16 channels on the 33-MHz conversion clock divided by 15: 2.2 million samples per second.
void BM_AnalogInputGeneration(benchmark::State& state) {
  cv::emu::configure_boards("0x121");
  cv::emu::use_manual_clock(true);
  const int h = CvAcquireSubsystem(0, AnalogIn, 1);
  std::uint32_t list[16];
  for (std::uint32_t i = 0; i < 16; ++i) list[i] = i;
  void* ring = nullptr;
  // A tolerant ring: nobody reads it here, and the production must not stop.
  const bool ok = h > 0 &&
                  _CvRegisterBuffer(h, &ring, AnalogIn, 8, 4096, 16, cv::bufmode::kContinuous | cv::bufmode::kTolerant) == 0 &&
                  _CvAInAsyncInit(h, 0x6 | 0xC0 | 0x08 | 0x600, 0, 0, 14, 0, 0, 16, list) == 0 && _CvAInAsyncStart(h) == 0;
  if (!ok) state.SkipWithError("cannot start the transfer");
  const auto step = std::chrono::milliseconds(state.range(0));
  // Only the production is timed; the scans it made are then handed out and counted, as a
  // reader would take them, so the rate is what the driver produced, not what time promised.
  std::chrono::steady_clock::duration spent{};
  std::uint64_t produced = 0;
  for (auto _ : state) {
    const auto began = std::chrono::steady_clock::now();
    cv::emu::advance_clock(step);
    spent += std::chrono::steady_clock::now() - began;
    for (std::uint32_t index = 0, valid = 1; valid != 0;) {
      if (_CvAInGetScans(h, 1u << 20, 0, &index, &valid) < 0) valid = 0;
      produced += valid;
    }
    benchmark::DoNotOptimize(ring);
  }
  const double seconds = std::chrono::duration<double>(spent).count();
  const double samples = static_cast<double>(produced) * 16;
  state.SetItemsProcessed(static_cast<std::int64_t>(samples));
  state.counters["produced_samples"] = samples;
  state.counters["samples_per_s"] = seconds > 0 ? samples / seconds : 0.0;
  // The share of one core that producing the fastest model's rate takes.
  state.counters["cores"] = seconds * kFastestRate / std::max(samples, 1.0);
  (void)_CvAInAsyncStop(h);
  (void)CvAcquireSubsystem(h, AnalogIn, 0);
  cv::emu::use_manual_clock(false);
}
BENCHMARK(BM_AnalogInputGeneration)->Arg(1)->Arg(10)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
