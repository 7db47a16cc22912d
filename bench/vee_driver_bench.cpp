// Analog input through the HP VEE driver (libhpcorvane.so, loaded by path beside the host's
// services as the host loads it) beside the same acquisition through the board API's C form
// (libcv_lib.so, loaded by path with its symbols kept local: linked in, its functions of the
// same names as the Windows form's would take the driver's calls) in one run. The fastest model
// (0x16D) on four channels at 550,000 scans/s (both clocks continuous), five seconds each in
// real time. Both readers hand the host volts: the host takes 20-ms blocks from the driver;
// the direct reader waits for each frame and converts its scans with the same coding. Every
// sample of both is checked against the emulator's signal, so a reader that falls behind
// fails the run. The counter to watch is the driver's process CPU per second over the direct
// reader's; the bench's own copy of the host's arrays, kept for the check, is not counted.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "corvane/cv_lib.h"
#include "corvane/emulator_control.h"
#include "vee/VeeRecord.h"

namespace {

constexpr const char* kBoards = "0x16D";
constexpr std::uint32_t kChannels = 4;
constexpr std::uint32_t kScansPerSecond = 550'000;
constexpr std::int32_t kBlockScans = 11'000;  // 20 ms
constexpr int kSeconds = 5;
// The +-10 V range of a 16-bit board: one code is 20 V / 65536.
constexpr double kVoltsPerCode = 20.0 / 65536;
constexpr double kTolerance = 2 * kVoltsPerCode;
double g_directCpuPerSecond = 0.0;

double CpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
double ProcessCpuSeconds() { return CpuSeconds(CLOCK_PROCESS_CPUTIME_ID); }

// The first sample that differs from the board's signal, or -1. Blocks of `blockScans` scans
// hold their samples channel by channel (the host's arrays), or scan by scan when 0.
long long FirstWrong(const std::vector<double>& kept, std::size_t blockScans = 0) {
  const std::size_t block = blockScans * kChannels;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    std::size_t channel = i % kChannels, scan = i / kChannels;
    if (block) {
      const std::size_t within = i % block;
      channel = within / blockScans;
      scan = i / block * blockScans + within % blockScans;
    }
    if (std::abs(kept[i] - cv::emu::analog_signal_volts(0, int(channel), scan)) > kTolerance)
      return static_cast<long long>(i);
  }
  return -1;
}

void Report(benchmark::State& state, double cpu, double wall, std::size_t samples) {
  state.counters["scans_per_s"] = static_cast<double>(samples / kChannels) / wall;
  state.counters["cpu_per_s"] = cpu / wall;
  state.counters["checked_samples"] = static_cast<double>(samples);
}

struct Library {
  void* handle;
  explicit Library(const char* path) : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
  template <typename F>
  F* Get(const char* name) const {
    return handle ? reinterpret_cast<F*>(dlsym(handle, name)) : nullptr;
  }
  ~Library() {
    if (handle) dlclose(handle);
  }
};

void BM_CvLibDirect(benchmark::State& state) {
  Library cv(CV_LIB_PATH);
  auto* acquire = cv.Get<decltype(CvAcquireSubsystem)>("CvAcquireSubsystem");
  auto* registerBuffer = cv.Get<decltype(_CvRegisterBuffer)>("_CvRegisterBuffer");
  auto* unregisterBuffer = cv.Get<decltype(_CvUnregisterBuffer)>("_CvUnregisterBuffer");
  auto* init = cv.Get<decltype(_CvAInAsyncInit)>("_CvAInAsyncInit");
  auto* start = cv.Get<decltype(_CvAInAsyncStart)>("_CvAInAsyncStart");
  auto* stop = cv.Get<decltype(_CvAInAsyncStop)>("_CvAInAsyncStop");
  auto* term = cv.Get<decltype(_CvAInAsyncTerm)>("_CvAInAsyncTerm");
  auto* wait = cv.Get<decltype(_CvWaitForEvent)>("_CvWaitForEvent");
  auto* getEvents = cv.Get<decltype(_CvGetUserEvents)>("_CvGetUserEvents");
  auto* setEvents = cv.Get<decltype(_CvSetUserEvents)>("_CvSetUserEvents");
  auto* getScans = cv.Get<decltype(_CvAInGetScans)>("_CvAInGetScans");
  if (getScans == nullptr) return state.SkipWithError("libcv_lib.so cannot be loaded");
  const std::uint64_t total = std::uint64_t{kScansPerSecond} * kSeconds;
  // Touched before the clock runs: the pages' first faults are no reader's cost.
  std::vector<double> kept(total * kChannels + std::size_t{10} * 55'000 * kChannels);
  std::size_t filled = 0;
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    const int h = acquire(0, AnalogIn, 1);
    std::uint32_t list[kChannels] = {0, 1, 2, 3};
    void* ring = nullptr;
    const std::uint32_t spf = 55'000, frames = 64;  // the driver's geometry: 10 blocks a second
    // Bipolar, 10-V span, both clocks continuous: the driver's configuration word.
    if (h <= 0 || registerBuffer(h, &ring, AnalogIn, frames, spf, kChannels, cv::bufmode::kContinuous) != 0 ||
        init(h, 0x2 | 0x4 | 0xC0 | 0x18 | 0x600, 0, 0, 26, 26, 0x34520, kChannels, list) != 0) {
      return state.SkipWithError("the transfer cannot be set up");
    }
    const double cpu0 = ProcessCpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    (void)start(h);
    while (filled < total * kChannels) {
      if (wait(h, 0x20, 1000) <= 0) break;
      std::uint32_t events = 0;
      (void)getEvents(h, AnalogIn, &events);
      for (std::uint32_t index = 0, valid = 1; valid != 0;) {
        if (getScans(h, spf * 10, 0, &index, &valid) < 0) valid = 0;
        const auto* from = static_cast<const std::uint16_t*>(ring) + std::size_t{index} * kChannels;
        const std::size_t n = std::min(std::size_t{valid} * kChannels, kept.size() - filled);
        for (std::size_t i = 0; i < n; ++i) kept[filled + i] = double(from[i] ^ 0x8000) * kVoltsPerCode - 10.0;
        filled += n;
      }
      (void)setEvents(h, AnalogIn, 0x20);
    }
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    cpu = ProcessCpuSeconds() - cpu0;
    (void)stop(h);
    (void)term(h);
    (void)unregisterBuffer(h, ring, AnalogIn);
    (void)acquire(h, AnalogIn, 0);
  }
  if (filled < total * kChannels) return state.SkipWithError("the transfer ended early");
  kept.resize(total * kChannels);
  if (const long long at = FirstWrong(kept); at >= 0)
    return state.SkipWithError(("sample " + std::to_string(at) + " differs from the board's signal").c_str());
  Report(state, cpu, wall, kept.size());
  g_directCpuPerSecond = cpu / wall;
}

// An integer array as the host passes it.
struct HostIntegers {
  std::int32_t values[kChannels];
  std::int32_t size = kChannels;
  VeeContainer c{};
  explicit HostIntegers(std::int32_t first, std::int32_t step) {
    for (std::uint32_t i = 0; i < kChannels; ++i) values[i] = first + step * std::int32_t(i);
    c.type = kVeeInteger;
    c.dimensions = 1;
    c.sizes = &size;
    c.data = values;
  }
};

void BM_VeeDriver(benchmark::State& state) {
  Library driver(HPCORVANE_PATH);
  auto* open = driver.Get<std::int32_t(std::int32_t)>("OpenAdapter");
  auto* close = driver.Get<void(std::int32_t)>("CloseAdapter");
  auto* stopMeas = driver.Get<void(std::int32_t)>("StopMeas");
  auto* aInInit = driver.Get<void(std::int32_t, const VeeContainer*, const VeeContainer*, std::int32_t, std::int32_t,
                                  std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                  std::int32_t, std::int32_t, std::int32_t)>("AInInit");
  auto* getData = driver.Get<VeeContainer*(std::int32_t, std::int32_t, double*)>("GetAnalogData");
  if (getData == nullptr) return state.SkipWithError(dlerror());
  const std::uint64_t total = std::uint64_t{kScansPerSecond} * kSeconds;
  std::vector<double> kept(total * kChannels + std::size_t{kBlockScans} * kChannels);
  std::size_t filled = 0;
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    vee::ClearRecord();
    const std::int32_t h = open(0);
    const HostIntegers channels(0, 1), gains(0, 0);
    constexpr std::int32_t kContinuousClock = 2;
    aInInit(h, &channels.c, &gains.c, kScansPerSecond, kScansPerSecond * kChannels, 0, 1, 1, kContinuousClock,
            kContinuousClock, 0, 0, 0, 0);
    if (!vee::RaisedErrors().empty())
      return state.SkipWithError(("AInInit raised " + std::to_string(vee::RaisedErrors()[0].number)).c_str());
    const double cpu0 = ProcessCpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    auto last = wall0;
    double keeping = 0;
    while (filled < total * kChannels) {
      double span = 0;
      if (VeeContainer* c = getData(h, kBlockScans, &span)) {
        // The host keeps the array as it came: channel by channel. Keeping it for the check is
        // the bench's work, not the reader's (the direct reader converts straight into `kept`),
        // so its CPU is left out.
        const double copy0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const auto* v = static_cast<const double*>(c->data);
        std::copy(v, v + std::size_t{kBlockScans} * kChannels, kept.begin() + std::ptrdiff_t(filled));
        keeping += CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - copy0;
        filled += std::size_t{kBlockScans} * kChannels;
        vee::FreeContainer(c);
        last = std::chrono::steady_clock::now();
        continue;
      }
      if (!vee::RaisedErrors().empty() || std::chrono::steady_clock::now() - last > std::chrono::seconds(2)) break;
      // The host's next cycle (the driver has already paused 1 ms): a block later, or with
      // the second argument a frame later, when the driver's next scans can first be there.
      std::this_thread::sleep_for(std::chrono::milliseconds(state.range(0)));
    }
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    cpu = ProcessCpuSeconds() - cpu0 - keeping;
    stopMeas(h);
    close(h);
  }
  if (!vee::RaisedErrors().empty())
    return state.SkipWithError(("the driver raised " + std::to_string(vee::RaisedErrors()[0].number)).c_str());
  if (filled < total * kChannels) return state.SkipWithError("the measurement ended early");
  kept.resize(total * kChannels);
  if (const long long at = FirstWrong(kept, kBlockScans); at >= 0)
    return state.SkipWithError(("sample " + std::to_string(at) + " differs from the board's signal").c_str());
  Report(state, cpu, wall, kept.size());
  if (g_directCpuPerSecond > 0) state.counters["cpu_over_direct"] = cpu / wall / g_directCpuPerSecond;
}

BENCHMARK(BM_CvLibDirect)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
// The host's pause after an empty read in ms: a block's time less the driver's pause, and a
// frame's (the driver's ring takes 10 frames a second).
BENCHMARK(BM_VeeDriver)->Arg(19)->Arg(99)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  cv::emu::configure_boards(kBoards);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
