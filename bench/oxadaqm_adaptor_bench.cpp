// How to read: the last lines are the goals, x_flat (at most 1.5): the adaptor's process CPU per
// million samples over the flat read's, the median of the turns' ratios in one run, with the
// floor beside each.
//
// Buffered analog input of four channels, from the Corvane plug-in over the emulated board of
// model 0x16D at 550,000 scans/s and from the simulated device at 500,000 scans/s, in frames of
// 11,000 scans (a ring of eight) and of 1,100 scans (a ring of half a second), each way in turn
// in one process, five times; the CPU is counted over two seconds of steady acquisition of each
// run, after half a second under way (unmeasured, the same for both):
//
// flat: the framework's flat interface, OxaDaqReadRawData16 frame by frame, as a user's program
// reads: into one frame's buffer kept across frames. The bench keeps each frame for the check
// after the run; that copy is timed on the reader's own clock and left out.
// adaptor: libOxaDaqm.so, registered by path and created by its program identifier, driven by
// our toolbox engine with the same settings (the engine copies every returned buffer).
//
// Counters: flat_cpu_share and adaptor_cpu_share, the process's CPU (every thread, the emulated
// board's included, the floor's not) per second of acquisition; *_cpu_ms_per_MS, CPU milliseconds
// per million samples (medians of the turns), and x_flat the median of their ratios;
// floor_cpu_ms_per_MS, a thread that only sleeps and wakes twice a frame (the plug-in's worker and
// the reader), run beside each run, and *_over_floor; *_emulator_share, the part the emulated
// board spent producing; *_MS_per_s, the rate delivered. Every sample of both runs is checked
// against the board's signal afterwards.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <dlfcn.h>

#include <benchmark/benchmark.h>

#include <oxadaq/OxaDaqFlat.h>
#include <oxadaq/OxaException.h>
#include <oxadaq/OxaSession.h>
#include <oxadaq/OxaSessionImpl.h>

#include "host_bench.h"
#include "wake_floor.h"
#include "toolbox/engine.h"

namespace {

constexpr int kChannels = 4;
constexpr const char* kBoards = "0x16D";
constexpr auto kUnderWay = std::chrono::milliseconds(500);
constexpr auto kTimed = std::chrono::seconds(2);
constexpr int kRounds = 5;  // each way in turn, so that a change of the machine's load falls on both
// A frame wakes two threads on either path: the plug-in's worker and the reader (the flat reader,
// or the adaptor's completion in the ring and the engine's take).
constexpr int kWakesPerFrame = 2;

// Raw codes of whole scans from scan 0 of a run, in blocks as they came.
struct Block {
  std::int64_t firstScan;
  std::vector<std::uint16_t> codes;
};

// A device at a rate, and how its samples are known to be right.
struct Device {
  const char* device;
  const char* resource;  // four analog inputs from `first`
  LONG first;
  double rate;           // scans per second
  // The first fault of the blocks of frames of `scans` scans, or "".
  std::string (*check)(const Device&, std::int32_t scans, const std::vector<Block>& blocks);
};

// Frames of `scans`, in a ring of eight or of half a second, whichever is longer.
struct Buffering {
  std::int32_t scans;
  std::int32_t frames;
  Buffering(const Device& device, std::int32_t s)
      : scans(s), frames(std::max<std::int32_t>(8, static_cast<std::int32_t>(device.rate / 2 / s))) {}
};

using bench::EmulatorCpuSeconds;

// The floor of a run of frames of `scans` scans.
bench::WakeFloor FloorFor(const Device& device, const Buffering& buffering) {
  return bench::WakeFloor(bench::WakesPerSecond(device.rate / buffering.scans, kWakesPerFrame));
}

// The process at one moment of a run, and the scans delivered by then.
struct Mark {
  explicit Mark(const bench::WakeFloor& floor) : clocks(floor.Read()) {}
  bench::CpuReading clocks;
  double emulator = EmulatorCpuSeconds();
  std::int64_t scans = 0;
};

struct Figures {
  bench::CpuSpan span;  // the process without the floor, and the floor
  double emulator = 0, samples = 0;
  std::int64_t scansByEnd = 0;  // delivered from the run's start to the end of the timed part
  Figures() = default;
  Figures(const bench::WakeFloor& floor, const Mark& from, const Mark& to)
      : span(floor.Since(from.clocks)), emulator(to.emulator - from.emulator),
        samples(static_cast<double>(to.scans - from.scans) * kChannels), scansByEnd(to.scans) {}
  [[nodiscard]] double CpuShare() const { return span.ProcessPerSecond(); }
  // CPU milliseconds per million samples, of the process and of the floor.
  [[nodiscard]] double CpuPerMega() const { return samples > 0 ? span.process * 1e3 / (samples / 1e6) : 0; }
  [[nodiscard]] double FloorPerMega() const { return samples > 0 ? span.floor * 1e3 / (samples / 1e6) : 0; }
};

// ---- flat ----

using namespace OxaDaq;

std::int32_t lastFailure = 0;
bool Ok(std::int32_t result) {
  if (result != 0 && lastFailure == 0) lastFailure = result;
  return result == 0;
}

// Every read writes one frame's buffer, kept across frames as by a user's program; `kept`, made
// and touched before the run, takes a copy of each for the check (not counted); the read's
// blocks are its frames.
bool FlatRun(const Device& device, const Buffering& buffering, std::vector<std::uint16_t>& kept, std::vector<Block>& blocks,
             Figures& figures) {
  const bench::WakeFloor floor = FloorFor(device, buffering);
  OxaDaqHandle session = nullptr, timing = nullptr, stream = nullptr;
  if (!Ok(OxaDaqCreateSession(&session))) return false;
  // The adaptor's configuration for these engine settings.
  bool ok = Ok(OxaDaqCreateAIChannel(session, device.resource, -10, 10, OxaAIChannelInputModeSingleEnded)) &&
            Ok(OxaDaqConfigureTimingForBufferedIO(session, buffering.scans, OxaTimingClockSourceInternal, device.rate,
                                                  OxaDigitalEdgeRising, OxaTimingDurationContinuous)) &&
            Ok(OxaDaqGetTimingHandle(session, &timing)) && Ok(OxaDaqGetDataStreamHandle(session, &stream)) &&
            Ok(OxaDaqSetTimingConvertClockSource(timing, OxaTimingClockSourceContinuous)) &&
            Ok(OxaDaqSetTimingConvertRate(timing, 0)) && Ok(OxaDaqSetDataStreamNumberOfFrames(stream, buffering.frames)) &&
            Ok(OxaDaqSetTimingTimeout(timing, 1000)) && Ok(OxaDaqStartSession(session));
  const auto frameSamples = static_cast<std::size_t>(buffering.scans) * kChannels;
  std::vector<std::uint16_t> frame(frameSamples, 1);
  double keeping = 0;  // the reader's CPU for the copies into `kept` in the timed part
  const auto started = std::chrono::steady_clock::now();
  std::int64_t scans = 0;
  std::optional<Mark> from;
  while (ok) {
    const std::size_t at = static_cast<std::size_t>(scans) * kChannels;
    if (at + frameSamples > kept.size()) {
      ok = false;
      lastFailure = -1;
      break;
    }
    ok = Ok(OxaDaqReadRawData16(session, 0, buffering.scans, frame.data()));
    if (!ok) break;
    const double copy0 = bench::ThreadCpuSeconds();
    std::copy(frame.begin(), frame.end(), kept.begin() + static_cast<std::ptrdiff_t>(at));
    if (from) keeping += bench::ThreadCpuSeconds() - copy0;
    scans += buffering.scans;
    const auto now = std::chrono::steady_clock::now();
    if (!from && now - started >= kUnderWay) {
      from.emplace(floor);
      from->scans = scans;
    } else if (from && now - from->clocks.wall >= kTimed) {
      Mark to(floor);
      to.scans = scans;
      figures = Figures(floor, *from, to);
      figures.span.process -= keeping;
      break;
    }
  }
  for (std::int64_t first = 0; first < scans; first += buffering.scans) {
    const auto begin = kept.begin() + static_cast<std::ptrdiff_t>(first * kChannels);
    blocks.push_back({first, std::vector<std::uint16_t>(begin, begin + static_cast<std::ptrdiff_t>(frameSamples))});
  }
  ok = Ok(OxaDaqStopSession(session)) && ok;
  (void)OxaDaqCleanUpSession(session);
  (void)OxaDaqCloseSession(session);
  return ok;
}

// ---- adaptor ----

using bench::Pair;

bool AdaptorRun(ImwAdaptor* adaptor, const Device& device, const Buffering& buffering, std::vector<Block>& kept,
                Figures& figures) {
  const bench::WakeFloor floor = FloorFor(device, buffering);
  toolbox::DeviceEngine engine;
  HRESULT hr = engine.DefineStandardProperties(ImwInput::iid);
  if (SUCCEEDED(hr)) hr = engine.Open(adaptor, ImwInput::iid, {com::Variant::Str(device.device)});
  for (LONG c = 0; c < kChannels && SUCCEEDED(hr); ++c) hr = engine.AddChannel(NPAICHANNEL, device.first + c);
  if (SUCCEEDED(hr)) hr = engine.Set("SampleRate", com::Variant::R8(device.rate));
  if (SUCCEEDED(hr)) hr = engine.Set("BufferingConfig", Pair(buffering.scans, buffering.frames));
  if (SUCCEEDED(hr)) hr = engine.Set("SamplesPerTrigger", com::Variant::R8(std::numeric_limits<double>::infinity()));
  if (SUCCEEDED(hr)) hr = engine.Start();
  if (SUCCEEDED(hr)) hr = engine.Trigger();
  if (FAILED(hr)) return false;
  // The scans delivered so far, as the engine polls them.
  ImwDevice* opened = engine.OpenedDevice();
  const auto delivered = [opened](Mark& mark) {
    LONG running = 0;
    (void)opened->GetStatus(&mark.scans, &running);
  };
  std::this_thread::sleep_for(kUnderWay);
  Mark from(floor);
  delivered(from);
  std::this_thread::sleep_for(kTimed);
  Mark to(floor);
  delivered(to);
  figures = Figures(floor, from, to);
  hr = engine.Stop();
  engine.Close();
  for (const toolbox::ReturnedBuffer& b : engine.Returned()) {
    if (b.validPoints <= 0) continue;
    const auto* codes = reinterpret_cast<const std::uint16_t*>(b.data.data());
    kept.push_back({b.startPoint / kChannels, std::vector<std::uint16_t>(codes, codes + b.data.size() / 2)});
  }
  for (const toolbox::Event& e : engine.Events())
    if (e.code != EVENT_STOP) return false;  // an overrun or failure: samples are missing
  return SUCCEEDED(hr);
}

// ---- the check ----

// Blocks follow each other from scan 0; `fault` is called on the first sample that is wrong.
template <class SampleFault>
std::string CheckBlocks(const std::vector<Block>& blocks, SampleFault fault) {
  std::int64_t next = 0;
  for (const Block& b : blocks) {
    if (b.firstScan != next) return "a block starts at scan " + std::to_string(b.firstScan);
    if (std::string f = fault(b); !f.empty()) return f;
    next += static_cast<std::int64_t>(b.codes.size() / kChannels);
  }
  return {};
}

// Converted by a started session of the plug-in (its conversion needs the channel list it loads
// at Start), against the board's signal within one and a half codes.
std::string CheckCorvane(const Device& device, std::int32_t scans, const std::vector<Block>& blocks) {
  COxaSession session;
  session.CreateAIChannel(device.resource, -10.0, 10.0, OxaAIChannelInputModeSingleEnded);
  session.ConfigureTimingForBufferedIO(scans, OxaTimingClockSourceInternal, device.rate, OxaDigitalEdgeRising,
                                       OxaTimingDurationContinuous);
  session.Start();
  IOxaDaqDriverSession* driver = session.GetImpl()->driverSession;
  const std::vector<bench::OnePeriod> shown = bench::ShownSignals(kChannels);
  const double tolerance = 20.0 / 65536 * 1.5;
  std::vector<double> volts;
  std::string fault = CheckBlocks(blocks, [&](const Block& b) -> std::string {
    volts.resize(b.codes.size());
    (void)driver->ConvertRawToScaled(b.codes.data(), volts.data(), static_cast<std::int32_t>(b.codes.size() / kChannels),
                                     kChannels);
    for (std::size_t i = 0; i < volts.size(); ++i) {
      const auto scan = static_cast<std::uint64_t>(b.firstScan) + i / kChannels;
      const int channel = static_cast<int>(i % kChannels);
      if (std::fabs(volts[i] - shown[static_cast<std::size_t>(channel)].At(channel, scan)) > tolerance)
        return "sample " + std::to_string(scan) + " differs from the board's signal";
    }
    return {};
  });
  session.CleanUp();
  return fault;
}

// Frame k, scan i of S, channel c of the simulated 12-bit input: trunc(A sin((c + 1) 6.283 i / S)),
// A = 2048 div (k mod 10 + 1), exactly.
std::string CheckSimulated(const Device& device, std::int32_t scans, const std::vector<Block>& blocks) {
  return CheckBlocks(blocks, [&device, scans](const Block& b) -> std::string {
    for (std::size_t i = 0; i < b.codes.size(); ++i) {
      const std::int64_t scan = b.firstScan + static_cast<std::int64_t>(i / kChannels);
      const std::int64_t frame = scan / scans;
      const auto within = static_cast<double>(scan % scans);
      const int channel = device.first + static_cast<int>(i % kChannels);
      const std::int64_t amplitude = 2048 / (frame % 10 + 1);
      const auto expected = static_cast<std::uint16_t>(static_cast<std::int32_t>(
          std::trunc(static_cast<double>(amplitude) * std::sin((channel + 1) * 6.283 * within / scans))));
      if (b.codes[i] != expected) return "sample " + std::to_string(scan) + " differs from the simulated signal";
    }
    return {};
  });
}

// The fastest emulated board, and the simulated device at a rate its worker keeps up with (its
// input 1 shows analog output 1, so its inputs from 2 are taken).
const Device kCorvane{"corvane://Dev0", "corvane://Dev0/ai0:3", 0, 550000, CheckCorvane};
const Device kSimulated{"simu://Dev0", "simu://Dev0/ai2:5", 2, 500000, CheckSimulated};

void BM_AdaptorAgainstFlat(benchmark::State& state, const Device& device) {
  void* module = dlopen(OXADAQM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  auto registerServer = module ? reinterpret_cast<DllRegisterServerFn>(dlsym(module, "DllRegisterServer")) : nullptr;
  com::ComPtr<ImwAdaptor> adaptor;
  if (!registerServer || FAILED(registerServer()) || FAILED(toolbox::CreateAdaptor("Oxadaqm.Adaptor", adaptor))) {
    state.SkipWithError("cannot create the adaptor");
    if (module) dlclose(module);
    return;
  }
  const Buffering buffering(device, static_cast<std::int32_t>(state.range(0)));
  // The flat reader's buffer: room for its run, under way and timed, with a margin.
  const auto room = static_cast<std::size_t>(device.rate * 2 *
                                             std::chrono::duration<double>(kUnderWay + kTimed).count()) * kChannels;
  std::vector<std::uint16_t> flatBuffer(room, 1);
  bench::Beside beside("adaptor", "flat");
  std::vector<double> flatShares, adaptorShares, flatEmulator, adaptorEmulator, flatRates, adaptorRates;
  double checked = 0;
  std::string fault;
  try {
    for (auto _ : state) {
      for (int round = 0; round < kRounds && fault.empty(); ++round) {
        std::vector<Block> flatBlocks, adaptorBlocks;
        Figures flatRound, adaptorRound;
        if (!FlatRun(device, buffering, flatBuffer, flatBlocks, flatRound)) fault = "the flat read failed: " + std::to_string(lastFailure);
        else if (!AdaptorRun(adaptor.Get(), device, buffering, adaptorBlocks, adaptorRound)) fault = "the adaptor's run failed";
        for (const auto& [blocks, figures, path] :
             {std::tuple(&flatBlocks, &flatRound, "flat"), std::tuple(&adaptorBlocks, &adaptorRound, "adaptor")}) {
          if (!fault.empty()) break;
          fault = device.check(device, buffering.scans, *blocks);
          const std::int64_t kept = blocks->empty() ? 0 : blocks->back().firstScan + buffering.scans;
          if (fault.empty() && kept < figures->scansByEnd) fault = "scans are missing";
          if (!fault.empty()) fault = std::string(path) + ": " + fault;
          checked += static_cast<double>(kept) * kChannels;
        }
        if (!fault.empty()) break;
        beside.Add(adaptorRound.CpuPerMega(), flatRound.CpuPerMega(), adaptorRound.FloorPerMega(), flatRound.FloorPerMega());
        for (const auto& [round, share, emulator, rate] :
             {std::tuple(&flatRound, &flatShares, &flatEmulator, &flatRates),
              std::tuple(&adaptorRound, &adaptorShares, &adaptorEmulator, &adaptorRates)}) {
          share->push_back(round->CpuShare());
          emulator->push_back(round->span.wall > 0 ? round->emulator / round->span.wall : 0);
          rate->push_back(round->span.wall > 0 ? round->samples / round->span.wall / 1e6 : 0);
        }
      }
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
  state.counters["checked_samples"] = checked;
  state.counters["flat_cpu_share"] = bench::Median(flatShares);
  state.counters["adaptor_cpu_share"] = bench::Median(adaptorShares);
  state.counters["flat_emulator_share"] = bench::Median(flatEmulator);
  state.counters["adaptor_emulator_share"] = bench::Median(adaptorEmulator);
  state.counters["flat_MS_per_s"] = bench::Median(flatRates);
  state.counters["adaptor_MS_per_s"] = bench::Median(adaptorRates);
  beside.Report(state, "cpu_ms_per_MS", 1.5,
                std::string("the MATLAB adaptor (") + device.device + ", " + std::to_string(buffering.scans) +
                    "-scan frames), CPU per MS over the flat read's");
}
BENCHMARK_CAPTURE(BM_AdaptorAgainstFlat, corvane, kCorvane)->Arg(11000)->Arg(1100)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_AdaptorAgainstFlat, simulated, kSimulated)->Arg(11000)->Arg(1100)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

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
