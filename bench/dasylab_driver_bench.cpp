// Analog input through the DASYLab board driver (libdlcorvane.so, loaded through the host's
// driver side as DASYLab loads it) beside the same transfer through the board API's C form
// (libcv_lib.so) directly, in one run: the fastest model (0x16D) on four channels at the
// driver's fastest conversion clock (33 MHz / 27), five seconds each in real time. The host
// takes 20-ms blocks from the driver's input ring; the direct reader waits for each frame and
// copies its scans out. Every sample of both is checked against the emulator's signal, so a
// reader that falls behind (the driver's board ring drops its oldest scans) fails the run. The
// counter to watch is the driver's process CPU per second over the direct reader's.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "process_cpu.h"

#include "corvane/cv_lib.h"
#include "corvane/emulator_control.h"
#include "dasylab/DlabDriver.h"

namespace {

using bench::ProcessCpuSeconds;

namespace drv = dlab::drv;

constexpr const char* kBoards = "0x16D";
constexpr std::uint32_t kChannels = 4;
constexpr double kConversions = 33e6 / 27;  // the driver's smallest divider, 26
constexpr std::uint32_t kScansPerSecond = 305555;
constexpr std::uint32_t kBlockScans = 6111;  // 20 ms
constexpr int kSeconds = 5;
double g_directCpuPerSecond = 0.0;

// The board's coding of the bipolar 5-V range, masked and XORed back as the driver's ring holds it.
std::uint16_t Expected(const CvAdapterInfo& board, int channel, std::uint64_t scan) {
  const double volts = cv::emu::analog_signal_volts(0, channel, scan);
  const double steps = (board.analog_in.data_mask | 0xF) + 1.0;
  const double value = std::clamp(std::nearbyint((volts + 5.0) / 10.0 * steps), 0.0, steps - 1);
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(value) & board.analog_in.data_mask);
}

// The first sample that differs, or -1.
long long FirstWrong(const CvAdapterInfo& board, const std::vector<std::uint16_t>& kept) {
  for (std::size_t i = 0; i < kept.size(); ++i)
    if (std::abs(int(kept[i]) - int(Expected(board, int(i % kChannels), i / kChannels))) > 1)
      return static_cast<long long>(i);
  return -1;
}

struct CvLib {
  void* library = dlopen(CV_LIB_PATH, RTLD_NOW | RTLD_LOCAL);
  template <typename F>
  F* Get(const char* name) const {
    return library ? reinterpret_cast<F*>(dlsym(library, name)) : nullptr;
  }
  ~CvLib() {
    if (library) dlclose(library);
  }
};

CvAdapterInfo Board(const CvLib& cv) {
  CvAdapterInfo info{};
  if (auto* get = cv.Get<decltype(__CvGetAdapterInfo)>("__CvGetAdapterInfo")) (void)get(0, &info);
  return info;
}

void Report(benchmark::State& state, double cpu, double wall, std::size_t samples) {
  state.counters["scans_per_s"] = static_cast<double>(samples / kChannels) / wall;
  state.counters["cpu_per_s"] = cpu / wall;
  state.counters["checked_samples"] = static_cast<double>(samples);
}

void BM_CvLibDirect(benchmark::State& state) {
  CvLib cv;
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
  if (getScans == nullptr) {
    state.SkipWithError("libcv_lib.so cannot be loaded");
    return;
  }
  const CvAdapterInfo board = Board(cv);
  const std::uint64_t total = std::uint64_t{kScansPerSecond} * kSeconds;
  std::vector<std::uint16_t> kept;
  kept.reserve(total * kChannels);
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    const int h = acquire(0, AnalogIn, 1);
    std::uint32_t list[kChannels] = {0, 1, 2, 3};
    void* ring = nullptr;
    const std::uint32_t spf = 15278, frames = 8;
    if (h <= 0 || registerBuffer(h, &ring, AnalogIn, frames, spf, kChannels, cv::bufmode::kContinuous) != 0 ||
        init(h, 0x2 | 0xC0 | 0x08 | 0x600, 0, 0, 26, 26, 0x34520, kChannels, list) != 0) {
      state.SkipWithError("the transfer cannot be set up");
      return;
    }
    const double cpu0 = ProcessCpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    (void)start(h);
    while (kept.size() < total * kChannels) {
      if (wait(h, 0x20, 1000) <= 0) break;
      std::uint32_t events = 0;
      (void)getEvents(h, AnalogIn, &events);
      for (std::uint32_t index = 0, valid = 1; valid != 0;) {
        if (getScans(h, spf * 10, 0, &index, &valid) < 0) valid = 0;
        const auto* from = static_cast<const std::uint16_t*>(ring) + std::size_t{index} * kChannels;
        for (std::size_t i = 0; i < std::size_t{valid} * kChannels; ++i)
          kept.push_back(static_cast<std::uint16_t>((from[i] & board.analog_in.data_mask) ^ board.analog_in.data_xor));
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
  kept.resize(std::min<std::size_t>(kept.size(), total * kChannels));
  if (kept.size() < total * kChannels) return state.SkipWithError("the transfer ended early");
  // The direct reader's buffer holds the raw codes: its check decodes them as the driver does.
  if (const long long at = FirstWrong(board, kept); at >= 0)
    return state.SkipWithError(("sample " + std::to_string(at) + " differs from the board's signal").c_str());
  Report(state, cpu, wall, kept.size());
  g_directCpuPerSecond = cpu / wall;
}

void BM_DasylabDriver(benchmark::State& state) {
  CvLib cv;
  const CvAdapterInfo board = Board(cv);
  dlab::BoardDriver driver;
  std::string error;
  if (!driver.Load(DLCORVANE_PATH, &error)) return state.SkipWithError(error.c_str());
  const dlab::BoardDriver::EntryPoints& d = driver.Calls();
  drv::DriverStructView s = driver.Struct();
  const std::uint64_t total = std::uint64_t{kScansPerSecond} * kSeconds;
  const std::uint32_t block = kBlockScans * kChannels;
  std::vector<std::uint16_t> kept;
  kept.reserve(total * kChannels + block);
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    if (driver.InitDevice() == 0) return state.SkipWithError("DRV_InitDevice answered 0");
    for (std::uint32_t c = 0; c < kChannels; ++c) s.SetAiEnabled(c, true);
    s.Put<std::uint32_t>(drv::kSettings + 20, 0);  // channel list start: Continuous
    s.Put<double>(drv::kSampleRate, kConversions);
    s.Put<std::uint32_t>(drv::kInputBlock, block);
    if (d.TestStruct() == 0) return state.SkipWithError("DRV_TestStruct answered 0");
    const double cpu0 = ProcessCpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    if (d.StartMeas() == 0) return state.SkipWithError("DRV_StartMeas answered 0");
    auto last = wall0;
    while (kept.size() < total * kChannels) {
      if (d.GetInputBufStatus() == 1) {
        const std::uint16_t* at = d.GetInputBuf();
        kept.insert(kept.end(), at, at + block);
        (void)d.AdvanceInputBuf();
        last = std::chrono::steady_clock::now();
        continue;
      }
      if (std::chrono::steady_clock::now() - last > std::chrono::seconds(2)) break;
      // The host's next cycle: a quarter of a block later.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    cpu = ProcessCpuSeconds() - cpu0;
    (void)d.StopMeas();
  }
  kept.resize(std::min<std::size_t>(kept.size(), total * kChannels));
  if (kept.size() < total * kChannels) return state.SkipWithError("the measurement ended early");
  if (const long long at = FirstWrong(board, kept); at >= 0)
    return state.SkipWithError(("sample " + std::to_string(at) + " differs from the board's signal").c_str());
  Report(state, cpu, wall, kept.size());
  if (g_directCpuPerSecond > 0) state.counters["cpu_over_direct"] = cpu / wall / g_directCpuPerSecond;
}

BENCHMARK(BM_CvLibDirect)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_DasylabDriver)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  cv::emu::configure_boards(kBoards);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
