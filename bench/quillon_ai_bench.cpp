// How to read: the last line is the goal, x_direct (at most 1.5): the add-in's analog-input worker's
// process CPU per second over cv_lib driven directly, the median of five turns' ratios, with the
// floor beside it.
//
// The worker at the fastest model's rate (0x16D: 2.2 M conversions/s, four channels, 550,000
// scans/s) into the form's 7,000,000-sample FIFO, beside the same acquisition driven directly
// through cv_lib (loaded by path, as it shares export names with corvane32): two seconds of each in
// turn, five times, after an unmeasured half second of each. Every sample that reached the FIFO or
// the direct reader's copy is checked against the emulator's signal after its turn.
//
// Counters: worker_cpu_per_s and direct_cpu_per_s, the process's CPU (every thread, the emulated
// board's included) per second; floor_cpu_per_s, a thread that only sleeps and wakes twice a frame
// (the board's pacing and the reader), run beside each turn; *_over_floor, each path over it.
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
#include "goal.h"
#include "private_state_folder.h"
#include "wake_floor.h"

namespace {

using quillon::AInRun;
using quillon::ComputeAInRun;
using quillon::kAInEvents;

constexpr DWORD kChannels = 4;
constexpr DWORD kRate = 550000;
constexpr DWORD kConfig = 0x6 | 0x58 | 0x600;  // bipolar 10 V, internal list clock, 33 MHz
constexpr auto kWarmUp = std::chrono::milliseconds(500);
constexpr auto kTurn = std::chrono::milliseconds(2000);
constexpr int kTurns = 5;
const AInRun kRun = ComputeAInRun(kRate, kChannels, 0, 0x2, 0x4, 0, 0);
// A frame wakes two threads on either path: the emulated board's pacing and the reader (the
// direct reader, or the add-in's worker).
const double kFloorWakesPerSecond = bench::WakesPerSecond(double{kRate} / kRun.scansPerFrame, 2);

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

// A turn of one path: its CPU beside the floor's over the same span, and why it failed ("" if not).
struct Turn {
  bench::CpuSpan span;
  std::string error;
};

// cv_lib driven directly, as a program using the C calling form would: wait for each frame, copy
// it out. Loaded by path, once.
class Direct {
 public:
  Direct() : lib_(dlopen(CV_LIB_PATH, RTLD_NOW | RTLD_LOCAL)) {}
  Direct(const Direct&) = delete;
  Direct& operator=(const Direct&) = delete;
  ~Direct() {
    if (lib_) dlclose(lib_);
  }
  [[nodiscard]] bool Loaded() const { return scans_ != nullptr; }

  // `kept` is touched before the run, as the FIFO's storage is: page faults are no part of either path.
  Turn Run(std::chrono::milliseconds length, std::vector<std::uint16_t>& kept) {
    Turn turn;
    const int h = acquire_(0, AnalogIn, 1);
    void* ring = nullptr;
    const std::uint32_t list[kChannels] = {0, 1, 2, 3};
    if (h <= 0 || reg_(h, &ring, AnalogIn, kRun.frames, kRun.scansPerFrame, kChannels, 0x1) != 0 ||
        arm_(h, AnalogIn, kAInEvents) != 0 ||
        init_(h, kRun.config, 0, 0, 0, kRun.listDivisor, kAInEvents, kChannels, list) != 0 || start_(h) != 0) {
      turn.error = "cannot start the direct transfer";
      if (h > 0) (void)acquire_(h, AnalogIn, 0);
      return turn;
    }
    std::size_t filled = 0;
    const bench::WakeFloor floor(kFloorWakesPerSecond);
    const bench::CpuReading from = floor.Read();
    while (std::chrono::steady_clock::now() - from.wall < length) {
      if (wait_(h, eDataReady, 1000) < 0) break;
      std::uint32_t events = 0, first = 0, count = 0;
      (void)get_(h, AnalogIn, &events);
      while (scans_(h, 0xFFFFFF, 0, &first, &count) == 0 && count != 0) {
        const auto* at = static_cast<const std::uint16_t*>(ring) + std::size_t{first} * kChannels;
        const std::size_t n = std::min(std::size_t{count} * kChannels, kept.size() - filled);
        std::memcpy(kept.data() + filled, at, n * sizeof(std::uint16_t));
        filled += n;
      }
      (void)arm_(h, AnalogIn, kAInEvents);
    }
    turn.span = floor.Since(from);
    (void)stop_(h);
    (void)term_(h);
    (void)unreg_(h, ring, AnalogIn);
    (void)acquire_(h, AnalogIn, 0);
    kept.resize(filled);
    return turn;
  }

 private:
  template <typename F>
  F Get(const char* name) const {
    return lib_ ? reinterpret_cast<F>(dlsym(lib_, name)) : nullptr;
  }
  void* lib_;
  int (*acquire_)(int, std::uint32_t, int) = Get<int (*)(int, std::uint32_t, int)>("CvAcquireSubsystem");
  int (*reg_)(int, void**, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) =
      Get<int (*)(int, void**, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t)>("_CvRegisterBuffer");
  int (*unreg_)(int, void*, std::uint32_t) = Get<int (*)(int, void*, std::uint32_t)>("_CvUnregisterBuffer");
  int (*arm_)(int, std::uint32_t, std::uint32_t) = Get<int (*)(int, std::uint32_t, std::uint32_t)>("_CvSetUserEvents");
  int (*get_)(int, std::uint32_t, std::uint32_t*) = Get<int (*)(int, std::uint32_t, std::uint32_t*)>("_CvGetUserEvents");
  int (*wait_)(int, std::uint32_t, std::uint32_t) = Get<int (*)(int, std::uint32_t, std::uint32_t)>("_CvWaitForEvent");
  int (*init_)(int, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
               const std::uint32_t*) =
      Get<int (*)(int, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                  std::uint32_t, const std::uint32_t*)>("_CvAInAsyncInit");
  int (*start_)(int) = Get<int (*)(int)>("_CvAInAsyncStart");
  int (*stop_)(int) = Get<int (*)(int)>("_CvAInAsyncStop");
  int (*term_)(int) = Get<int (*)(int)>("_CvAInAsyncTerm");
  int (*scans_)(int, std::uint32_t, std::uint32_t, std::uint32_t*, std::uint32_t*) =
      Get<int (*)(int, std::uint32_t, std::uint32_t, std::uint32_t*, std::uint32_t*)>("_CvAInGetScans");
};

// The add-in's worker into the form's FIFO; what reached it is taken into `raw`.
Turn WorkerRun(HANDLE adapter, std::chrono::milliseconds length, quillon::TFIFOBuffer& fifo, std::vector<std::uint16_t>& raw) {
  Turn turn;
  fifo.Reset();
  quillon::TAnalogInput ai(adapter);
  ai.Channels = kChannels;
  ai.ScanRate = kRate;
  ai.TypeBits = 0x2;
  ai.RangeBits = 0x4;
  for (DWORD c = 0; c < kChannels; ++c) ai.ChannelList[c] = c;
  ai.OnData = [&](const std::uint16_t* samples, DWORD n, DWORD) { fifo.PutDroppingOnOverrun(samples, n); };
  const bench::WakeFloor floor(kFloorWakesPerSecond);
  const bench::CpuReading from = floor.Read();
  ai.Resume();
  std::this_thread::sleep_for(length);
  ai.StopRun();
  turn.span = floor.Since(from);
  const auto s = fifo.Snapshot();
  raw.resize(static_cast<std::size_t>(fifo.Waiting()));
  if (s.overrun || s.readPos != 0) turn.error = "the FIFO overran";
  else if (fifo.Take(raw.data(), raw.size()) != raw.size()) turn.error = "the FIFO gave less than it held";
  return turn;
}

void BM_WorkerBesideDirect(benchmark::State& state) {
  Direct direct;
  if (!direct.Loaded()) return state.SkipWithError(dlerror());
  HANDLE driver, adapter;
  DWORD error, count;
  if (!CvDriverOpen(&driver, &error, &count) || !_CvAdapterOpen(0, &error, &adapter)) return state.SkipWithError("no board");
  quillon::TFIFOBuffer fifo(7000000);
  const std::size_t room = std::size_t{kRate} * kChannels * 4;  // seconds of room beyond a turn's
  std::vector<std::uint16_t> kept(room), raw;
  bench::Beside beside("worker", "direct");
  double checked = 0;
  std::string why;
  // Unmeasured, the same for both: each path once, so that neither pays the process's first touches.
  for (auto& t : {direct.Run(kWarmUp, kept), WorkerRun(adapter, kWarmUp, fifo, raw)})
    if (!t.error.empty()) why = t.error;
  for (auto _ : state) {
    for (int turn = 0; turn < kTurns && why.empty(); ++turn) {
      kept.resize(room);
      const Turn d = direct.Run(kTurn, kept);
      if (d.error.empty() && !CheckSamples(adapter, kept, why)) why = "direct: " + why;
      const Turn w = WorkerRun(adapter, kTurn, fifo, raw);
      if (why.empty() && !d.error.empty()) why = d.error;
      if (why.empty() && !w.error.empty()) why = w.error;
      if (why.empty() && !CheckSamples(adapter, raw, why)) why = "worker: " + why;
      checked += static_cast<double>(kept.size() + raw.size());
      beside.Add(w.span.ProcessPerSecond(), d.span.ProcessPerSecond(), w.span.FloorPerSecond(), d.span.FloorPerSecond());
    }
  }
  (void)_CvAdapterClose(adapter, &error);
  (void)CvDriverClose(driver, &error);
  if (!why.empty()) return state.SkipWithError(why.c_str());
  state.counters["checked_samples"] = checked;
  beside.Report(state, "cpu_per_s", 1.5, "the add-in's worker, CPU per second over cv_lib direct");
}

BENCHMARK(BM_WorkerBesideDirect)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  const bench::PrivateStateFolder stateFolder("quillon_ai_bench");
  cv::emu::configure_boards("0x16D");
  return bench::RunBenchmarks(argc, argv);
}
