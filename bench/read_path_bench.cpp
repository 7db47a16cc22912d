// Throughput of the framework's read path: scans from the simulated analog input through a
// session and a reader, in small and large blocks, beside a plain memcpy of the same bytes in the
// same run. The simulated worker is run flat out (a rate it cannot reach) with over-runs
// tolerated, so the reader always finds its scans waiting and what is measured is the copy out of
// the ring, the plug-in's lock and the core's layers, not the pacing.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include <oxadaq/OxaException.h>
#include <oxadaq/OxaReaders.h>
#include <oxadaq/OxaSession.h>

using namespace OxaDaq;

namespace {

constexpr const char* kResource = "simu://Dev0/ai0:3";
constexpr int kChannels = 4;
constexpr int kFrame = 4096;
constexpr int kFrames = 16;

// One running acquisition for a whole benchmark.
std::unique_ptr<COxaSession> StartAcquisition() {
  auto session = std::make_unique<COxaSession>();
  session->CreateAIChannel(kResource, -10.0, 10.0, OxaAIChannelInputModeSingleEnded);
  session->GetDataStream()->SetNumberOfFrames(kFrames);
  session->GetDataStream()->SetOverUnderRun(1);
  session->ConfigureTimingForBufferedIO(kFrame, OxaTimingClockSourceInternal, 1e12, OxaDigitalEdgeRising, OxaTimingDurationContinuous);
  session->Start();
  return session;
}

void Count(benchmark::State& state, int scans) {
  const auto total = static_cast<int64_t>(state.iterations()) * scans;
  state.counters["scans/s"] = benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(total * kChannels * static_cast<int64_t>(sizeof(uint16_t)));
}

// Reads blocks of state.range(0) scans through a Reader whose samples are Sample.
template <typename Reader, typename Sample>
void ReadThrough(benchmark::State& state) {
  const auto scans = static_cast<int>(state.range(0));
  try {
    auto session = StartAcquisition();
    Reader reader(session->GetDataStream());
    std::vector<Sample> buffer(static_cast<std::size_t>(scans) * kChannels);
    for (auto _ : state) {
      reader.ReadMultipleScans(scans, buffer.data());
      benchmark::DoNotOptimize(buffer.data());
    }
    session->CleanUp();
  } catch (const COxaException& error) {
    state.SkipWithError(error.GetErrorMessage());
    return;
  }
  Count(state, scans);
}

void BM_RawReader(benchmark::State& state) { ReadThrough<COxaAnalogRawReader, uint16_t>(state); }
void BM_ScaledReader(benchmark::State& state) { ReadThrough<COxaAnalogScaledReader, double>(state); }

// The same raw bytes, copied once by memcpy.
void BM_Memcpy(benchmark::State& state) {
  const auto scans = static_cast<int>(state.range(0));
  std::vector<uint16_t> from(static_cast<std::size_t>(scans) * kChannels, 1);
  std::vector<uint16_t> to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * sizeof(uint16_t));
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  Count(state, scans);
}

BENCHMARK(BM_Memcpy)->Arg(16)->Arg(kFrame);
BENCHMARK(BM_RawReader)->Arg(16)->Arg(kFrame)->UseRealTime();
BENCHMARK(BM_ScaledReader)->Arg(16)->Arg(kFrame)->UseRealTime();

// Prints the usual table, then each reader's bytes per second as a share of memcpy's for the
// same block size, both taken in this run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      const auto found = run.counters.find("bytes_per_second");
      if (found != run.counters.end()) rates_[run.benchmark_name()] = found->second.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* block : {"16", "4096"}) {
      const auto copy = rates_.find(std::string("BM_Memcpy/") + block);
      if (copy == rates_.end() || copy->second <= 0) continue;
      for (const char* reader : {"BM_RawReader/", "BM_ScaledReader/"}) {
        const auto read = rates_.find(std::string(reader) + block + "/real_time");
        if (read == rates_.end()) continue;
        std::printf("%-28s %10.1f MB/s = %6.2f%% of memcpy (%.1f MB/s) for %s-scan blocks\n", read->first.c_str(), read->second / 1e6,
                    100.0 * read->second / copy->second, copy->second / 1e6, block);
      }
    }
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
