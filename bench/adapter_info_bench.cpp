// The board description and the two conversions, in calls per second: through the exports
// (each call describes the board again: acquire, PCI configuration, EEPROM read, release) and
// over a description already at hand (the conversion alone).
#include <benchmark/benchmark.h>

#include <vector>

#include "corvane/cv_lib.h"
#include "corvane/emulator_control.h"
#include "cv_description.h"

namespace {

const bool g_boards = (cv::emu::configure_boards("0x111,0x14E"), true);
constexpr std::uint32_t kBipolarTenVolt = 0x2 | 0x4;

void BM_GetAdapterInfo(benchmark::State& state) {
  CvAdapterInfo info{};
  for (auto _ : state) {
    int rc = __CvGetAdapterInfo(0, &info);
    benchmark::DoNotOptimize(rc);
    if (!g_boards || rc < 0) state.SkipWithError("cannot describe board 0");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetAdapterInfo);

// Arguments: the number of values per call.
void BM_AInRawToVolts(benchmark::State& state) {
  const std::vector<std::uint16_t> raw(static_cast<std::size_t>(state.range(0)), 0x8123);
  std::vector<double> volts(raw.size());
  for (auto _ : state) {
    int rc = CvAInRawToVolts(0, kBipolarTenVolt, raw.data(), volts.data(), static_cast<std::uint32_t>(raw.size()));
    benchmark::DoNotOptimize(rc);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AInRawToVolts)->Arg(1)->Arg(1024);

void BM_AOutVoltsToRaw(benchmark::State& state) {
  const std::vector<double> volts(static_cast<std::size_t>(state.range(0)), 3.25);
  std::vector<std::uint32_t> codes(volts.size());
  for (auto _ : state) {
    int rc = CvAOutVoltsToRaw(1, 0, volts.data(), codes.data(), static_cast<std::uint32_t>(volts.size()));
    benchmark::DoNotOptimize(rc);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AOutVoltsToRaw)->Arg(1)->Arg(1024);

// The conversions' own work: no request, no allocation, no lock.
void BM_RawToVoltsOverADescription(benchmark::State& state) {
  CvAdapterInfo info{};
  if (__CvGetAdapterInfo(0, &info) < 0) state.SkipWithError("cannot describe board 0");
  const std::vector<std::uint16_t> raw(1024, 0x8123);
  std::vector<double> volts(raw.size());
  for (auto _ : state) {
    int rc = cv::ain_raw_to_volts(info, kBipolarTenVolt, raw.data(), volts.data(), 1024);
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(volts.data());
  }
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_RawToVoltsOverADescription);

void BM_VoltsToRawOverADescription(benchmark::State& state) {
  CvAdapterInfo info{};
  if (__CvGetAdapterInfo(1, &info) < 0) state.SkipWithError("cannot describe board 1");
  const std::vector<double> volts(1024, 3.25);
  std::vector<std::uint32_t> codes(volts.size());
  for (auto _ : state) {
    int rc = cv::aout_volts_to_raw(info, volts.data(), codes.data(), 1024);
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(codes.data());
  }
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_VoltsToRawOverADescription);

}  // namespace

BENCHMARK_MAIN();
