// The add-in's analog-input worker at the fastest model's rate (0x16D: 2.2 M conversions/s,
// four channels, 550,000 scans/s) into the form's 7,000,000-sample FIFO for three seconds in
// real time, beside the same acquisition driven directly through cv_lib (loaded by path, as it
// shares export names with corvane32), in the same run. Every sample that reached the FIFO or
// the direct reader's copy is checked against the emulator's signal. The counters give the
// process's CPU time per second of acquisition (the emulated board's producer included in
// both) and the worker's ratio to the direct path (goal: at most 1.5).
#include <dlfcn.h>

#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "AnalogInput.h"
#include "FifoBuffer.h"
#include "corvane/corvane32.h"
#include "corvane/emulator_control.h"
#include "process_cpu.h"

namespace {

using quillon::AInRun;
using quillon::ComputeAInRun;
using quillon::kAInEvents;

constexpr DWORD kChannels = 4;
constexpr DWORD kRate = 550000;
constexpr auto kRun = std::chrono::seconds(3);
constexpr DWORD kConfig = 0x6 | 0x58 | 0x600;  // bipolar 10 V, internal list clock, 33 MHz
double direct_cpu_per_second = 0;

using bench::ProcessCpuSeconds;

// Every sample against what the emulated inputs showed (the ±10 V range at 16 bits).
bool CheckSamples(HANDLE adapter, const std::vector<std::uint16_t>& raw, std::string& why) {
  const DWORD scans = static_cast<DWORD>(raw.size() / kChannels);
  std::vector<double> volts(raw.size());
  const DWORD list[kChannels] = {0, 1, 2, 3};
  if (!CvAInScanToVolts(adapter, kConfig, kChannels, list, raw.data(), volts.data(), scans)) {
    why = "no conversion";
    return false;
  }
  for (std::size_t i = 0; i < volts.size(); ++i)
    if (std::fabs(volts[i] - cv::emu::analog_signal_volts(0, int(i % kChannels), i / kChannels)) > 20.0 / 65536 * 2) {
      why = "sample " + std::to_string(i) + " differs from the board's signal";
      return false;
    }
  return true;
}

void BM_CvLibDirect(benchmark::State& state) {
  void* lib = dlopen(CV_LIB_PATH, RTLD_NOW | RTLD_LOCAL);
  if (!lib) return state.SkipWithError(dlerror());
  auto sym = [&](const char* name) { return dlsym(lib, name); };
  auto acquire = reinterpret_cast<int (*)(int, std::uint32_t, int)>(sym("CvAcquireSubsystem"));
  auto reg = reinterpret_cast<int (*)(int, void**, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t)>(sym("_CvRegisterBuffer"));
  auto unreg = reinterpret_cast<int (*)(int, void*, std::uint32_t)>(sym("_CvUnregisterBuffer"));
  auto arm = reinterpret_cast<int (*)(int, std::uint32_t, std::uint32_t)>(sym("_CvSetUserEvents"));
  auto get = reinterpret_cast<int (*)(int, std::uint32_t, std::uint32_t*)>(sym("_CvGetUserEvents"));
  auto wait = reinterpret_cast<int (*)(int, std::uint32_t, std::uint32_t)>(sym("_CvWaitForEvent"));
  auto init = reinterpret_cast<int (*)(int, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                       std::uint32_t, const std::uint32_t*)>(sym("_CvAInAsyncInit"));
  auto start = reinterpret_cast<int (*)(int)>(sym("_CvAInAsyncStart"));
  auto stop = reinterpret_cast<int (*)(int)>(sym("_CvAInAsyncStop"));
  auto term = reinterpret_cast<int (*)(int)>(sym("_CvAInAsyncTerm"));
  auto scans = reinterpret_cast<int (*)(int, std::uint32_t, std::uint32_t, std::uint32_t*, std::uint32_t*)>(sym("_CvAInGetScans"));
  const AInRun run = ComputeAInRun(kRate, kChannels, 0, 0x2, 0x4, 0, 0);
  // Touched before the run, as the FIFO's storage is: page faults are no part of either path.
  std::vector<std::uint16_t> kept(std::size_t{kRate} * kChannels * 4);
  std::size_t filled = 0;
  double cpu = 0, wall = 0;
  double waits = 0;
  for (auto _ : state) {
    const int h = acquire(0, AnalogIn, 1);
    void* ring = nullptr;
    const std::uint32_t list[kChannels] = {0, 1, 2, 3};
    if (h <= 0 || reg(h, &ring, AnalogIn, run.frames, run.scansPerFrame, kChannels, 0x1) != 0 ||
        arm(h, AnalogIn, kAInEvents) != 0 ||
        init(h, run.config, 0, 0, 0, run.listDivisor, kAInEvents, kChannels, list) != 0 || start(h) != 0)
      return state.SkipWithError("cannot start the direct transfer");
    const double cpu0 = ProcessCpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - wall0 < kRun) {
      if (wait(h, eDataReady, 1000) < 0) break;
      ++waits;
      std::uint32_t events = 0, first = 0, count = 0;
      (void)get(h, AnalogIn, &events);
      while (scans(h, 0xFFFFFF, 0, &first, &count) == 0 && count != 0) {
        const auto* at = static_cast<const std::uint16_t*>(ring) + std::size_t{first} * kChannels;
        const std::size_t n = std::min(std::size_t{count} * kChannels, kept.size() - filled);
        std::memcpy(kept.data() + filled, at, n * sizeof(std::uint16_t));
        filled += n;
      }
      (void)arm(h, AnalogIn, kAInEvents);
    }
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    cpu = ProcessCpuSeconds() - cpu0;
    (void)stop(h);
    (void)term(h);
    (void)unreg(h, ring, AnalogIn);
    (void)acquire(h, AnalogIn, 0);
  }
  dlclose(lib);
  kept.resize(filled);
  HANDLE driver, adapter;
  DWORD error, count;
  std::string why;
  if (!CvDriverOpen(&driver, &error, &count) || !_CvAdapterOpen(0, &error, &adapter)) return state.SkipWithError("no board");
  if (!CheckSamples(adapter, kept, why)) state.SkipWithError(why.c_str());
  (void)_CvAdapterClose(adapter, &error);
  (void)CvDriverClose(driver, &error);
  direct_cpu_per_second = cpu / wall;
  state.counters["cpu_s_per_s"] = cpu / wall;
  state.counters["checked_samples"] = static_cast<double>(kept.size());
  state.counters["waits"] = waits;
}

void BM_QuillonWorker(benchmark::State& state) {
  HANDLE driver, adapter;
  DWORD error, count;
  if (!CvDriverOpen(&driver, &error, &count) || !_CvAdapterOpen(0, &error, &adapter)) return state.SkipWithError("no board");
  quillon::TFIFOBuffer fifo(7000000);
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    fifo.Reset();
    quillon::TAnalogInput ai(adapter);
    ai.Channels = kChannels;
    ai.ScanRate = kRate;
    ai.TypeBits = 0x2;
    ai.RangeBits = 0x4;
    for (DWORD c = 0; c < kChannels; ++c) ai.ChannelList[c] = c;
    ai.OnData = [&](const std::uint16_t* samples, DWORD n, DWORD) { fifo.PutDroppingOnOverrun(samples, n); };
    const double cpu0 = ProcessCpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    ai.Resume();
    std::this_thread::sleep_for(kRun);
    ai.StopRun();
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    cpu = ProcessCpuSeconds() - cpu0;
  }
  const auto s = fifo.Snapshot();
  std::vector<std::uint16_t> raw(static_cast<std::size_t>(fifo.Waiting()));
  std::string why;
  if (s.overrun || s.readPos != 0) state.SkipWithError("the FIFO overran");
  else if (fifo.Take(raw.data(), raw.size()) != raw.size() || !CheckSamples(adapter, raw, why)) state.SkipWithError(why.c_str());
  (void)_CvAdapterClose(adapter, &error);
  (void)CvDriverClose(driver, &error);
  state.counters["cpu_s_per_s"] = cpu / wall;
  state.counters["checked_samples"] = static_cast<double>(raw.size());
  if (direct_cpu_per_second > 0) state.counters["ratio_to_direct"] = (cpu / wall) / direct_cpu_per_second;
}

BENCHMARK(BM_CvLibDirect)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_QuillonWorker)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  cv::emu::configure_boards("0x16D");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
