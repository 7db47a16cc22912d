// How to read: cpu_share is the CPU of every thread of the process (reader, core, plug-in worker,
// emulated board) per second of acquisition; goal_ratio = cpu_share / 0.02, below 1 meets the goal.
//
// The whole path at the fastest model's rate: the Corvane plug-in over the emulated board of
// model 0x16D (2.2 M samples/s at 16 bits), four channels at 550,000 scans/s for ten seconds in
// real time, over-runs not tolerated, so that a reader that falls behind fails the run. Every
// sample read is kept and checked against the emulator's signal afterwards.
//
// Counters: cpu_share, the whole process's CPU (CLOCK_PROCESS_CPUTIME_ID, every thread) per second
// of acquisition (goal: below 0.02 of one core); emulator_share, the part of it the emulated
// board took: the whole CPU of its own pacing thread and what it spent producing samples on the
// callers' threads; reader_share, the reading thread's; path_share, the rest (the plug-in's
// worker, the core and the driver calls): cpu_share - emulator_share - reader_share;
// switches_per_s, the context switches of every thread (each costs CPU; at least three a frame).
//
// BM_CorvaneFrameCost: the same acquisition in frames of 200 µs (110 scans), read frame by frame
// for three seconds: cpu_us_per_frame, the CPU of the plug-in's worker, the core and the reader
// for each frame (the emulated board's whole share left out), and the shares as above.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <oxadaq/OxaException.h>
#include <oxadaq/OxaReaders.h>
#include <oxadaq/OxaSession.h>

#include "corvane/emulator_control.h"
#include "host_bench.h"
#include "process_cpu.h"

using namespace OxaDaq;

namespace {

constexpr int kChannels = 4;
constexpr const char* kCorvaneBoards = "0x16D";
constexpr const char* kCorvaneResource = "corvane://Dev0/ai0:3";
constexpr double kCorvaneRate = 550000.0;
constexpr int kCorvaneFrame = 11000;  // 20 ms
constexpr int kCorvaneSeconds = 10;

using bench::ProcessCpuSeconds;
using bench::ThreadCpuSeconds;

// Context switches of every thread of the process, waits and preemptions together.
double ProcessSwitches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_nvcsw) + static_cast<double>(usage.ru_nivcsw);
}

double EmulatorCpuSeconds() { return std::chrono::duration<double>(cv::emu::emulator_cpu()).count(); }

// CPU over a timed span of acquisition, taken on the reading thread.
class CpuSpan {
 public:
  CpuSpan()
      : process_(ProcessCpuSeconds()), emulator_(EmulatorCpuSeconds()), reader_(ThreadCpuSeconds()),
        switches_(ProcessSwitches()), wall0_(std::chrono::steady_clock::now()) {}
  void Stop() {
    wall_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0_).count();
    process_ = ProcessCpuSeconds() - process_;
    emulator_ = EmulatorCpuSeconds() - emulator_;
    reader_ = ThreadCpuSeconds() - reader_;
    switches_ = ProcessSwitches() - switches_;
  }
  [[nodiscard]] double Wall() const { return wall_; }
  [[nodiscard]] double Process() const { return process_; }
  [[nodiscard]] double Emulator() const { return emulator_; }
  void Report(benchmark::State& state) const {
    state.counters["cpu_share"] = process_ / wall_;
    state.counters["emulator_share"] = emulator_ / wall_;
    state.counters["reader_share"] = reader_ / wall_;
    state.counters["path_share"] = (process_ - emulator_ - reader_) / wall_;
    state.counters["switches_per_s"] = switches_ / wall_;
  }

 private:
  double process_;
  double emulator_;
  double reader_;
  double switches_;
  double wall_ = 0;
  std::chrono::steady_clock::time_point wall0_;
};

// Four channels of the fastest model at its rate, over-runs not tolerated, configured.
std::unique_ptr<COxaSession> StartableSession(int frame, int frames) {
  auto session = std::make_unique<COxaSession>();
  session->CreateAIChannel(kCorvaneResource, -10.0, 10.0, OxaAIChannelInputModeSingleEnded);
  session->GetDataStream()->SetNumberOfFrames(frames);
  session->GetDataStream()->SetOverUnderRun(0);
  session->GetTiming()->SetConvertRate(kCorvaneRate * kChannels);
  session->ConfigureTimingForBufferedIO(frame, OxaTimingClockSourceInternal, kCorvaneRate, OxaDigitalEdgeRising,
                                        OxaTimingDurationContinuous);
  return session;
}

void BM_CorvaneSustained(benchmark::State& state) {
  const auto total = static_cast<std::int64_t>(kCorvaneRate) * kCorvaneSeconds;
  std::vector<uint16_t> kept(static_cast<std::size_t>(total) * kChannels);
  CpuSpan span;
  try {
    for (auto _ : state) {
      const auto session = StartableSession(kCorvaneFrame, 32);
      COxaAnalogRawReader reader(session->GetDataStream());
      span = CpuSpan();
      session->Start();
      for (std::int64_t done = 0; done < total; done += kCorvaneFrame)
        reader.ReadMultipleScans(kCorvaneFrame, kept.data() + static_cast<std::size_t>(done) * kChannels);
      span.Stop();
      // Every sample, in volts, against what the emulated inputs showed.
      IOxaDaqDriverSession* driver = session->GetImpl()->driverSession;
      std::vector<double> volts(static_cast<std::size_t>(kCorvaneFrame) * kChannels);
      const double tolerance = 20.0 / 65536 * 1.5;
      const std::vector<bench::OnePeriod> shown = bench::ShownSignals(kChannels);
      for (std::int64_t first = 0; first < total; first += kCorvaneFrame) {
        (void)driver->ConvertRawToScaled(kept.data() + static_cast<std::size_t>(first) * kChannels, volts.data(), kCorvaneFrame, kChannels);
        for (std::size_t i = 0; i < volts.size(); ++i) {
          const auto scan = static_cast<std::uint64_t>(first) + i / kChannels;
          const double expected = shown[i % kChannels].At(static_cast<int>(i % kChannels), scan);
          if (std::fabs(volts[i] - expected) > tolerance) {
            state.SkipWithError(("sample " + std::to_string(scan) + " differs from the board's signal").c_str());
            session->CleanUp();
            return;
          }
        }
      }
      session->CleanUp();
    }
  } catch (const COxaException& error) {
    state.SkipWithError(error.GetErrorMessage());
    return;
  }
  state.counters["scans_per_s"] = static_cast<double>(total) / span.Wall();
  span.Report(state);
  state.counters["goal_ratio"] = span.Process() / span.Wall() / 0.02;
  state.counters["cpu_ms_per_Msample"] = span.Process() * 1000.0 / (static_cast<double>(total) * kChannels / 1e6);
  state.counters["checked_samples"] = static_cast<double>(total) * kChannels;
}

BENCHMARK(BM_CorvaneSustained)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_CorvaneFrameCost(benchmark::State& state) {
  constexpr int kFrame = 110;                   // 200 µs
  constexpr int kFrames = 2500;                 // half a second
  constexpr auto kSeconds = std::chrono::seconds(3);
  std::vector<std::uint16_t> frame(static_cast<std::size_t>(kFrame) * kChannels);
  CpuSpan span;
  std::int64_t frames = 0;
  try {
    for (auto _ : state) {
      const auto session = StartableSession(kFrame, kFrames);
      COxaAnalogRawReader reader(session->GetDataStream());
      session->Start();
      reader.ReadMultipleScans(kFrame, frame.data());  // the run is under way
      span = CpuSpan();
      const auto wall0 = std::chrono::steady_clock::now();
      while (std::chrono::steady_clock::now() - wall0 < kSeconds) {
        reader.ReadMultipleScans(kFrame, frame.data());
        ++frames;
      }
      span.Stop();
      session->CleanUp();
    }
  } catch (const COxaException& error) {
    state.SkipWithError(error.GetErrorMessage());
    return;
  }
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["cpu_us_per_frame"] =
      frames > 0 ? (span.Process() - span.Emulator()) * 1e6 / static_cast<double>(frames) : 0.0;
  span.Report(state);
}
BENCHMARK(BM_CorvaneFrameCost)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  // The core loads the Corvane plug-in as it is loaded itself, before main, and the plug-in
  // describes the boards it finds then: the board set must be in the environment from the start.
  return bench::Main(argc, argv, {{"CORVANE_BOARDS", kCorvaneBoards}});
}
