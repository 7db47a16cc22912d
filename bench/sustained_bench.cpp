// How to read: the last lines are the goals, checked here on the medians of the turns:
// voluntary_per_frame (exactly 2, the design's two wake-ups a frame: every thread of the process
// but the floor's; a preemption is the machine's doing, shown beside it): at most 2, and at least
// 2 with ready_per_frame, the frames the reader found whole before its read began, which it takes
// without a wait (a reader that polled fails the first, one that spun the second), product_share
// (below 0.01 of a core: every thread but the emulated board's pacing thread and the floor's,
// less what the emulated board did on them), and process_over_floor (at most 1.3: the whole
// process over the floor run beside it).
//
// The whole path at the fastest model's rate: the Corvane plug-in over the emulated board of
// model 0x16D (2.2 M samples/s at 16 bits), four channels at 550,000 scans/s in frames of 20 ms,
// read frame by frame in real time, over-runs not tolerated, so that a reader that falls behind
// fails the run. Each of five turns starts a session, reads its first frame untimed, then times
// ten seconds of frames, each read into a buffer of one frame kept across frames as a user's
// program reads; the bench keeps a copy of each frame (timed and left out of every figure) and
// checks every sample against the emulator's signal after its turn.
//
// The floor: a thread that only sleeps and wakes twice a frame (the design wakes two threads a
// frame: the plug-in's worker and the reader), run beside each timed span in the same process.
//
// Counters (medians of the turns): cpu_share, the process's CPU per second (every thread but the
// floor's, the bench's copies left out); emulator_share, the emulated board's (its pacing thread and what it did on the
// callers' threads, cv::emu::emulator_cpu); product_share, cpu_share - emulator_share; floor_share
// and process_over_floor; switches_per_frame, voluntary_per_frame and involuntary_per_frame,
// from /proc (every thread but the floor's, per frame); ready_per_frame, the reads that found
// their frame whole before they began, and wakes_or_ready_per_frame, the voluntary switches and
// those reads, per frame; pacing_wakes_per_s, the pacing thread's
// voluntary switches; cpu_us_per_frame, the product's own CPU for each frame (product_share's),
// and floor_us_per_wake, the floor's CPU for one wake-up, which each goal line shows beside the
// machine's load: the figures over the floor move with that price, the product's own cost does
// not. Each turn's threads are listed on standard error: name, share of a core, switches per frame.
//
// BM_CorvaneFrameCost: the same acquisition in frames of 200 µs (110 scans), read frame by frame
// for three seconds: cpu_us_per_frame, the CPU of the product's threads for each frame (the
// emulated board's share left out), beside the floor's, and the switches per frame.
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <oxadaq/OxaException.h>
#include <oxadaq/OxaReaders.h>
#include <oxadaq/OxaSession.h>

#include "corvane/emulator_control.h"
#include "goal.h"
#include "host_bench.h"
#include "wake_floor.h"

using namespace OxaDaq;

namespace {

constexpr int kChannels = 4;
constexpr const char* kCorvaneBoards = "0x16D";
constexpr const char* kCorvaneResource = "corvane://Dev0/ai0:3";
constexpr double kCorvaneRate = 550000.0;
constexpr int kCorvaneFrame = 11000;  // 20 ms
constexpr int kCorvaneSeconds = 10;
constexpr int kTurns = 5;  // one turn here may read twice another on the same code
constexpr int kThreadsPerFrame = 2;  // the plug-in's worker and the reader
constexpr const char* kPacingThread = "cv-pacing";

// One thread as /proc shows it: its name, CPU seconds and context switches so far.
struct ThreadStats {
  std::string name;
  double cpu = 0;
  double voluntary = 0;
  double involuntary = 0;
};
using ThreadTable = std::map<long, ThreadStats>;

ThreadTable ReadThreads() {
  ThreadTable table;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return table;
  while (const dirent* entry = readdir(dir)) {
    const long tid = std::strtol(entry->d_name, nullptr, 10);
    if (tid <= 0) continue;
    const std::string base = std::string("/proc/self/task/") + entry->d_name + "/";
    ThreadStats s;
    std::ifstream(base + "comm") >> s.name;
    double ns = 0;
    std::ifstream(base + "schedstat") >> ns;  // first field: nanoseconds on a CPU
    s.cpu = ns * 1e-9;
    std::ifstream status(base + "status");
    for (std::string line; std::getline(status, line);) {
      std::istringstream words(line);
      std::string key;
      double value = 0;
      words >> key >> value;
      if (key == "voluntary_ctxt_switches:") s.voluntary = value;
      if (key == "nonvoluntary_ctxt_switches:") s.involuntary = value;
    }
    table[tid] = s;
  }
  closedir(dir);
  return table;
}

// Context switches of every thread of the process, those that ended included.
double ProcessSwitches(bool voluntary) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(voluntary ? usage.ru_nvcsw : usage.ru_nivcsw);
}

double EmulatorCpuSeconds() { return std::chrono::duration<double>(cv::emu::emulator_cpu()).count(); }

// What one timed span of acquisition cost, with the floor run beside it.
struct SpanCost {
  bench::CpuSpan cpu;  // the process without the floor, the floor, the wall
  double emulator = 0;
  double voluntary = 0, involuntary = 0;  // every thread but the floor's
  double pacing_voluntary = 0;
  double ready = 0;     // reads whose frame was whole before they began
  ThreadTable threads;  // each thread's share of the span, the floor's left out
};

class SpanMeter {
 public:
  explicit SpanMeter(double frames_per_second)
      : floor_(bench::WakesPerSecond(frames_per_second, kThreadsPerFrame)),
        threads_(ReadThreads()),
        voluntary_(ProcessSwitches(true)),
        involuntary_(ProcessSwitches(false)),
        emulator_(EmulatorCpuSeconds()),
        from_(floor_.Read()) {}

  [[nodiscard]] SpanCost Stop() const {
    SpanCost c;
    c.cpu = floor_.Since(from_);
    c.emulator = EmulatorCpuSeconds() - emulator_;
    const double voluntary = ProcessSwitches(true) - voluntary_, involuntary = ProcessSwitches(false) - involuntary_;
    const ThreadTable now = ReadThreads();
    for (const auto& [tid, after] : now) {
      const auto before = threads_.find(tid);
      ThreadStats d = after;
      if (before != threads_.end()) {  // else it began during the span
        d.cpu -= before->second.cpu;
        d.voluntary -= before->second.voluntary;
        d.involuntary -= before->second.involuntary;
      }
      if (tid == floor_.Tid()) {
        c.voluntary = voluntary - d.voluntary;
        c.involuntary = involuntary - d.involuntary;
        continue;
      }
      if (d.name == kPacingThread) c.pacing_voluntary = d.voluntary;
      c.threads[tid] = d;
    }
    return c;
  }

 private:
  const bench::WakeFloor floor_;
  const ThreadTable threads_;
  const double voluntary_, involuntary_, emulator_;
  const bench::CpuReading from_;
};

void PrintThreads(const char* what, int turn, const SpanCost& c, double frames) {
  std::fprintf(stderr, "%s turn %d: %.0f frames in %.2f s; per thread: share of a core, voluntary / involuntary switches a frame\n",
               what, turn + 1, frames, c.cpu.wall);
  for (const auto& [tid, t] : c.threads) {
    if (t.cpu <= 0 && t.voluntary + t.involuntary <= 0) continue;
    std::fprintf(stderr, "  %-16s %7ld  %.4f  %.3f / %.3f\n", t.name.c_str(), tid, t.cpu / c.cpu.wall,
                 t.voluntary / frames, t.involuntary / frames);
  }
}

// The medians of the turns' figures, as counters.
class Figures {
 public:
  void Add(const SpanCost& c, double frames) {
    const double wall = c.cpu.wall;
    turns_["cpu_share"].push_back(c.cpu.ProcessPerSecond());
    turns_["emulator_share"].push_back(c.emulator / wall);
    turns_["product_share"].push_back((c.cpu.process - c.emulator) / wall);
    turns_["floor_share"].push_back(c.cpu.FloorPerSecond());
    turns_["process_over_floor"].push_back(c.cpu.OverFloor());
    turns_["switches_per_frame"].push_back((c.voluntary + c.involuntary) / frames);
    turns_["voluntary_per_frame"].push_back(c.voluntary / frames);
    turns_["involuntary_per_frame"].push_back(c.involuntary / frames);
    turns_["ready_per_frame"].push_back(c.ready / frames);
    turns_["wakes_or_ready_per_frame"].push_back((c.voluntary + c.ready) / frames);
    turns_["pacing_wakes_per_s"].push_back(c.pacing_voluntary / wall);
    turns_["cpu_us_per_frame"].push_back((c.cpu.process - c.emulator) * 1e6 / frames);
    turns_["floor_us_per_frame"].push_back(c.cpu.floor * 1e6 / frames);
    turns_["floor_us_per_wake"].push_back(c.cpu.FloorUsPerWake());
  }
  [[nodiscard]] double Median(const std::string& name) const { return bench::Median(turns_.at(name)); }
  // The goal on the median of `name`'s turns, `beside` and the turns (each judged alike) after it.
  void Goal(const std::string& what, const std::string& name, bench::Bound bound, double limit,
            const std::string& beside) const {
    bench::Goal(what, Median(name), bound, limit, beside + "; turns: " + bench::Turns(turns_.at(name), bound, limit));
  }
  // The product's own cost and the floor's price of a wake-up, as every goal line shows them.
  [[nodiscard]] std::string OwnCost() const {
    return bench::OwnCostBesideWake(Median("cpu_us_per_frame"), Median("floor_us_per_wake"));
  }
  void Report(benchmark::State& state, std::initializer_list<const char*> names) const {
    for (const char* name : names) state.counters[name] = Median(name);
  }

 private:
  std::map<std::string, std::vector<double>> turns_;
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

// Every sample, in volts, against what the emulated inputs showed; "" when all agree.
std::string CheckSamples(COxaSession& session, const std::vector<std::uint16_t>& kept, std::int64_t scans) {
  IOxaDaqDriverSession* driver = session.GetImpl()->driverSession;
  std::vector<double> volts(static_cast<std::size_t>(kCorvaneFrame) * kChannels);
  const double tolerance = 20.0 / 65536 * 1.5;
  const std::vector<bench::OnePeriod> shown = bench::ShownSignals(kChannels);
  for (std::int64_t first = 0; first < scans; first += kCorvaneFrame) {
    (void)driver->ConvertRawToScaled(kept.data() + static_cast<std::size_t>(first) * kChannels, volts.data(),
                                     kCorvaneFrame, kChannels);
    for (std::size_t i = 0; i < volts.size(); ++i) {
      const auto scan = static_cast<std::uint64_t>(first) + i / kChannels;
      const double expected = shown[i % kChannels].At(static_cast<int>(i % kChannels), scan);
      if (std::fabs(volts[i] - expected) > tolerance) return "sample " + std::to_string(scan) + " differs from the board's signal";
    }
  }
  return "";
}

void BM_CorvaneSustained(benchmark::State& state) {
  constexpr auto kScans = static_cast<std::int64_t>(kCorvaneRate) * kCorvaneSeconds + kCorvaneFrame;  // the first frame untimed
  constexpr double kFramesPerSecond = kCorvaneRate / kCorvaneFrame;
  constexpr double kTimedFrames = static_cast<double>(kScans / kCorvaneFrame - 1);
  // The reader's buffer of one frame, and the bench's copy of the whole run for the check; both
  // touched before any clock runs.
  std::vector<std::uint16_t> frame(static_cast<std::size_t>(kCorvaneFrame) * kChannels, 1);
  std::vector<std::uint16_t> kept(static_cast<std::size_t>(kScans) * kChannels, 1);
  Figures figures;
  try {
    for (auto _ : state) {
      for (int turn = 0; turn < kTurns; ++turn) {
        const auto session = StartableSession(kCorvaneFrame, 32);
        COxaAnalogRawReader reader(session->GetDataStream());
        session->Start();
        reader.ReadMultipleScans(kCorvaneFrame, frame.data());  // the run is under way
        std::copy(frame.begin(), frame.end(), kept.begin());
        IOxaDaqDriverSession* driver = session->GetImpl()->driverSession;
        const SpanMeter meter(kFramesPerSecond);
        double keeping = 0, ready = 0;
        for (std::int64_t done = kCorvaneFrame; done < kScans; done += kCorvaneFrame) {
          // A frame already whole is taken without a wait.
          if (driver->GetAvailableScans() >= kCorvaneFrame) ++ready;
          reader.ReadMultipleScans(kCorvaneFrame, frame.data());
          const double copy0 = bench::ThreadCpuSeconds();
          std::copy(frame.begin(), frame.end(), kept.begin() + static_cast<std::ptrdiff_t>(done) * kChannels);
          keeping += bench::ThreadCpuSeconds() - copy0;
        }
        SpanCost cost = meter.Stop();
        cost.cpu.process -= keeping;
        cost.ready = ready;
        const std::string wrong = CheckSamples(*session, kept, kScans);
        session->CleanUp();
        if (!wrong.empty()) {
          state.SkipWithError(wrong.c_str());
          return;
        }
        PrintThreads("sustained", turn, cost, kTimedFrames);
        figures.Add(cost, kTimedFrames);
      }
    }
  } catch (const COxaException& error) {
    state.SkipWithError(error.GetErrorMessage());
    return;
  }
  figures.Report(state, {"cpu_share", "emulator_share", "product_share", "floor_share", "process_over_floor",
                         "cpu_us_per_frame", "floor_us_per_wake", "switches_per_frame", "voluntary_per_frame",
                         "involuntary_per_frame", "ready_per_frame", "wakes_or_ready_per_frame", "pacing_wakes_per_s"});
  state.counters["checked_samples"] = static_cast<double>(kScans) * kChannels * kTurns;
  const std::string own = "; " + figures.OwnCost();
  char switches[96];
  std::snprintf(switches, sizeof switches, "involuntary %.4g, all %.4g a frame",
                figures.Median("involuntary_per_frame"), figures.Median("switches_per_frame"));
  figures.Goal("sustained voluntary_per_frame (every thread but the floor's)", "voluntary_per_frame",
               bench::Bound::AtMost, kThreadsPerFrame, switches + own);
  char ready[64];
  std::snprintf(ready, sizeof ready, "frames found ready %.4g a frame", figures.Median("ready_per_frame"));
  figures.Goal("sustained voluntary_per_frame and the frames found ready (none a wait)", "wakes_or_ready_per_frame",
               bench::Bound::AtLeast, kThreadsPerFrame, ready + own);
  figures.Goal("sustained product_share (every thread but the emulator's, of a core)", "product_share",
               bench::Bound::Below, 0.01,
               bench::BesideFloor(figures.Median("product_share"), figures.Median("floor_share")) + own);
  figures.Goal("sustained process_over_floor", "process_over_floor", bench::Bound::AtMost, 1.3,
               bench::BesideFloor(figures.Median("cpu_share"), figures.Median("floor_share")) + own);
}
BENCHMARK(BM_CorvaneSustained)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_CorvaneFrameCost(benchmark::State& state) {
  constexpr int kFrame = 110;    // 200 µs
  constexpr int kFrames = 2500;  // half a second
  constexpr auto kSeconds = std::chrono::seconds(3);
  std::vector<std::uint16_t> frame(static_cast<std::size_t>(kFrame) * kChannels);
  Figures figures;
  try {
    for (auto _ : state) {
      for (int turn = 0; turn < kTurns; ++turn) {
        const auto session = StartableSession(kFrame, kFrames);
        COxaAnalogRawReader reader(session->GetDataStream());
        session->Start();
        reader.ReadMultipleScans(kFrame, frame.data());  // the run is under way
        const SpanMeter meter(kCorvaneRate / kFrame);
        std::int64_t frames = 0;
        const auto wall0 = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - wall0 < kSeconds) {
          reader.ReadMultipleScans(kFrame, frame.data());
          ++frames;
        }
        const SpanCost cost = meter.Stop();
        session->CleanUp();
        PrintThreads("frame cost", turn, cost, static_cast<double>(frames));
        figures.Add(cost, static_cast<double>(frames));
      }
    }
  } catch (const COxaException& error) {
    state.SkipWithError(error.GetErrorMessage());
    return;
  }
  figures.Report(state, {"cpu_us_per_frame", "floor_us_per_frame", "floor_us_per_wake", "process_over_floor", "switches_per_frame",
                         "voluntary_per_frame", "involuntary_per_frame", "pacing_wakes_per_s"});
}
BENCHMARK(BM_CorvaneFrameCost)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  // The core loads the Corvane plug-in as it is loaded itself, before main, and the plug-in
  // describes the boards it finds then: the board set must be in the environment from the start.
  return bench::Main(argc, argv, {{"CORVANE_BOARDS", kCorvaneBoards}});
}
