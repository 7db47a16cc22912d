// Thermocouple conversions per second, for each type and both directions, over the type's
// standard range (so every coefficient set is exercised).
#include <benchmark/benchmark.h>

#include <oxadaq/OxaTemperature.h>

#include <array>
#include <vector>

namespace {

struct TypeRange {
  int type;
  const char* name;
  double low;  // °C
  double high;
};

constexpr std::array<TypeRange, 8> kTypes{{
    {OxaDaq::OxaThermocoupleTypeE, "E", -200, 1000},
    {OxaDaq::OxaThermocoupleTypeJ, "J", -210, 1200},
    {OxaDaq::OxaThermocoupleTypeK, "K", -200, 1372},
    {OxaDaq::OxaThermocoupleTypeR, "R", -50, 1768},
    {OxaDaq::OxaThermocoupleTypeS, "S", -50, 1768},
    {OxaDaq::OxaThermocoupleTypeT, "T", -200, 400},
    {OxaDaq::OxaThermocoupleTypeB, "B", 250, 1820},
    {OxaDaq::OxaThermocoupleTypeN, "N", -200, 1300},
}};

constexpr int kPoints = 1024;

std::vector<double> Temperatures(const TypeRange& range) {
  std::vector<double> values(kPoints);
  for (int i = 0; i < kPoints; ++i) {
    values[i] = range.low + (range.high - range.low) * i / (kPoints - 1);
  }
  return values;
}

std::vector<double> Emfs(const TypeRange& range) {
  std::vector<double> volts;
  for (double t : Temperatures(range)) {
    double v = 0.0;
    OxaDaqTempToVolts(range.type, t, &v);
    volts.push_back(v);
  }
  return volts;
}

void TempToVolts(benchmark::State& state) {
  const TypeRange& range = kTypes[static_cast<std::size_t>(state.range(0))];
  const std::vector<double> temperatures = Temperatures(range);
  for (auto _ : state) {
    for (double t : temperatures) {
      double volts;
      benchmark::DoNotOptimize(OxaDaqTempToVolts(range.type, t, &volts));
      benchmark::DoNotOptimize(volts);
    }
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
  state.SetLabel(range.name);
}

void VoltsToTemp(benchmark::State& state) {
  const TypeRange& range = kTypes[static_cast<std::size_t>(state.range(0))];
  const std::vector<double> volts = Emfs(range);
  for (auto _ : state) {
    for (double v : volts) {
      double celsius;
      benchmark::DoNotOptimize(OxaDaqVoltsToTemp(range.type, v, &celsius));
      benchmark::DoNotOptimize(celsius);
    }
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
  state.SetLabel(range.name);
}

// The compensated block form the plug-ins call for every buffer of thermocouple samples.
void CompensatedBlock(benchmark::State& state) {
  const TypeRange& range = kTypes[static_cast<std::size_t>(state.range(0))];
  const std::vector<double> volts = Emfs(range);
  std::vector<double> temperatures(volts.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(OxaDaqConvertMultipleVoltsToThermocoupleTemp(
        range.type, OxaDaq::OxaTemperatureScaleCelsius, 0.0, kPoints, volts.data(),
        temperatures.data()));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
  state.SetLabel(range.name);
}

BENCHMARK(TempToVolts)->DenseRange(0, 7);
BENCHMARK(VoltsToTemp)->DenseRange(0, 7);
BENCHMARK(CompensatedBlock)->DenseRange(0, 7);

}  // namespace

BENCHMARK_MAIN();
