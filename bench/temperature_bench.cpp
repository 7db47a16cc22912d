// Thermocouple conversions per second, for each type and both directions, over the type's
// standard range (so every coefficient set is exercised); and the compensated conversion as the
// plug-ins make it (PluginColumns: goal 100 M/s per core for every type, five runs of each, a
// line per type at the end checks the median) beside the flat interface's block and per-sample
// calls. PluginColumns takes the range in order, where each coefficient set comes in one run;
// PluginColumnsShuffled the same samples in an order fixed by a seeded shuffle, as noise or a
// signal that sweeps across ranges gives them, so that no guess of the range's branch is right
// for long (same goal).
#include <benchmark/benchmark.h>

#include "goal.h"

#include <oxadaq/OxaTemperature.h>
#include <oxaplugin/OxaThermocoupleBlock.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <utility>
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

// The compensated block form, one call for a buffer of one channel's samples.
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

constexpr int kChannels = 4;

// Interleaved scans of four thermocouple channels, each with its own cold junction.
void FillScans(const std::vector<double>& emfs, std::vector<double>& scans) {
  for (std::size_t i = 0; i < scans.size(); ++i) scans[i] = emfs[i / kChannels];
}

// The type's EMFs in a shuffled order, the same on every run.
std::vector<double> ShuffledEmfs(const TypeRange& range) {
  std::vector<double> emfs = Emfs(range);
  std::mt19937 order(12345u);
  std::shuffle(emfs.begin(), emfs.end(), order);
  return emfs;
}

// The form the plug-ins call: each thermocouple channel of a read's interleaved scans converted
// in place, a block at a time.
void ConvertColumns(benchmark::State& state, const std::vector<double>& emfs) {
  const TypeRange& range = kTypes[static_cast<std::size_t>(state.range(0))];
  std::vector<double> scans(emfs.size() * kChannels);
  for (auto _ : state) {
    state.PauseTiming();
    FillScans(emfs, scans);
    state.ResumeTiming();
    for (int channel = 0; channel < kChannels; ++channel)
      benchmark::DoNotOptimize(OxaPlugin::ConvertThermocoupleColumn(range.type, OxaDaq::OxaTemperatureScaleCelsius,
                                                                    20.0 + channel, scans.data(),
                                                                    static_cast<std::size_t>(channel), emfs.size(), kChannels));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(scans.size()));
  state.SetLabel(range.name);
}

void PluginColumns(benchmark::State& state) {
  ConvertColumns(state, Emfs(kTypes[static_cast<std::size_t>(state.range(0))]));
}
void PluginColumnsShuffled(benchmark::State& state) {
  ConvertColumns(state, ShuffledEmfs(kTypes[static_cast<std::size_t>(state.range(0))]));
}

// The per-sample call of the flat interface, the same samples one call each.
void CompensatedPerSample(benchmark::State& state) {
  const TypeRange& range = kTypes[static_cast<std::size_t>(state.range(0))];
  const std::vector<double> emfs = Emfs(range);
  std::vector<double> scans(emfs.size() * kChannels);
  for (auto _ : state) {
    state.PauseTiming();
    FillScans(emfs, scans);
    state.ResumeTiming();
    for (int channel = 0; channel < kChannels; ++channel) {
      const double cjc = 20.0 + channel;
      for (std::size_t i = 0; i < emfs.size(); ++i) {
        double& value = scans[i * kChannels + static_cast<std::size_t>(channel)];
        benchmark::DoNotOptimize(
            OxaDaqConvertVoltToThermocoupleTemp(range.type, OxaDaq::OxaTemperatureScaleCelsius, cjc, value, &value));
      }
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(scans.size()));
  state.SetLabel(range.name);
}

BENCHMARK(TempToVolts)->DenseRange(0, 7);
BENCHMARK(VoltsToTemp)->DenseRange(0, 7);
BENCHMARK(CompensatedBlock)->DenseRange(0, 7);
BENCHMARK(PluginColumns)->DenseRange(0, 7)->Repetitions(5);
BENCHMARK(PluginColumnsShuffled)->DenseRange(0, 7)->Repetitions(5);
BENCHMARK(CompensatedPerSample)->DenseRange(0, 7);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunBenchmarks(argc, argv, [] {
    for (const auto& [function, input] : {std::pair("PluginColumns", "in order"), std::pair("PluginColumnsShuffled", "shuffled")}) {
      for (std::size_t t = 0; t < std::size(kTypes); ++t) {
        const std::vector<double> rates = bench::Figures(bench::Measured(function, std::to_string(t)), "items_per_second");
        if (rates.empty()) continue;
        std::vector<double> millions;
        for (const double r : rates) millions.push_back(r / 1e6);
        bench::Goal(std::string("thermocouple type ") + kTypes[t].name + " as the plug-ins convert, " + input +
                        ", M samples/s (median of the runs)",
                    bench::Median(millions), bench::Bound::AtLeast, 100, "runs: " + bench::Turns(millions, "%.1f"));
      }
    }
  });
}
