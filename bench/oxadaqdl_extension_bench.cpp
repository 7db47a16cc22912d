// How to read: the last lines are the goals, x_flat (at most 1.5): the extension's process CPU per
// second over the flat read's, the median of five turns' ratios in this run, with the floor beside.
//
// One acquisition, the simulated device 1's analog input on four channels at 500,000 scans a
// second (2 MS/s), taken in blocks of the argument's scans: (a) through the framework's flat C
// interface, a read of one block after the other into a caller's buffer whose scans are kept, and
// (b) through the DASYLab extension (liboxadaqdl.so, loaded by dlab-host's loader) in a host
// whose worksheet holds one analog-input module with four outputs, its cycles run as the host
// runs them; the host records every block a module releases. The paths take turns, two seconds
// of acquisition each, so that a change of load on the machine falls on both; before them, half a
// second of each, unmeasured. Every turn counts. Every sample of both is checked against the
// device's signal after the timed part.
//
// Counters: flat_cpu_per_s and extension_cpu_per_s (process CPU, every thread, per second, from
// the session's making to the last block; the device's own worker is in both; medians of the
// turns), x_flat (the median of the turns' ratios); floor_cpu_per_s, a thread that only sleeps
// and wakes twice a block (the device's worker and the reader), run beside each turn, and
// *_over_floor.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <oxadaq/OxaDaqFlat.h>

#include "OxaDlabParameterBlocks.h"
#include "dasylab/DlabHost.h"
#include "dasylab/DlabWorksheet.h"
#include "goal.h"
#include "wake_floor.h"

namespace {

constexpr const char* kDevice = "simu://127.0.0.1/Dev1";
constexpr const char* kModuleResource = "simu://Dev1/AI0:3";
constexpr const char* kAIClass = "OXA:OXADAQ_AI";
constexpr int kChannels = 4;
constexpr int kResolution = 18;  // device 1's analog input
constexpr double kRate = 500000;
constexpr double kSeconds = 2;  // a path's acquisition a turn: every block it makes fits the host's record
constexpr double kWarmUpSeconds = 0.5;
constexpr int kTurns = 5;
constexpr int kTimeoutMs = 5000;

// Frames of a quarter of a second at least, so that a host held up on a busy machine loses nothing.
int FramesFor(int blockScans) { return std::max(16, static_cast<int>(kRate / 4 / blockScans)); }
int BlocksFor(int blockScans, double seconds) { return std::max(1, static_cast<int>(seconds * kRate / blockScans)); }
double FloorWakesPerSecond(int blockScans) { return bench::WakesPerSecond(kRate / blockScans, 2); }

// Frame k, scan i, channel c of the simulated device's input, scaled over its default 20 V span.
double Expected(std::int64_t k, int i, int c, int scansPerFrame) {
  const std::int64_t amplitude = (std::int64_t{1} << (kResolution - 1)) / (k % 10 + 1);
  const auto raw = static_cast<std::int32_t>(std::trunc(static_cast<double>(amplitude) * std::sin((c + 1) * 6.283 * i / scansPerFrame)));
  return static_cast<double>(raw) * 20.0 / static_cast<double>((1 << kResolution) - 1);
}

struct Turn {
  bench::CpuSpan span;
  std::string error;
};

// (a) The flat interface: the session the extension would make, read a block at a time.
Turn FlatTurn(int blockScans, double seconds) {
  Turn turn;
  const int blocks = BlocksFor(blockScans, seconds);
  std::vector<double> kept(static_cast<std::size_t>(blocks) * blockScans * kChannels);
  // From the session's making on, as the extension makes its session in the run's start.
  const bench::WakeFloor floor(FloorWakesPerSecond(blockScans));
  const bench::CpuReading from = floor.Read();
  OxaDaqHandle session = nullptr, stream = nullptr, timing = nullptr;
  if (OxaDaqCreateSession(&session) != 0) return {{}, "no session"};
  bool ok = true;
  for (int c = 0; c < kChannels && ok; ++c)
    ok = OxaDaqCreateAIChannel(session, (std::string(kDevice) + "/Ai" + std::to_string(c)).c_str(), -10.0, 10.0, 1) == 0;
  ok = ok && OxaDaqConfigureTimingForBufferedIO(session, blockScans, 0, kRate, 0, 0) == 0 &&
       OxaDaqGetDataStreamHandle(session, &stream) == 0 && OxaDaqGetTimingHandle(session, &timing) == 0 &&
       OxaDaqSetDataStreamNumberOfFrames(stream, FramesFor(blockScans)) == 0 && OxaDaqSetTimingTimeout(timing, kTimeoutMs) == 0;
  if (!ok) turn.error = "the flat session cannot be set up";
  if (ok && OxaDaqStartSession(session) != 0) ok = false, turn.error = "the flat session does not start";
  for (int k = 0; ok && k < blocks; ++k)
    if (OxaDaqReadScaledData(session, 0, blockScans, kept.data() + static_cast<std::size_t>(k) * blockScans * kChannels) != 0)
      ok = false, turn.error = "flat read " + std::to_string(k) + " failed";
  turn.span = floor.Since(from);
  OxaDaqStopSession(session);
  OxaDaqCleanUpSession(session);
  OxaDaqCloseSession(session);
  for (int k = 0; ok && k < blocks; ++k)
    for (int i = 0; ok && i < blockScans; ++i)
      for (int c = 0; ok && c < kChannels; ++c) {
        const double got = kept[(static_cast<std::size_t>(k) * blockScans + i) * kChannels + c];
        if (std::abs(got - Expected(k, i, c, blockScans)) > 1e-9)
          ok = false, turn.error = "flat block " + std::to_string(k) + " scan " + std::to_string(i) + " differs";
      }
  return turn;
}

// A saved analog-input module on the device's first four channels, clocked by the device.
std::vector<std::uint8_t> ModuleBlock(int blockScans, std::uint32_t timeBase) {
  oxadl::AIParameterBlock block{};
  std::snprintf(block.texts.Device_Resource, sizeof block.texts.Device_Resource, "%s", kModuleResource);
  for (std::size_t c = 0; c < oxadl::kBlockChannels; ++c) {
    std::snprintf(block.texts.Channel_Name[c], sizeof block.texts.Channel_Name[c], "AI %zu", c);
    std::snprintf(block.texts.Unit[c], sizeof block.texts.Unit[c], "V");
    block.Minimum_Range[c] = -10.0;
    block.Maximum_Range[c] = 10.0;
    block.Thermocouple_Type[c] = 2;
    block.ColdJunctionComp_Type[c] = 1;
    block.ColdJunction_Comp_Constant[c] = 25.0;
    block.Input_Mode[c] = 1;
  }
  block.Time_Base_ID = timeBase;
  block.Sample_Clock_Source = 2;
  block.Timeout = kTimeoutMs;
  block.Number_of_frames = FramesFor(blockScans);
  block.Block_Size = blockScans;
  block.Use_Hardware_Clock = 1;
  block.Rate = kRate;
  block.Rate_Unit = 2;
  block.Max_channels = kChannels;
  std::vector<std::uint8_t> bytes(sizeof block);
  std::memcpy(bytes.data(), &block, sizeof block);
  return bytes;
}

// (b) The extension in the host: load, a module from a saved worksheet, a run, unload.
Turn ExtensionTurn(int blockScans, double seconds) {
  Turn turn;
  const int blocks = BlocksFor(blockScans, seconds);
  auto host = std::make_unique<dlab::Host>();
  std::string error;
  // Another build's extension may be measured beside this build's host: OXADAQDL_LIBRARY names it.
  const char* library = std::getenv("OXADAQDL_LIBRARY");
  const auto setup = host->LoadExtension(library != nullptr && *library != 0 ? library : OXADAQDL_LIBRARY, &error);
  if (!setup || *setup != 1) return {{}, "the extension does not load: " + error};
  dlab::Worksheet& sheet = host->Sheet();
  DlabModule* ai = sheet.Load(kAIClass, "ai", ModuleBlock(blockScans, 0), 0, kChannels);
  if (ai == nullptr) return {{}, "the module does not load"};
  // The module registered its device's time base: the module is set to it, as its dialog would.
  for (const auto& [id, base] : host->TimeBases())
    if (base.resource == kDevice) std::memcpy(ai->parameterBlock, ModuleBlock(blockScans, id).data(), sizeof(oxadl::AIParameterBlock));
  const bench::WakeFloor floor(FloorWakesPerSecond(blockScans));
  const bench::CpuReading from = floor.Read();
  bool ok = sheet.Start();
  if (!ok) turn.error = "the run does not start";
  for (int k = 0; ok && k < blocks; ++k)
    if (!sheet.Cycle()) ok = false, turn.error = "cycle " + std::to_string(k) + " failed";
  sheet.Stop();
  turn.span = floor.Since(from);
  if (ok && sheet.Unrecorded() != 0) ok = false, turn.error = "blocks not recorded";
  std::vector<int> blocksOf(kChannels, 0);
  for (const dlab::ReleasedBlock& b : sheet.Released()) {
    if (!ok) break;
    if (b.module != "ai" || b.channel >= kChannels || b.samples.size() != static_cast<std::size_t>(blockScans)) {
      ok = false, turn.error = "a block of another size or channel";
      break;
    }
    const int k = blocksOf[b.channel]++;
    for (int i = 0; ok && i < blockScans; ++i)
      if (b.samples[static_cast<std::size_t>(i)] != static_cast<float>(Expected(k, i, static_cast<int>(b.channel), blockScans)))
        ok = false, turn.error = "extension block " + std::to_string(k) + " scan " + std::to_string(i) + " differs";
  }
  if (ok && std::any_of(blocksOf.begin(), blocksOf.end(), [&](int n) { return n != blocks; }))
    ok = false, turn.error = "blocks missing";
  if (ok && !host->Faults().empty()) ok = false, turn.error = "host fault: " + host->Faults().front();
  sheet.RemoveAll();
  host->UnloadExtension();
  return turn;
}

void BM_FlatBesideExtension(benchmark::State& state) {
  const int blockScans = static_cast<int>(state.range(0));
  // Unmeasured, the same for both: a short run of each first, so that neither pays the process's
  // first loads.
  const Turn warmFlat = FlatTurn(blockScans, kWarmUpSeconds);
  const Turn warmExtension = ExtensionTurn(blockScans, kWarmUpSeconds);
  if (!warmFlat.error.empty() || !warmExtension.error.empty())
    return state.SkipWithError((warmFlat.error + warmExtension.error).c_str());
  bench::Beside beside("extension", "flat");
  for (auto _ : state) {
    for (int t = 0; t < kTurns; ++t) {
      const Turn a = FlatTurn(blockScans, kSeconds);
      if (!a.error.empty()) return state.SkipWithError(a.error.c_str());
      const Turn b = ExtensionTurn(blockScans, kSeconds);
      if (!b.error.empty()) return state.SkipWithError(b.error.c_str());
      beside.Add(b.span.ProcessPerSecond(), a.span.ProcessPerSecond(), b.span.FloorPerSecond(), a.span.FloorPerSecond());
    }
  }
  beside.Report(state, "cpu_per_s", 1.5,
                "the DASYLab extension (" + std::to_string(blockScans) + "-scan blocks), CPU per second over the flat read's");
}

BENCHMARK(BM_FlatBesideExtension)->Arg(10000)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return bench::RunBenchmarks(argc, argv); }
