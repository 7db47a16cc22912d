// The simulated analog input's pace at its device's highest rate (500,000 scans/s): four channels
// of device 0 and all 64 of device 1, at frame periods from 100 µs to 20 ms. A reader takes
// every frame as it comes (over-runs not tolerated, so a reader that falls a ring behind fails
// the run); the rate is the scans the worker produced between two of its deliveries seen as they
// happen, after a warm-up and about five seconds later, over the time between them.
//
// Counters: of_rate, the scans delivered per second as a share of the programmed rate (goal:
// within 0.001 of 1), and cpu_share, the whole process's CPU per second of acquisition, beside
// floor_cpu_share, a thread that only sleeps and wakes twice a frame, or a group of frames of at
// least 1 ms (the worker and the reader), run beside it, and over_floor; and, in the FirstScan runs, how long Start takes and how late
// the first frame comes, both from the call of Start. FirstScan runs its turns in this process,
// one after the other, so all but its first turn are restarts (the worker's thread, the sine
// table and memory already there); FreshFirstScan starts this program again for every turn and
// times the first Start of that fresh process, which is what a user's program meets. Each goal's
// line closes the output.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "goal.h"
#include "wake_floor.h"

#include <oxadaq/OxaException.h>
#include <oxadaq/OxaReaders.h>
#include <oxadaq/OxaSession.h>

using namespace OxaDaq;

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kRate = 500000.0;
constexpr auto kWarmUp = std::chrono::seconds(1);  // past the first lap of the ring, whose pages are new
// Five seconds, and at least 500 frames: a late wake-up of the worker or of the reader weighs
// less than a ten-thousandth then.
constexpr double kMeasuredSeconds = 5.0;
constexpr double kMeasuredFrames = 500;
constexpr int kFirstScanTurns = 5;
// The device's worker sleeps at least 1 ms: shorter frames go in groups, one wake-up each.
constexpr double kMostWakesPerSecond = 1000;

// "64 x 10000": the run's shape in a goal's line.
std::string Shape(int channels, std::int32_t frame) {
  return std::to_string(channels) + " channels x " + std::to_string(frame) + "-scan frames";
}

// The worker's count the moment it next moves, and that moment: frames (or groups of short
// frames) come on deadlines, so two such moments are whole frame periods apart.
struct Produced {
  Clock::time_point at;
  std::int64_t scans = 0;
};

Produced NextDelivery(const COxaDataStream& stream) {
  const std::int32_t before = stream.GetTotalScans();
  std::int32_t now = before;
  while (now == before) now = stream.GetTotalScans();
  return {Clock::now(), now};
}

// Reads with samples of the device's width: 16 bits on device 0, 32 on device 1.
template <typename Sample>
void Paced(benchmark::State& state, const char* resource, int channels) {
  const auto frame = static_cast<std::int32_t>(state.range(0));
  std::vector<Sample> buffer(static_cast<std::size_t>(frame) * static_cast<std::size_t>(channels));
  double ofRate = 0, frames = 0;
  bench::CpuSpan span;
  try {
    for (auto _ : state) {
      COxaSession session;
      session.CreateAIChannel(resource, -10.0, 10.0, OxaAIChannelInputModeSingleEnded);
      // Half a second of ring: the worker skips time only after a stall of its own of a quarter
      // second (on a busy machine that happens; it is not what is measured here).
      session.GetDataStream()->SetNumberOfFrames(std::max(8, static_cast<int>(kRate / 2 / frame)));
      session.GetDataStream()->SetOverUnderRun(0);
      session.ConfigureTimingForBufferedIO(frame, OxaTimingClockSourceInternal, kRate, OxaDigitalEdgeRising,
                                           OxaTimingDurationContinuous);
      COxaAnalogRawReader reader(session.GetDataStream());
      const auto read = [&] { reader.ReadMultipleScans(frame, buffer.data()); };
      session.Start();
      const auto begun = Clock::now();
      while (Clock::now() - begun < kWarmUp) read();
      const bench::WakeFloor floor(bench::WakesPerSecond(std::min(kRate / frame, kMostWakesPerSecond), 2));
      const Produced first = NextDelivery(*session.GetDataStream());
      const bench::CpuReading from = floor.Read();
      const auto measured = std::chrono::duration<double>(std::max(kMeasuredSeconds, kMeasuredFrames * frame / kRate));
      while (Clock::now() - first.at < measured) read();
      // The CPU of the acquisition, not of the wait for the last delivery.
      span = floor.Since(from);
      const Produced last = NextDelivery(*session.GetDataStream());
      session.CleanUp();
      const double seconds = std::chrono::duration<double>(last.at - first.at).count();
      state.SetIterationTime(seconds);
      ofRate = static_cast<double>(last.scans - first.scans) / seconds / kRate;
      frames = static_cast<double>(last.scans - first.scans) / frame;
    }
  } catch (const COxaException& error) {
    state.SkipWithError(error.GetErrorMessage());
    return;
  }
  state.counters["of_rate"] = ofRate;
  state.counters["cpu_share"] = span.ProcessPerSecond();
  state.counters["floor_cpu_share"] = span.FloorPerSecond();
  state.counters["over_floor"] = span.OverFloor();
  char cpu[48];
  std::snprintf(cpu, sizeof cpu, "cpu %.3g %% of a core, ", span.ProcessPerSecond() * 100);
  bench::Goal("delivered rate over the programmed, off 1, " + Shape(channels, frame), std::abs(ofRate - 1), bench::Bound::AtMost,
              0.001, cpu + bench::BesideFloor(span.ProcessPerSecond(), span.FloorPerSecond()) + "; " +
                         bench::OwnCostBesideWake(frames > 0 ? span.process * 1e6 / frames : 0, span.FloorUsPerWake()));
}

// One first Start: the first frame's arrival and the call of Start, in seconds from the call.
struct FirstArrival {
  double first = 0;
  double start = 0;
};

template <typename Sample>
FirstArrival TimeFirstScan(const char* resource, int channels, std::int32_t frame) {
  COxaSession session;
  session.CreateAIChannel(resource, -10.0, 10.0, OxaAIChannelInputModeSingleEnded);
  session.GetDataStream()->SetNumberOfFrames(std::max(8, static_cast<int>(kRate / 2 / frame)));
  session.ConfigureTimingForBufferedIO(frame, OxaTimingClockSourceInternal, kRate, OxaDigitalEdgeRising,
                                       OxaTimingDurationContinuous);
  COxaAnalogRawReader reader(session.GetDataStream());
  std::vector<Sample> buffer(static_cast<std::size_t>(frame) * static_cast<std::size_t>(channels));
  const auto called = Clock::now();
  session.Start();
  const auto started = Clock::now();
  reader.ReadMultipleScans(frame, buffer.data());  // waits for the first frame, as a client does
  const auto arrived = Clock::now();
  session.CleanUp();
  return {std::chrono::duration<double>(arrived - called).count(), std::chrono::duration<double>(started - called).count()};
}

FirstArrival TimeFirstScanOf(int channels, std::int32_t frame) {
  return channels == 64 ? TimeFirstScan<std::uint32_t>("simu://Dev1/ai0:63", 64, frame)
                        : TimeFirstScan<std::uint16_t>("simu://Dev0/ai0:3", 4, frame);
}

// The lateness of a first frame that came `seconds` after the call of Start, in frame periods.
double PeriodsLate(double seconds, std::int32_t frame) {
  const double period = frame / kRate;
  return (seconds - period) / period;
}

// Reports a first scan's figures over the turns, and its goal: within a period either way (no
// frame comes before the call, so lateness is never below -1).
void ReportFirstScans(benchmark::State& state, const std::string& which, int channels, std::int32_t frame,
                      const std::vector<FirstArrival>& turns) {
  std::vector<double> lates, firstMs, startMs;
  for (const FirstArrival& turn : turns) {
    lates.push_back(PeriodsLate(turn.first, frame));
    firstMs.push_back(turn.first * 1e3);
    startMs.push_back(turn.start * 1e3);
  }
  const double late = bench::Median(lates);
  state.counters["first_late"] = late;
  state.counters["first_ms"] = bench::Median(firstMs);
  state.counters["start_ms"] = bench::Median(startMs);
  bench::Goal("first scan's lateness in frame periods from the call of Start, " + which + ", " + Shape(channels, frame), late,
              bench::Bound::AtMost, 1, "turns: " + bench::Turns(lates));
  if (channels == 64 && frame == 10000)
    bench::Goal("Start in ms, " + which + ", " + Shape(channels, frame), bench::Median(startMs), bench::Bound::Below, 5,
                "turns: " + bench::Turns(startMs));
}

// The first frame's arrival from the call of Start, against when it is due (one frame period
// after the call, when its last scan would have been converted): counter first_late, in frame
// periods (goal: within 1 either way), first_ms, the time itself, and start_ms, the call of
// Start itself (goal: under 5 ms at 64 channels x 10,000-scan frames); medians of the turns.
void FirstScan(benchmark::State& state, int channels) {
  const auto frame = static_cast<std::int32_t>(state.range(0));
  std::vector<FirstArrival> turns;
  try {
    for (auto _ : state) {
      turns.push_back(TimeFirstScanOf(channels, frame));
      state.SetIterationTime(turns.back().first);
    }
  } catch (const COxaException& error) {
    state.SkipWithError(error.GetErrorMessage());
    return;
  }
  ReportFirstScans(state, "turns in one process", channels, frame, turns);
}

// The option that makes this program time one first Start and print it: "--first-scan=C,F".
constexpr const char* kFirstScanOption = "--first-scan=";

// Each turn this program again, fresh, timing its first Start (FirstScanChild).
void FreshFirstScan(benchmark::State& state, int channels) {
  const auto frame = static_cast<std::int32_t>(state.range(0));
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) {
    state.SkipWithError("cannot find this program");
    return;
  }
  const std::string command =
      std::string("'") + self + "' " + kFirstScanOption + std::to_string(channels) + "," + std::to_string(frame);
  std::vector<FirstArrival> turns;
  for (auto _ : state) {
    FirstArrival turn;
    FILE* child = popen(command.c_str(), "r");
    const bool read = child != nullptr && std::fscanf(child, "%lf %lf", &turn.first, &turn.start) == 2;
    if (child == nullptr || pclose(child) != 0 || !read) {
      state.SkipWithError("the fresh process did not time its first Start");
      return;
    }
    turns.push_back(turn);
    state.SetIterationTime(turn.first);
  }
  ReportFirstScans(state, "a fresh process's first Start", channels, frame, turns);
}

// In the fresh process: one first Start, its two times on standard output.
int FirstScanChild(const char* shape) {
  int channels = 0, frame = 0;
  if (std::sscanf(shape, "%d,%d", &channels, &frame) != 2 || frame < 1) return 2;
  try {
    const FirstArrival turn = TimeFirstScanOf(channels, frame);
    std::printf("%.9f %.9f\n", turn.first, turn.start);
  } catch (const COxaException& error) {
    std::fprintf(stderr, "%s\n", error.GetErrorMessage());
    return 1;
  }
  return 0;
}

void BM_FirstScanFourChannels(benchmark::State& state) { FirstScan(state, 4); }
void BM_FirstScanSixtyFourChannels(benchmark::State& state) { FirstScan(state, 64); }
void BM_FreshFirstScanFourChannels(benchmark::State& state) { FreshFirstScan(state, 4); }
void BM_FreshFirstScanSixtyFourChannels(benchmark::State& state) { FreshFirstScan(state, 64); }

void BM_FourChannels(benchmark::State& state) { Paced<std::uint16_t>(state, "simu://Dev0/ai0:3", 4); }
void BM_SixtyFourChannels(benchmark::State& state) { Paced<std::uint32_t>(state, "simu://Dev1/ai0:63", 64); }

// Frames of 100 µs, 200 µs, 1 ms and 20 ms at 500,000 scans/s.
#define FRAMES ->Arg(50)->Arg(100)->Arg(500)->Arg(10000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond)
#define FIRST_SCAN_FRAMES ->Arg(50)->Arg(100)->Arg(500)->Arg(10000)->UseManualTime()->Iterations(kFirstScanTurns)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_FreshFirstScanFourChannels) FIRST_SCAN_FRAMES;
BENCHMARK(BM_FreshFirstScanSixtyFourChannels) FIRST_SCAN_FRAMES;
BENCHMARK(BM_FirstScanFourChannels) FIRST_SCAN_FRAMES;
BENCHMARK(BM_FirstScanSixtyFourChannels) FIRST_SCAN_FRAMES;
BENCHMARK(BM_FourChannels) FRAMES;
BENCHMARK(BM_SixtyFourChannels) FRAMES;
#undef FRAMES
#undef FIRST_SCAN_FRAMES

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]).rfind(kFirstScanOption, 0) == 0)
    return FirstScanChild(argv[1] + std::string(kFirstScanOption).size());
  return bench::RunBenchmarks(argc, argv);
}
