// How to read: the last lines are the goals, client_over_floor (at most 1.2 at every frame size):
// client_pct_core_per_MSps is the client's CPU (every thread of this process: the reader, the
// core, the plug-in's worker and the module library it calls) as a percentage of one core per
// million samples a second; device_pct_core_per_MSps is ntvn-sim's, the module, kept apart.
// floor_pct_core_per_MSps is the same frames moved by the bare path, in this process: the least
// this machine charges for a frame's wake-ups and system calls in this design. The two take
// turns, each first in alternate turns, and each runs alone, with no other thread of the bench
// beside it (a thread waking beside a side makes that side cheaper here, so a floor beside one
// side only would flatter it); client_over_floor is the median of the turns' own ratios (every
// turn's shown on the goal's line); the other figures are medians of the turns.
//
// The read path from an emulated Netvane module: buffered acquisitions at the fastest analog
// input layer's rate (the 0x202's 20,000 scans per second) for ten seconds a turn, every sample
// checked against the emulator's coding of its signal, nothing lost. The module runs in ntvn-sim,
// a process of its own, so this process's CPU time is the client's alone.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include <oxadaq/OxaException.h>
#include <oxadaq/OxaReaders.h>
#include <oxadaq/OxaSession.h>

#include "emu/layers.h"
#include "goal.h"
#include "process_cpu.h"

extern char** environ;

using namespace OxaDaq;
namespace emu = ntvn::emu;

namespace {

constexpr int kChannels = 4;
constexpr double kRate = 20000.0;
constexpr int kFrames = 64;
constexpr int kSeconds = 10;  // each side's turn
constexpr int kTurns = 5;     // of each side, alternately

// ntvn-sim serving one 0x202 layer at an address of this process's own, until destroyed.
class SimulatedModule {
 public:
  explicit SimulatedModule(std::string address) : address_(std::move(address)) {
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string program = NTVN_SIM_PATH;
    std::string models = "0x202";
    char* argv[] = {program.data(), address_.data(), models.data(), nullptr};
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    // Serving once it says "ready".
    std::string said;
    char c = 0;
    while (pid_ > 0 && said.find("ready") == std::string::npos && read(out[0], &c, 1) == 1) said += c;
    ready_ = said.find("ready") != std::string::npos;
    close(out[0]);
  }
  ~SimulatedModule() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  SimulatedModule(const SimulatedModule&) = delete;
  SimulatedModule& operator=(const SimulatedModule&) = delete;
  [[nodiscard]] bool Ready() const { return ready_; }
  // CPU seconds of the module's threads so far, summed from the scheduler's account of each.
  [[nodiscard]] double CpuSeconds() const {
    double seconds = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/task", error)) {
      std::ifstream in(task.path() / "schedstat");
      double ns = 0;
      if (in >> ns) seconds += ns * 1e-9;
    }
    return seconds;
  }

 private:
  std::string address_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

// The process's page faults and the times its threads slept (every thread, as getrusage counts).
struct Disturbances {
  double faults = 0;
  double sleeps = 0;
};
Disturbances DisturbancesSoFar() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return {static_cast<double>(r.ru_minflt + r.ru_majflt), static_cast<double>(r.ru_nvcsw)};
}


// Two loopback UDP sockets connected to each other; false when the system refuses.
bool ConnectedPair(int (&fd)[2]) {
  sockaddr_in at[2]{};
  for (int i = 0; i < 2; ++i) {
    fd[i] = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    at[i].sin_family = AF_INET;
    at[i].sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at[i];
    if (fd[i] < 0 || bind(fd[i], reinterpret_cast<sockaddr*>(&at[i]), sizeof at[i]) != 0 ||
        getsockname(fd[i], reinterpret_cast<sockaddr*>(&at[i]), &size) != 0)
      return false;
  }
  return connect(fd[0], reinterpret_cast<sockaddr*>(&at[1]), sizeof at[1]) == 0 &&
         connect(fd[1], reinterpret_cast<sockaddr*>(&at[0]), sizeof at[0]) == 0;
}

// The design's frame path with nothing else: a device process answers a small request with the
// frame's datagram when the frame is due; a worker thread here asks, receives, puts the frame
// into a ring of fresh pages and wakes the reader, which copies it out. The process's CPU seconds
// for `scans` scans, or a negative number when the path could not be set up.
double BareFramePathCpuSeconds(std::int32_t frame, std::int64_t scans) {
  const std::size_t frameBytes = static_cast<std::size_t>(frame) * kChannels * sizeof(std::uint16_t);
  const std::int64_t frames = scans / frame;
  int fd[2] = {-1, -1};
  if (!ConnectedPair(fd)) return -1;
  std::vector<unsigned char> datagram(24 + frameBytes, 0x5A);  // the size of a wait's answer with a frame
  const auto period = std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 * frame / kRate));
  const pid_t device = fork();
  if (device == 0) {
    close(fd[0]);
    timespec due{};
    clock_gettime(CLOCK_MONOTONIC, &due);
    unsigned char request[64];
    for (std::int64_t i = 0; i < frames && recv(fd[1], request, sizeof request, 0) > 0; ++i) {
      const std::int64_t ns = due.tv_nsec + period.count();
      due.tv_sec += static_cast<time_t>(ns / 1'000'000'000);
      due.tv_nsec = static_cast<long>(ns % 1'000'000'000);
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
      }
      (void)send(fd[1], datagram.data(), datagram.size(), 0);
    }
    _exit(0);
  }
  close(fd[1]);
  if (device < 0) {
    close(fd[0]);
    return -1;
  }
  // Made after the fork, so that writing it costs no copy of a page the device shares.
  std::vector<std::uint16_t> out(static_cast<std::size_t>(scans) * kChannels);
  const double started = bench::ProcessCpuSeconds();
  std::unique_ptr<unsigned char, decltype(&std::free)> ring(static_cast<unsigned char*>(std::calloc(kFrames, frameBytes)), &std::free);
  std::mutex lock;
  std::condition_variable moved;
  std::int64_t written = 0;
  std::thread worker([&] {
    std::vector<unsigned char> in(datagram.size() + 64);
    const unsigned char request[32] = {};
    for (std::int64_t i = 0; i < frames; ++i) {
      if (send(fd[0], request, sizeof request, 0) < 0 || recv(fd[0], in.data(), in.size(), 0) < 24) break;
      {
        const std::lock_guard<std::mutex> hold(lock);
        std::memcpy(ring.get() + static_cast<std::size_t>(i % kFrames) * frameBytes, in.data() + 24, frameBytes);
        written = i + 1;
      }
      moved.notify_all();
    }
  });
  for (std::int64_t i = 0; i < frames; ++i) {
    std::unique_lock<std::mutex> hold(lock);
    if (!moved.wait_for(hold, std::chrono::seconds(5), [&] { return written > i; })) break;
    std::memcpy(out.data() + static_cast<std::size_t>(i) * frame * kChannels,
                ring.get() + static_cast<std::size_t>(i % kFrames) * frameBytes, frameBytes);
  }
  worker.join();
  const double cpu = bench::ProcessCpuSeconds() - started;
  close(fd[0]);
  int status = 0;
  while (waitpid(device, &status, 0) < 0 && errno == EINTR) {
  }
  return cpu;
}

// One turn of the client: a session started, read frame by frame and checked, then stopped.
struct ClientTurn {
  std::string error;  // empty when every sample came as the signal says
  double wall = 0;
  double cpu = 0;     // the process
  double device = 0;  // ntvn-sim's
  double faults = 0;
  double sleeps = 0;
};

ClientTurn RunClient(const SimulatedModule& module, const std::string& address, std::int32_t frame, std::int64_t scans) {
  const emu::ModelTraits& traits = *emu::traits_of(0x202);
  ClientTurn turn;
  std::int64_t wrong = 0;
  try {
    COxaSession session;
    session.CreateAIChannel("ntvn://" + address + "/Dev0/ai0:3", -10.0, 10.0, OxaAIChannelInputModeSingleEnded);
    session.GetDataStream()->SetNumberOfFrames(kFrames);
    session.GetDataStream()->SetOverUnderRun(0);  // a lost scan ends the run with an overrun
    session.ConfigureTimingForBufferedIO(frame, OxaTimingClockSourceInternal, kRate, OxaDigitalEdgeRising,
                                         OxaTimingDurationContinuous);
    session.GetTiming()->SetTimeout(5000);
    COxaAnalogRawReader reader(session.GetDataStream());
    // Kept whole and checked after the run, so the check's arithmetic is not counted as the read's.
    std::vector<std::uint16_t> raw(static_cast<std::size_t>(scans) * kChannels);
    const auto wallStarted = std::chrono::steady_clock::now();
    const double started = bench::ProcessCpuSeconds();
    const double deviceStarted = module.CpuSeconds();
    const Disturbances disturbed = DisturbancesSoFar();
    session.Start();
    for (std::int64_t first = 0; first < scans; first += frame)
      reader.ReadMultipleScans(frame, raw.data() + static_cast<std::size_t>(first) * kChannels);
    turn.cpu = bench::ProcessCpuSeconds() - started;
    turn.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStarted).count();
    turn.device = module.CpuSeconds() - deviceStarted;
    const Disturbances now = DisturbancesSoFar();
    turn.faults = now.faults - disturbed.faults;
    turn.sleeps = now.sleeps - disturbed.sleeps;
    for (std::int64_t scan = 0; scan < scans; ++scan) {
      for (int c = 0; c < kChannels; ++c) {
        const std::uint32_t expected = emu::encode_input(
            traits, static_cast<std::uint32_t>(c), emu::signal_volts(emu::default_signal(traits, c), static_cast<std::uint64_t>(scan)), 2, c);
        if (raw[static_cast<std::size_t>(scan) * kChannels + static_cast<std::size_t>(c)] != expected) ++wrong;
      }
    }
    if (session.GetDataStream()->GetTotalScans() < scans) ++wrong;
    session.Stop();
    session.CleanUp();
  } catch (const COxaException& error) {
    turn.error = "acquisition failed: " + std::to_string(error.GetError());
    return turn;
  }
  if (wrong != 0) turn.error = std::to_string(wrong) + " samples differ from the signal";
  return turn;
}

void BM_NetvaneBufferedInput(benchmark::State& state) {
  const std::string address = "127.62." + std::to_string(getpid() % 250 + 1) + ".1";
  SimulatedModule module(address);
  if (!module.Ready()) {
    state.SkipWithError("ntvn-sim did not start");
    return;
  }
  const auto frame = static_cast<std::int32_t>(state.range(0));
  constexpr std::int64_t kScans = static_cast<std::int64_t>(kRate) * kSeconds;
  const double megasamples = static_cast<double>(kScans) * kChannels / 1e6;
  // Percent of a core per MS/s: CPU seconds per second over MS/s, as CPU ms per million samples / 10.
  const auto percent = [&](double seconds) { return seconds * 1e2 / megasamples; };
  std::vector<double> client, bare, device, ratios, wall, faults, sleeps;
  for (auto _ : state) {
    for (int t = 0; t < kTurns; ++t) {
      // The two sides take turns first, so that a drift of the machine's load falls on both.
      const bool bareFirst = t % 2 != 0;
      const double bareBefore = bareFirst ? BareFramePathCpuSeconds(frame, kScans) : 0;
      const ClientTurn turn = RunClient(module, address, frame, kScans);
      if (!turn.error.empty()) {
        state.SkipWithError(turn.error.c_str());
        return;
      }
      const double cost = bareFirst ? bareBefore : BareFramePathCpuSeconds(frame, kScans);
      client.push_back(percent(turn.cpu));
      device.push_back(percent(turn.device));
      // Without the bare path there is no figure, and the goal is not met.
      ratios.push_back(cost > 0 ? turn.cpu / cost : std::numeric_limits<double>::infinity());
      if (cost > 0) bare.push_back(percent(cost));
      wall.push_back(turn.wall);
      faults.push_back(turn.faults * frame / static_cast<double>(kScans));
      sleeps.push_back(turn.sleeps * frame / static_cast<double>(kScans));
    }
  }
  const double clientFigure = bench::Median(client), bareFigure = bench::Median(bare);
  state.SetIterationTime(bench::Median(wall));
  state.counters["scans/s"] = static_cast<double>(kScans) / bench::Median(wall);
  state.counters["cpu_ms_per_Msample"] = clientFigure * 10;
  state.counters["client_pct_core_per_MSps"] = clientFigure;
  state.counters["device_pct_core_per_MSps"] = bench::Median(device);
  if (!bare.empty()) {
    state.counters["floor_pct_core_per_MSps"] = bareFigure;
    state.counters["client_over_floor"] = bench::Median(ratios);
  }
  char beside[160];
  std::snprintf(beside, sizeof beside, "client %.3g, bare path %.3g %% of a core per MS/s; turns: ", clientFigure, bareFigure);
  bench::Goal("Netvane client over its bare frame path, " + std::to_string(frame) + "-scan frames (median of the turns)",
              bench::Median(ratios), bench::Bound::AtMost, 1.2, beside + bench::Turns(ratios));
  state.counters["scans"] = static_cast<double>(kScans);
  state.counters["client_faults_per_frame"] = bench::Median(faults);
  state.counters["client_sleeps_per_frame"] = bench::Median(sleeps);
}

BENCHMARK(BM_NetvaneBufferedInput)->ArgName("frame")->Arg(1000)->Arg(200)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) { return bench::RunBenchmarks(argc, argv); }
