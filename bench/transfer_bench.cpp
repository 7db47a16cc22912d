// How much CPU the emulated driver spends producing analog-input samples into a driver buffer.
// The fastest model converts 2.2 million 16-bit samples per second; the "cores" counter says
// what share of one core it takes to keep up (well below 1 is room to spare).
#include <benchmark/benchmark.h>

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
  const auto began = std::chrono::steady_clock::now();
  for (auto _ : state) {
    cv::emu::advance_clock(step);
    benchmark::DoNotOptimize(ring);
  }
  const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const double simulated = static_cast<double>(state.iterations()) * std::chrono::duration<double>(step).count();
  const double samples = simulated * kFastestRate;
  state.SetItemsProcessed(static_cast<std::int64_t>(samples));
  state.counters["samples_per_s"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
  state.counters["cores"] = simulated > 0 ? spent / simulated : 0.0;
  (void)_CvAInAsyncStop(h);
  (void)CvAcquireSubsystem(h, AnalogIn, 0);
  cv::emu::use_manual_clock(false);
}
BENCHMARK(BM_AnalogInputGeneration)->Arg(1)->Arg(10)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
