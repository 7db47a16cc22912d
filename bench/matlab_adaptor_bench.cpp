// Buffered analog input at the fastest model's rate (0x16D: four channels at 550,000 scans/s)
// for three seconds of real time, in frames of 11,000 scans (20 ms) in a ring of eight:
//
// BM_CvLibDirect: the C calling form read frame by frame, each frame copied into a buffer and
// kept, as the engine keeps what it is handed.
// BM_BoardApiAdaptor: the same through libCorvane.so, loaded by COM activation, into our
// engine's buffers.
//
// Counters: cpu_share, the process's CPU per second of acquisition (the goal: the adaptor within
// 1.5 times the direct path), and emulator_share, the part the emulated board spent producing.
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <dlfcn.h>

#include <benchmark/benchmark.h>

#include <corvane/cv_lib.h>

#include "host_bench.h"
#include "toolbox/engine.h"

namespace {

constexpr int kChannels = 4;
constexpr std::uint32_t kScans = 11000;
constexpr std::uint32_t kFrames = 8;
constexpr double kRate = 550000;
constexpr auto kRun = std::chrono::seconds(3);
constexpr CLSID kBoardAdaptor{0x0541F0E1, 0xCD12, 0x11D4, {0xB8, 0x0E, 0x00, 0xC0, 0x26, 0x28, 0xDD, 0xD8}};

using bench::EmulatorCpuSeconds;
using bench::ProcessCpuSeconds;

struct Measure {
  double cpu0 = ProcessCpuSeconds(), emulator0 = EmulatorCpuSeconds();
  std::chrono::steady_clock::time_point wall0 = std::chrono::steady_clock::now();
  void Report(benchmark::State& state, double samples) const {
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    state.counters["cpu_share"] = (ProcessCpuSeconds() - cpu0) / wall;
    state.counters["emulator_share"] = (EmulatorCpuSeconds() - emulator0) / wall;
    state.counters["samples_per_s"] = samples / wall;
  }
};

// The C calling form shares its function names with the Windows form that the adaptor imports,
// so it is loaded privately, as a process holding only one of them would resolve them.
struct CvLib {
  void* module = dlopen(CV_LIB_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  // By type alone: the names are not linked, so the declarations are never taken by address.
  template <class F>
  F* Get(const char* name) const {
    return module ? reinterpret_cast<F*>(dlsym(module, name)) : nullptr;
  }
  decltype(&CvAcquireSubsystem) acquire = Get<decltype(CvAcquireSubsystem)>("CvAcquireSubsystem");
  decltype(&_CvRegisterBuffer) registerBuffer = Get<decltype(_CvRegisterBuffer)>("_CvRegisterBuffer");
  decltype(&_CvAInAsyncInit) init = Get<decltype(_CvAInAsyncInit)>("_CvAInAsyncInit");
  decltype(&_CvAInAsyncStart) start = Get<decltype(_CvAInAsyncStart)>("_CvAInAsyncStart");
  decltype(&_CvAInAsyncStop) stop = Get<decltype(_CvAInAsyncStop)>("_CvAInAsyncStop");
  decltype(&_CvAInAsyncTerm) term = Get<decltype(_CvAInAsyncTerm)>("_CvAInAsyncTerm");
  decltype(&_CvWaitForEvent) wait = Get<decltype(_CvWaitForEvent)>("_CvWaitForEvent");
  decltype(&_CvAInGetScans) getScans = Get<decltype(_CvAInGetScans)>("_CvAInGetScans");
  decltype(&_CvGetUserEvents) getEvents = Get<decltype(_CvGetUserEvents)>("_CvGetUserEvents");
  decltype(&_CvSetUserEvents) setEvents = Get<decltype(_CvSetUserEvents)>("_CvSetUserEvents");
  ~CvLib() {
    if (module) dlclose(module);
  }
};

void BM_CvLibDirect(benchmark::State& state) {
  const CvLib cv;
  if (!cv.getScans || !cv.acquire || !cv.registerBuffer || !cv.init || !cv.start || !cv.stop || !cv.term || !cv.wait || !cv.getEvents || !cv.setEvents) {
    state.SkipWithError("cannot load the C calling form");
    return;
  }
  for (auto _ : state) {
    const int h = cv.acquire(0, AnalogIn, 1);
    std::uint32_t list[kChannels] = {0, 1, 2, 3};
    void* ring = nullptr;
    // The adaptor's configuration word and divisors for these settings.
    if (h <= 0 || cv.registerBuffer(h, &ring, AnalogIn, kFrames, kScans, kChannels, cv::bufmode::kContinuous) != 0 ||
        cv.init(h, 0x65E, 0, 0, 59, 59, eDataReady, kChannels, list) != 0 || cv.start(h) != 0) {
      state.SkipWithError("cannot start the transfer");
      return;
    }
    std::vector<std::uint16_t> buffer(kScans * kChannels);
    std::vector<std::vector<std::uint16_t>> kept;
    double samples = 0;
    const Measure m;
    while (std::chrono::steady_clock::now() - m.wall0 < kRun) {
      // As the adaptor's worker does: wait, read the events, arm them again, move the frames.
      if (cv.wait(h, eDataReady, 1000) <= 0) continue;
      std::uint32_t events = 0;
      if (cv.getEvents(h, AnalogIn, &events) < 0) break;
      if (events) (void)cv.setEvents(h, AnalogIn, events);
      for (std::uint32_t index = 0, valid = 1; valid != 0;) {
        if (cv.getScans(h, kScans, 0, &index, &valid) < 0) break;
        std::memcpy(buffer.data(), static_cast<const std::uint16_t*>(ring) + index * kChannels, valid * kChannels * 2);
        kept.emplace_back(buffer.begin(), buffer.begin() + valid * kChannels);
        samples += valid * kChannels;
      }
    }
    m.Report(state, samples);
    (void)cv.stop(h);
    (void)cv.term(h);
    (void)cv.acquire(h, AnalogIn, 0);
  }
}
BENCHMARK(BM_CvLibDirect)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

using bench::Pair;

void BM_BoardApiAdaptor(benchmark::State& state) {
  void* module = dlopen(CORVANE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  auto registerServer = module ? reinterpret_cast<DllRegisterServerFn>(dlsym(module, "DllRegisterServer")) : nullptr;
  com::ComPtr<ImwAdaptor> adaptor;
  if (!registerServer || FAILED(registerServer()) || FAILED(toolbox::CreateAdaptor(kBoardAdaptor, adaptor))) {
    state.SkipWithError("cannot create the adaptor");
    return;
  }
  for (auto _ : state) {
    toolbox::DeviceEngine engine;
    HRESULT hr = engine.DefineStandardProperties(ImwInput::iid);
    if (SUCCEEDED(hr)) hr = engine.DefineProperty("SamplesAcquiredActionCount", com::Variant::R8(kScans));
    if (SUCCEEDED(hr)) hr = engine.Open(adaptor.Get(), ImwInput::iid, {com::Variant::I4(0)});
    for (LONG c = 0; c < kChannels && SUCCEEDED(hr); ++c) hr = engine.AddChannel(NPAICHANNEL, c);
    if (SUCCEEDED(hr)) hr = engine.Set("SampleRate", com::Variant::R8(kRate));
    if (SUCCEEDED(hr)) hr = engine.Set("BufferingConfig", Pair(kScans, kFrames));
    if (SUCCEEDED(hr)) hr = engine.Set("SamplesPerTrigger", com::Variant::R8(1e12));
    if (SUCCEEDED(hr)) hr = engine.Start();
    if (FAILED(hr)) {
      state.SkipWithError("cannot start the adaptor");
      break;
    }
    const Measure m;
    (void)engine.Trigger();
    std::this_thread::sleep_for(kRun);
    (void)engine.Stop();
    double samples = 0;
    for (const auto& b : engine.Returned()) samples += b.validPoints;
    m.Report(state, samples);
    engine.Close();
  }
  adaptor.Reset();
  if (auto unregisterServer = reinterpret_cast<DllUnregisterServerFn>(dlsym(module, "DllUnregisterServer")))
    (void)unregisterServer();
  dlclose(module);
  CoFreeUnusedLibraries();
}
BENCHMARK(BM_BoardApiAdaptor)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) { return bench::Main(argc, argv, {{"CORVANE_BOARDS", "0x16D"}}); }
