// How to read: the last line is the goal, x_direct (at most 1.5): the adaptor's process CPU per
// second over the C calling form's driven directly, the median of five turns' ratios, with the
// floor beside it.
//
// Buffered analog input at the fastest model's rate (0x16D: four channels at 550,000 scans/s), in
// frames of 11,000 scans (20 ms) in a ring of eight, two seconds of each path in turn, five
// times, after an unmeasured half second of each:
//
// direct: the C calling form read frame by frame, each frame copied out into one buffer kept
// across frames, as a user's program reads.
// adaptor: the same through libCorvane.so, loaded by COM activation, into our engine's buffers;
// the host copies each out into one buffer kept across frames as it comes back, as the direct
// reader does, and the engine keeps no copy of its own.
//
// Counters: adaptor_cpu_per_s and direct_cpu_per_s, the process's CPU (every thread, the
// emulated board's included) per second, medians of the turns; floor_cpu_per_s, a thread that
// only sleeps and wakes twice a frame (the board's pacing and the reader), run beside each turn,
// and *_over_floor; *_emulator_share, the part the emulated board spent producing.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include <dlfcn.h>

#include <benchmark/benchmark.h>


#include "cv_lib_calls.h"
#include "host_bench.h"
#include "wake_floor.h"
#include "toolbox/engine.h"

namespace {

constexpr int kChannels = 4;
constexpr std::uint32_t kScans = 11000;
constexpr std::uint32_t kFrames = 8;
constexpr double kRate = 550000;
constexpr CLSID kBoardAdaptor{0x0541F0E1, 0xCD12, 0x11D4, {0xB8, 0x0E, 0x00, 0xC0, 0x26, 0x28, 0xDD, 0xD8}};

using bench::EmulatorCpuSeconds;

constexpr auto kWarmUp = std::chrono::milliseconds(500);
constexpr auto kTurn = std::chrono::milliseconds(2000);
constexpr int kTurns = 5;
// A frame wakes two threads on either path: the board's pacing and the reader (the direct reader,
// or the adaptor's worker); the adaptor's also wakes the engine's thread, which moves the frame.
const double kFloorWakesPerSecond = bench::WakesPerSecond(kRate / kScans, 2);

// A turn of one path: its CPU beside the floor's, the emulated board's part, and the samples.
struct Turn {
  bench::CpuSpan span;
  double emulator = 0;
  double samples = 0;
  std::string error;
};

// The span of a turn, from the moment it is made.
class Measure {
 public:
  Measure() : clocks_(floor_.Read()) {}
  [[nodiscard]] std::chrono::steady_clock::time_point Began() const { return clocks_.wall; }
  void End(Turn& turn) const {
    turn.span = floor_.Since(clocks_);
    turn.emulator = EmulatorCpuSeconds() - emulator0_;
  }

 private:
  bench::WakeFloor floor_{kFloorWakesPerSecond};
  double emulator0_ = EmulatorCpuSeconds();
  bench::CpuReading clocks_;
};


Turn DirectTurn(const bench::CvLibCalls& cv, std::chrono::milliseconds length, std::vector<std::uint16_t>& buffer) {
  Turn turn;
  const int h = cv.acquire(0, AnalogIn, 1);
  std::uint32_t list[kChannels] = {0, 1, 2, 3};
  void* ring = nullptr;
  // The adaptor's configuration word and divisors for these settings.
  if (h <= 0 || cv.registerBuffer(h, &ring, AnalogIn, kFrames, kScans, kChannels, cv::bufmode::kContinuous) != 0 ||
      cv.init(h, 0x65E, 0, 0, 59, 59, eDataReady, kChannels, list) != 0 || cv.start(h) != 0) {
    turn.error = "cannot start the transfer";
    if (h > 0) (void)cv.acquire(h, AnalogIn, 0);
    return turn;
  }
  {
    const Measure m;
    while (std::chrono::steady_clock::now() - m.Began() < length) {
      // As the adaptor's worker does: wait, read the events, arm them again, move the frames.
      if (cv.wait(h, eDataReady, 1000) <= 0) continue;
      std::uint32_t events = 0;
      if (cv.getEvents(h, AnalogIn, &events) < 0) break;
      if (events) (void)cv.setEvents(h, AnalogIn, events);
      for (std::uint32_t index = 0, valid = 1; valid != 0;) {
        if (cv.getScans(h, kScans, 0, &index, &valid) < 0) break;
        std::memcpy(buffer.data(), static_cast<const std::uint16_t*>(ring) + index * kChannels, valid * kChannels * 2);
        benchmark::DoNotOptimize(buffer.data());
        turn.samples += valid * kChannels;
      }
    }
    m.End(turn);
  }
  (void)cv.stop(h);
  (void)cv.term(h);
  (void)cv.acquire(h, AnalogIn, 0);
  return turn;
}

using bench::Pair;

Turn AdaptorTurn(ImwAdaptor* adaptor, std::chrono::milliseconds length, std::vector<std::uint16_t>& buffer) {
  Turn turn;
  toolbox::DeviceEngine engine;
  engine.ReadReturnedBuffers([&](const toolbox::ReturnedBuffer& r, std::span<const unsigned char> points) {
    std::memcpy(buffer.data(), points.data(), std::min(points.size(), buffer.size() * sizeof(std::uint16_t)));
    benchmark::DoNotOptimize(buffer.data());
    turn.samples += r.validPoints;
  });
  HRESULT hr = engine.DefineStandardProperties(ImwInput::iid);
  if (SUCCEEDED(hr)) hr = engine.DefineProperty("SamplesAcquiredActionCount", com::Variant::R8(kScans));
  if (SUCCEEDED(hr)) hr = engine.Open(adaptor, ImwInput::iid, {com::Variant::I4(0)});
  for (LONG c = 0; c < kChannels && SUCCEEDED(hr); ++c) hr = engine.AddChannel(NPAICHANNEL, c);
  if (SUCCEEDED(hr)) hr = engine.Set("SampleRate", com::Variant::R8(kRate));
  if (SUCCEEDED(hr)) hr = engine.Set("BufferingConfig", Pair(kScans, kFrames));
  if (SUCCEEDED(hr)) hr = engine.Set("SamplesPerTrigger", com::Variant::R8(1e12));
  if (SUCCEEDED(hr)) hr = engine.Start();
  if (FAILED(hr)) {
    turn.error = "cannot start the adaptor";
    return turn;
  }
  {
    const Measure m;
    (void)engine.Trigger();
    // The frames are moved on this thread, the one that started: it idles as the toolbox does.
    toolbox::ProcessMessagesFor(length);
    (void)engine.Stop();
    m.End(turn);
  }
  engine.Close();
  return turn;
}

void BM_AdaptorBesideDirect(benchmark::State& state) {
  // The C calling form shares its function names with the Windows form that the adaptor imports,
  // so it is loaded privately, as a process holding only one of them would resolve them.
  const bench::CvLibCalls cv(CV_LIB_LIBRARY);
  if (!cv.Loaded()) {
    state.SkipWithError("cannot load the C calling form");
    return;
  }
  void* module = dlopen(CORVANE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  auto registerServer = module ? reinterpret_cast<DllRegisterServerFn>(dlsym(module, "DllRegisterServer")) : nullptr;
  com::ComPtr<ImwAdaptor> adaptor;
  if (!registerServer || FAILED(registerServer()) || FAILED(toolbox::CreateAdaptor(kBoardAdaptor, adaptor))) {
    state.SkipWithError("cannot create the adaptor");
    return;
  }
  std::vector<std::uint16_t> buffer(kScans * kChannels);
  bench::Beside beside("adaptor", "direct");
  std::vector<double> directEmulator, adaptorEmulator, directRate, adaptorRate;
  std::string error = DirectTurn(cv, kWarmUp, buffer).error + AdaptorTurn(adaptor.Get(), kWarmUp, buffer).error;
  for (auto _ : state) {
    for (int t = 0; t < kTurns && error.empty(); ++t) {
      const Turn d = DirectTurn(cv, kTurn, buffer);
      const Turn a = AdaptorTurn(adaptor.Get(), kTurn, buffer);
      error = d.error + a.error;
      beside.Add(a.span.ProcessPerSecond(), d.span.ProcessPerSecond(), a.span.FloorPerSecond(), d.span.FloorPerSecond());
      directEmulator.push_back(d.emulator / d.span.wall);
      adaptorEmulator.push_back(a.emulator / a.span.wall);
      directRate.push_back(d.samples / d.span.wall);
      adaptorRate.push_back(a.samples / a.span.wall);
    }
  }
  adaptor.Reset();
  if (auto unregisterServer = reinterpret_cast<DllUnregisterServerFn>(dlsym(module, "DllUnregisterServer")))
    (void)unregisterServer();
  dlclose(module);
  CoFreeUnusedLibraries();
  if (!error.empty()) return state.SkipWithError(error.c_str());
  state.counters["direct_emulator_share"] = bench::Median(directEmulator);
  state.counters["adaptor_emulator_share"] = bench::Median(adaptorEmulator);
  state.counters["direct_samples_per_s"] = bench::Median(directRate);
  state.counters["adaptor_samples_per_s"] = bench::Median(adaptorRate);
  beside.Report(state, "cpu_per_s", 1.5, "the board-API MATLAB adaptor, CPU per second over the C form direct");
}
BENCHMARK(BM_AdaptorBesideDirect)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  // Folders of its own, as a test has: the board reservations and the adaptor's registration are
  // then no other process's business.
  return bench::Main(argc, argv,
                     {{"CORVANE_BOARDS", "0x16D"},
                      {"CORVANE_STATE_DIR", BENCH_SCRATCH_DIR "/state"},
                      {"CORVANE_REGISTRY_DIR", BENCH_SCRATCH_DIR "/registry"}});
}
