// A user who configures and runs again and again on the simulated analog input: each cycle makes
// a session on `simu://Dev1/ai0:<n>` at 500,000 scans/s (a ring of half a second, at least 8
// frames), configures its buffered timing, starts it, reads its first frame, stops it and cleans
// it up. Every turn is a fresh process (this program again) that runs kCycles cycles of one shape
// and prints each step's time, so its first cycle is what a program meets first and the others
// are the restarts of a shape configured before.
//
// Counters and goal lines (medians over every turn, and over every later cycle of every turn):
// - configure_ms: the configure of a later cycle; goal at most 5 % of a frame period.
// - cycle_ms: a later cycle whole (configure, Start, first frame, Stop, CleanUp); goal at most 1.2x
//   what the build before the first Start's preparations ran it in (kEarlierCycleMs).
// - first_configure_ms, first_stop_ms: the first cycle's; at 64 x 10,000 the first Stop at most
//   1.2 ms (1.2x what it took before the first Start's preparations).
// - configured_kb, running_kb: what the process holds more than before its first session, once it
//   is configured (never started) and once its first frame is read; goal: configured <= running.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <oxadaq/OxaException.h>
#include <oxadaq/OxaReaders.h>
#include <oxadaq/OxaSession.h>

#include "goal.h"

using namespace OxaDaq;

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kRate = 500000.0;
constexpr int kCycles = 12;  // in each fresh process: the first, and eleven of a shape configured before
constexpr int kTurns = 7;    // fresh processes per shape
constexpr const char* kCycleOption = "--cycles=";

// One cycle's steps, in milliseconds.
struct Cycle {
  double configure = 0, start = 0, first = 0, stop = 0, cleanUp = 0;
  [[nodiscard]] double Whole() const { return configure + start + first + stop + cleanUp; }
};

// A fresh process's cycles, and what it held (kB beyond what it held before its first session).
struct Turn {
  std::vector<Cycle> cycles;
  double configuredKb = 0, runningKb = 0;
};

double ResidentKb() {
  long pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024;
}

double Ms(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double, std::milli>(to - from).count(); }

// The cycles of one shape, in this process.
Turn RunCycles(int channels, std::int32_t frame) {
  const std::string resource = "simu://Dev1/ai0:" + std::to_string(channels - 1);
  // The reader's buffer of one frame, kept across cycles as a program keeps it, and touched first.
  std::vector<std::uint32_t> buffer(static_cast<std::size_t>(frame) * static_cast<std::size_t>(channels), 1);
  Turn turn;
  const double before = ResidentKb();
  for (int c = 0; c < kCycles; ++c) {
    COxaSession session;
    session.CreateAIChannel(resource, -10.0, 10.0, OxaAIChannelInputModeSingleEnded);
    session.GetDataStream()->SetNumberOfFrames(std::max(8, static_cast<int>(kRate / 2 / frame)));
    COxaAnalogRawReader reader(session.GetDataStream());
    const auto t0 = Clock::now();
    session.ConfigureTimingForBufferedIO(frame, OxaTimingClockSourceInternal, kRate, OxaDigitalEdgeRising,
                                         OxaTimingDurationContinuous);
    const auto t1 = Clock::now();
    if (c == 0) turn.configuredKb = ResidentKb() - before;
    const auto t2 = Clock::now();
    session.Start();
    const auto t3 = Clock::now();
    reader.ReadMultipleScans(frame, buffer.data());
    const auto t4 = Clock::now();
    if (c == 0) turn.runningKb = ResidentKb() - before;
    const auto t5 = Clock::now();
    session.Stop();
    const auto t6 = Clock::now();
    session.CleanUp();
    const auto t7 = Clock::now();
    turn.cycles.push_back({Ms(t0, t1), Ms(t2, t3), Ms(t3, t4), Ms(t5, t6), Ms(t6, t7)});
  }
  return turn;
}

// In the fresh process: "--cycles=C,F", one line per cycle, then the memory line.
int CycleChild(const char* shape) {
  int channels = 0, frame = 0;
  if (std::sscanf(shape, "%d,%d", &channels, &frame) != 2 || channels < 1 || frame < 1) return 2;
  try {
    const Turn turn = RunCycles(channels, frame);
    for (const Cycle& c : turn.cycles)
      std::printf("%.6f %.6f %.6f %.6f %.6f\n", c.configure, c.start, c.first, c.stop, c.cleanUp);
    std::printf("%.0f %.0f\n", turn.configuredKb, turn.runningKb);
  } catch (const COxaException& error) {
    std::fprintf(stderr, "%s\n", error.GetErrorMessage());
    return 1;
  }
  return 0;
}

bool RunFresh(int channels, std::int32_t frame, Turn& turn) {
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return false;
  const std::string command =
      std::string("'") + self + "' " + kCycleOption + std::to_string(channels) + "," + std::to_string(frame);
  FILE* child = popen(command.c_str(), "r");
  if (child == nullptr) return false;
  bool read = true;
  for (int c = 0; c < kCycles && read; ++c) {
    Cycle cycle;
    read = std::fscanf(child, "%lf %lf %lf %lf %lf", &cycle.configure, &cycle.start, &cycle.first, &cycle.stop, &cycle.cleanUp) == 5;
    turn.cycles.push_back(cycle);
  }
  read = read && std::fscanf(child, "%lf %lf", &turn.configuredKb, &turn.runningKb) == 2;
  return pclose(child) == 0 && read;
}

// A later cycle whole as the build before the first Start's preparations ran it (no table, ring or
// frame made at configure), medians of later cycles in one process on this bench's machine.
double EarlierCycleMs(int channels, std::int32_t frame) {
  if (channels == 64 && frame == 10000) return 10.8;
  if (channels == 64 && frame == 1000) return 3.61;
  if (channels == 64 && frame == 500) return 0.44;
  return 0.35;  // 4 x 1000
}

void Reconfigure(benchmark::State& state) {
  const auto channels = static_cast<int>(state.range(0));
  const auto frame = static_cast<std::int32_t>(state.range(1));
  std::vector<double> configure, whole, stop, start, first, firstConfigure, firstStop, configured, running;
  for (auto _ : state) {
    for (int t = 0; t < kTurns; ++t) {
      Turn turn;
      if (!RunFresh(channels, frame, turn)) return state.SkipWithError("a fresh process did not run its cycles");
      firstConfigure.push_back(turn.cycles[0].configure);
      firstStop.push_back(turn.cycles[0].stop);
      configured.push_back(turn.configuredKb);
      running.push_back(turn.runningKb);
      for (std::size_t c = 1; c < turn.cycles.size(); ++c) {
        configure.push_back(turn.cycles[c].configure);
        whole.push_back(turn.cycles[c].Whole());
        stop.push_back(turn.cycles[c].stop);
        start.push_back(turn.cycles[c].start);
        first.push_back(turn.cycles[c].first);
      }
    }
  }
  const double periodMs = frame / kRate * 1e3;
  for (const auto& [name, turns] : {std::pair<const char*, const std::vector<double>*>{"configure_ms", &configure},
                                    {"cycle_ms", &whole}, {"start_ms", &start}, {"first_frame_ms", &first},
                                    {"stop_ms", &stop}, {"first_configure_ms", &firstConfigure},
                                    {"first_stop_ms", &firstStop}, {"configured_kb", &configured}, {"running_kb", &running}})
    state.counters[name] = bench::Median(*turns);
  const std::string shape = std::to_string(channels) + " x " + std::to_string(frame);
  bench::Goal("configure after the first in ms, " + shape, bench::Median(configure), bench::Bound::AtMost, 0.05 * periodMs,
              "5 % of a frame period");
  const double earlier = EarlierCycleMs(channels, frame);
  bench::Goal("later cycle whole in ms, " + shape, bench::Median(whole), bench::Bound::AtMost, 1.2 * earlier,
              "1.2x " + bench::Turns({earlier}) + " ms before the first Start's preparations; start " +
                  bench::Turns({bench::Median(start)}, "%.3f") + ", first frame " + bench::Turns({bench::Median(first)}, "%.3f") +
                  ", stop " + bench::Turns({bench::Median(stop)}, "%.3f") + " ms");
  if (channels == 64 && frame == 10000)
    bench::Goal("first cycle's Stop in ms, " + shape, bench::Median(firstStop), bench::Bound::AtMost, 1.2,
                "1.2x the 1.0 ms before the first Start's preparations; turns: " + bench::Turns(firstStop, "%.3f"));
  bench::Goal("kB held configured over kB held running, " + shape,
              bench::Median(running) > 0 ? bench::Median(configured) / bench::Median(running) : 1e9, bench::Bound::AtMost, 1,
              "configured " + bench::Turns({bench::Median(configured)}, "%.0f") + " kB, running " +
                  bench::Turns({bench::Median(running)}, "%.0f") + " kB");
}

BENCHMARK(Reconfigure)
    ->Args({64, 10000})
    ->Args({64, 1000})
    ->Args({64, 500})
    ->Args({4, 1000})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]).rfind(kCycleOption, 0) == 0) return CycleChild(argv[1] + std::string(kCycleOption).size());
  return bench::RunBenchmarks(argc, argv);
}
