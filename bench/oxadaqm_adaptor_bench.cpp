// How to read: x_flat is the goal (at most 1.5), the adaptor's process CPU per million samples
// over the flat read's, both measured in the same run.
//
// Buffered analog input from the Corvane plug-in over the emulated board of model 0x16D (four
// channels at 550,000 scans/s), in frames of 11,000 scans (20 ms, a ring of eight) and of 1,100
// scans (2 ms, a ring of half a second), each way in turn in one process; the CPU is counted
// over three seconds of steady acquisition, after half a second under way:
//
// flat: the framework's flat interface, OxaDaqReadRawData16 frame by frame into one buffer, each
// frame copied out and kept, as the engine keeps what it is handed.
// adaptor: libOxaDaqm.so, registered by path and created by its program identifier, driven by
// our toolbox engine with the same settings (the engine copies every returned buffer).
//
// Counters: flat_cpu_share and adaptor_cpu_share, the process's CPU (every thread, the emulated
// board's included) per second of acquisition; *_cpu_ms_per_MS, CPU milliseconds per million
// samples, and x_flat their ratio; *_emulator_share, the part the emulated board spent
// producing; *_MS_per_s, the rate delivered. Every sample of both runs is checked against the
// board's signal afterwards.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>

#include <benchmark/benchmark.h>

#include <oxadaq/OxaDaqFlat.h>
#include <oxadaq/OxaException.h>
#include <oxadaq/OxaSession.h>
#include <oxadaq/OxaSessionImpl.h>

#include "host_bench.h"
#include "toolbox/engine.h"

namespace {

constexpr int kChannels = 4;
constexpr const char* kBoards = "0x16D";
constexpr const char* kDevice = "corvane://Dev0";
constexpr const char* kResource = "corvane://Dev0/ai0:3";
constexpr double kRate = 550000;
constexpr auto kUnderWay = std::chrono::milliseconds(500);
constexpr auto kTimed = std::chrono::seconds(3);

// Frames of `scans`, in a ring of eight or of half a second, whichever is longer.
struct Buffering {
  std::int32_t scans;
  std::int32_t frames;
  explicit Buffering(std::int32_t s) : scans(s), frames(std::max<std::int32_t>(8, static_cast<std::int32_t>(kRate / 2 / s))) {}
};

using bench::EmulatorCpuSeconds;
using bench::ProcessCpuSeconds;

// The process at one moment of a run, and the scans delivered by then.
struct Mark {
  double cpu = ProcessCpuSeconds(), emulator = EmulatorCpuSeconds();
  std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
  std::int64_t scans = 0;
};

struct Figures {
  double cpu = 0, emulator = 0, wall = 0, samples = 0;
  std::int64_t scansByEnd = 0;  // delivered from the run's start to the end of the timed part
  Figures() = default;
  Figures(const Mark& from, const Mark& to)
      : cpu(to.cpu - from.cpu), emulator(to.emulator - from.emulator),
        wall(std::chrono::duration<double>(to.wall - from.wall).count()),
        samples(static_cast<double>(to.scans - from.scans) * kChannels), scansByEnd(to.scans) {}
  [[nodiscard]] double CpuShare() const { return wall > 0 ? cpu / wall : 0; }
  // CPU milliseconds per million samples.
  [[nodiscard]] double CpuPerMega() const { return samples > 0 ? cpu * 1e3 / (samples / 1e6) : 0; }
};

// Raw codes of whole scans from scan 0 of a run, in blocks as they came.
struct Block {
  std::int64_t firstScan;
  std::vector<std::uint16_t> codes;
};

// ---- flat ----

using namespace OxaDaq;

std::int32_t lastFailure = 0;
bool Ok(std::int32_t result) {
  if (result != 0 && lastFailure == 0) lastFailure = result;
  return result == 0;
}

bool FlatRun(const Buffering& buffering, std::vector<Block>& kept, Figures& figures) {
  OxaDaqHandle session = nullptr, timing = nullptr, stream = nullptr;
  if (!Ok(OxaDaqCreateSession(&session))) return false;
  // The adaptor's configuration for these engine settings.
  bool ok = Ok(OxaDaqCreateAIChannel(session, kResource, -10, 10, OxaAIChannelInputModeSingleEnded)) &&
            Ok(OxaDaqConfigureTimingForBufferedIO(session, buffering.scans, OxaTimingClockSourceInternal, kRate,
                                                  OxaDigitalEdgeRising, OxaTimingDurationContinuous)) &&
            Ok(OxaDaqGetTimingHandle(session, &timing)) && Ok(OxaDaqGetDataStreamHandle(session, &stream)) &&
            Ok(OxaDaqSetTimingConvertClockSource(timing, OxaTimingClockSourceContinuous)) &&
            Ok(OxaDaqSetTimingConvertRate(timing, 0)) && Ok(OxaDaqSetDataStreamNumberOfFrames(stream, buffering.frames)) &&
            Ok(OxaDaqSetTimingTimeout(timing, 1000)) && Ok(OxaDaqStartSession(session));
  std::vector<std::uint16_t> frame(static_cast<std::size_t>(buffering.scans) * kChannels);
  const auto started = std::chrono::steady_clock::now();
  std::int64_t scans = 0;
  std::optional<Mark> from;
  while (ok) {
    ok = Ok(OxaDaqReadRawData16(session, 0, buffering.scans, frame.data()));
    if (!ok) break;
    kept.push_back({scans, frame});
    scans += buffering.scans;
    const auto now = std::chrono::steady_clock::now();
    if (!from && now - started >= kUnderWay) {
      from.emplace();
      from->scans = scans;
    } else if (from && now - from->wall >= kTimed) {
      Mark to;
      to.scans = scans;
      figures = Figures(*from, to);
      break;
    }
  }
  ok = Ok(OxaDaqStopSession(session)) && ok;
  (void)OxaDaqCleanUpSession(session);
  (void)OxaDaqCloseSession(session);
  return ok;
}

// ---- adaptor ----

using bench::Pair;

bool AdaptorRun(ImwAdaptor* adaptor, const Buffering& buffering, std::vector<Block>& kept, Figures& figures) {
  toolbox::DeviceEngine engine;
  HRESULT hr = engine.DefineStandardProperties(ImwInput::iid);
  if (SUCCEEDED(hr)) hr = engine.Open(adaptor, ImwInput::iid, {com::Variant::Str(kDevice)});
  for (LONG c = 0; c < kChannels && SUCCEEDED(hr); ++c) hr = engine.AddChannel(NPAICHANNEL, c);
  if (SUCCEEDED(hr)) hr = engine.Set("SampleRate", com::Variant::R8(kRate));
  if (SUCCEEDED(hr)) hr = engine.Set("BufferingConfig", Pair(buffering.scans, buffering.frames));
  if (SUCCEEDED(hr)) hr = engine.Set("SamplesPerTrigger", com::Variant::R8(std::numeric_limits<double>::infinity()));
  if (SUCCEEDED(hr)) hr = engine.Start();
  if (SUCCEEDED(hr)) hr = engine.Trigger();
  if (FAILED(hr)) return false;
  // The scans delivered so far, as the engine polls them.
  ImwDevice* device = engine.OpenedDevice();
  const auto delivered = [device](Mark& mark) {
    LONG running = 0;
    (void)device->GetStatus(&mark.scans, &running);
  };
  std::this_thread::sleep_for(kUnderWay);
  Mark from;
  delivered(from);
  std::this_thread::sleep_for(kTimed);
  Mark to;
  delivered(to);
  figures = Figures(from, to);
  hr = engine.Stop();
  engine.Close();
  for (const toolbox::ReturnedBuffer& b : engine.Returned()) {
    if (b.validPoints <= 0) continue;
    Block block{b.startPoint / kChannels, std::vector<std::uint16_t>(b.data.size() / 2)};
    std::memcpy(block.codes.data(), b.data.data(), block.codes.size() * 2);
    kept.push_back(std::move(block));
  }
  for (const toolbox::Event& e : engine.Events())
    if (e.code != EVENT_STOP) return false;  // an overrun or failure: samples are missing
  return SUCCEEDED(hr);
}

// ---- the check ----

// Converted by a started session of the plug-in (its conversion needs the channel list it loads
// at Start), against the board's signal within one and a half codes. Answers "" or the fault.
std::string Check(const Buffering& buffering, const std::vector<Block>& blocks, std::int64_t expectedScans, const char* path) {
  COxaSession session;
  session.CreateAIChannel(kResource, -10.0, 10.0, OxaAIChannelInputModeSingleEnded);
  session.ConfigureTimingForBufferedIO(buffering.scans, OxaTimingClockSourceInternal, kRate, OxaDigitalEdgeRising,
                                       OxaTimingDurationContinuous);
  session.Start();
  IOxaDaqDriverSession* driver = session.GetImpl()->driverSession;
  const std::vector<bench::OnePeriod> shown = bench::ShownSignals(kChannels);
  const double tolerance = 20.0 / 65536 * 1.5;
  std::vector<double> volts;
  std::int64_t next = 0;
  std::string fault;
  for (const Block& b : blocks) {
    if (b.firstScan != next) {
      fault = std::string(path) + ": a block starts at scan " + std::to_string(b.firstScan);
      break;
    }
    const auto scans = static_cast<std::int32_t>(b.codes.size() / kChannels);
    volts.resize(b.codes.size());
    (void)driver->ConvertRawToScaled(b.codes.data(), volts.data(), scans, kChannels);
    for (std::size_t i = 0; i < volts.size() && fault.empty(); ++i) {
      const auto scan = static_cast<std::uint64_t>(b.firstScan) + i / kChannels;
      const int channel = static_cast<int>(i % kChannels);
      if (std::fabs(volts[i] - shown[static_cast<std::size_t>(channel)].At(channel, scan)) > tolerance)
        fault = std::string(path) + ": sample " + std::to_string(scan) + " differs from the board's signal";
    }
    if (!fault.empty()) break;
    next += scans;
  }
  if (fault.empty() && next < expectedScans) fault = std::string(path) + ": scans are missing";
  session.CleanUp();
  return fault;
}

void BM_AdaptorAgainstFlat(benchmark::State& state) {
  void* module = dlopen(OXADAQM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  auto registerServer = module ? reinterpret_cast<DllRegisterServerFn>(dlsym(module, "DllRegisterServer")) : nullptr;
  com::ComPtr<ImwAdaptor> adaptor;
  if (!registerServer || FAILED(registerServer()) || FAILED(toolbox::CreateAdaptor("Oxadaqm.Adaptor", adaptor))) {
    state.SkipWithError("cannot create the adaptor");
    if (module) dlclose(module);
    return;
  }
  const Buffering buffering(static_cast<std::int32_t>(state.range(0)));
  Figures flat, through;
  std::string fault;
  try {
    for (auto _ : state) {
      std::vector<Block> flatBlocks, adaptorBlocks;
      if (!FlatRun(buffering, flatBlocks, flat)) fault = "the flat read failed: " + std::to_string(lastFailure);
      else if (!AdaptorRun(adaptor.Get(), buffering, adaptorBlocks, through)) fault = "the adaptor's run failed";
      if (fault.empty()) fault = Check(buffering, flatBlocks, flat.scansByEnd, "flat");
      if (fault.empty()) fault = Check(buffering, adaptorBlocks, through.scansByEnd, "adaptor");
      if (!fault.empty()) break;
      state.counters["checked_samples"] = flat.samples + through.samples;
    }
  } catch (const OxaDaq::COxaException& e) {
    fault = e.GetErrorMessage();
  }
  adaptor.Reset();
  if (auto unregisterServer = reinterpret_cast<DllUnregisterServerFn>(dlsym(module, "DllUnregisterServer")))
    (void)unregisterServer();
  dlclose(module);
  CoFreeUnusedLibraries();
  if (!fault.empty()) {
    state.SkipWithError(fault.c_str());
    return;
  }
  state.counters["flat_cpu_share"] = flat.CpuShare();
  state.counters["adaptor_cpu_share"] = through.CpuShare();
  state.counters["flat_cpu_ms_per_MS"] = flat.CpuPerMega();
  state.counters["adaptor_cpu_ms_per_MS"] = through.CpuPerMega();
  state.counters["x_flat"] = flat.CpuPerMega() > 0 ? through.CpuPerMega() / flat.CpuPerMega() : 0;
  state.counters["flat_emulator_share"] = flat.emulator / flat.wall;
  state.counters["adaptor_emulator_share"] = through.emulator / through.wall;
  state.counters["flat_MS_per_s"] = flat.samples / flat.wall / 1e6;
  state.counters["adaptor_MS_per_s"] = through.samples / through.wall / 1e6;
}
BENCHMARK(BM_AdaptorAgainstFlat)->Arg(11000)->Arg(1100)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  // Folders of its own, as a test has: the board reservations and the adaptor's registration are
  // then no other process's business.
  return bench::Main(argc, argv,
                     {{"CORVANE_BOARDS", kBoards},
                      {"CORVANE_STATE_DIR", BENCH_SCRATCH_DIR "/state"},
                      {"CORVANE_REGISTRY_DIR", BENCH_SCRATCH_DIR "/registry"},
                      {"OXADAQ_RUNTIME_DIR", BENCH_SCRATCH_DIR "/run"},
                      {"XDG_RUNTIME_DIR", BENCH_SCRATCH_DIR "/run"}});
}
