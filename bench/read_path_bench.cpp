// Throughput of the framework's read path: scans from the simulated analog input through a
// session and a reader, in small and large blocks, beside a plain memcpy of the same bytes in the
// same run. The simulated worker is run flat out (a rate it cannot reach) with over-runs
// tolerated, so the reader always finds its scans waiting and what is measured is the copy out of
// the ring, the plug-in's lock and the core's layers, not the pacing.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include <oxadaq/OxaException.h>
#include <oxadaq/OxaReaders.h>
#include <oxadaq/OxaSession.h>

#include "corvane/emulator_control.h"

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

// The Corvane plug-in over the emulated board of the fastest model (0x16D, 2.2 M samples/s at
// 16 bits): four channels at 550,000 scans/s for ten seconds, in real time, with over-runs not
// tolerated, so that a reader that falls behind fails the run. Every sample read is kept and
// checked against the emulator's signal afterwards; the CPU time is the whole process's (the
// emulated board's producer included) per million samples read.
constexpr const char* kCorvaneBoards = "0x16D";
constexpr const char* kCorvaneResource = "corvane://Dev0/ai0:3";
constexpr double kCorvaneRate = 550000.0;
constexpr int kCorvaneFrame = 11000;  // 20 ms
constexpr int kCorvaneSeconds = 10;

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_CorvaneSustained(benchmark::State& state) {
  const auto total = static_cast<std::int64_t>(kCorvaneRate) * kCorvaneSeconds;
  std::vector<uint16_t> kept(static_cast<std::size_t>(total) * kChannels);
  double cpu = 0;
  double wall = 0;
  try {
    for (auto _ : state) {
      COxaSession session;
      session.CreateAIChannel(kCorvaneResource, -10.0, 10.0, OxaAIChannelInputModeSingleEnded);
      session.GetDataStream()->SetNumberOfFrames(32);
      session.GetDataStream()->SetOverUnderRun(0);
      session.GetTiming()->SetConvertRate(kCorvaneRate * kChannels);
      session.ConfigureTimingForBufferedIO(kCorvaneFrame, OxaTimingClockSourceInternal, kCorvaneRate, OxaDigitalEdgeRising,
                                           OxaTimingDurationContinuous);
      COxaAnalogRawReader reader(session.GetDataStream());
      const double cpu0 = ProcessCpuSeconds();
      const auto wall0 = std::chrono::steady_clock::now();
      session.Start();
      for (std::int64_t done = 0; done < total; done += kCorvaneFrame)
        reader.ReadMultipleScans(kCorvaneFrame, kept.data() + static_cast<std::size_t>(done) * kChannels);
      wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
      cpu = ProcessCpuSeconds() - cpu0;
      // Every sample, in volts, against what the emulated inputs showed.
      IOxaDaqDriverSession* driver = session.GetImpl()->driverSession;
      std::vector<double> volts(static_cast<std::size_t>(kCorvaneFrame) * kChannels);
      const double tolerance = 20.0 / 65536 * 1.5;
      for (std::int64_t first = 0; first < total; first += kCorvaneFrame) {
        (void)driver->ConvertRawToScaled(kept.data() + static_cast<std::size_t>(first) * kChannels, volts.data(), kCorvaneFrame, kChannels);
        for (std::size_t i = 0; i < volts.size(); ++i) {
          const auto scan = static_cast<std::uint64_t>(first) + i / kChannels;
          const double expected = cv::emu::analog_signal_volts(0, static_cast<int>(i % kChannels), scan);
          if (std::fabs(volts[i] - expected) > tolerance) {
            state.SkipWithError(("sample " + std::to_string(scan) + " differs from the board's signal").c_str());
            session.CleanUp();
            return;
          }
        }
      }
      session.CleanUp();
    }
  } catch (const COxaException& error) {
    state.SkipWithError(error.GetErrorMessage());
    return;
  }
  state.counters["scans/s"] = static_cast<double>(total) / wall;
  state.counters["cpu_ms_per_Msample"] = cpu * 1000.0 / (static_cast<double>(total) * kChannels / 1e6);
  state.counters["checked_samples"] = static_cast<double>(total) * kChannels;
}

BENCHMARK(BM_CorvaneSustained)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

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
  // Before the core loads the Corvane plug-in, which describes the boards it finds at start.
  cv::emu::configure_boards(kCorvaneBoards);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
