// The LabVIEW library's read path, beside the framework's (read_path_bench): scans through
// CVAIRead from the emulated board of the fastest model (0x16D, 2.2 M conversions/s) over four
// channels, 550,000 scans/s for ten seconds in real time, one 20-ms block a read. The ring does
// not tolerate overruns and a buffer error ends the read, so a reader that falls behind fails the
// run; every sample read is checked against the emulator's signal afterwards. The CPU time is
// the whole process's (the emulated board's producer included) per million samples read, beside
// floor_cpu_ms_per_Msample, a thread that only sleeps and wakes twice a block (the board's pacing
// and the reader), run beside the read and left out of its figure, and over_floor. The
// library is loaded by path after the board set is chosen, as a host loads it.
#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "corvane/emulator_control.h"
#include "goal.h"
#include "wake_floor.h"
#include "cvaqlv32/cvaqlv32.h"

namespace {

constexpr const char* kBoards = "0x16D";
constexpr int kChannels = 4;
constexpr float kConversionRate = 2.2e6f;
constexpr std::uint32_t kScansPerSecond = 550000;
constexpr std::uint32_t kBlock = 11000;  // 20 ms
constexpr std::int32_t kFrames = 16;
constexpr int kSeconds = 10;

template <typename F>
F* Export(void* library, const char* name) {
  return reinterpret_cast<F*>(dlsym(library, name));
}

void BM_LabViewSustained(benchmark::State& state) {
  void* library = dlopen(CVAQLV32_PATH, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    state.SkipWithError(dlerror());
    return;
  }
  auto* config = Export<decltype(CVAIConfig)>(library, "CVAIConfig");
  auto* fine_tune = Export<decltype(CVAIFineTune)>(library, "CVAIFineTune");
  auto* start = Export<decltype(CVAIStart)>(library, "CVAIStart");
  auto* read = Export<decltype(CVAIRead)>(library, "CVAIRead");
  auto* clear = Export<decltype(CVAIClear)>(library, "CVAIClear");
  const std::uint64_t total = std::uint64_t{kScansPerSecond} * kSeconds;
  std::vector<float> kept(total * kChannels);
  std::vector<std::uint16_t> raw(std::size_t{kBlock} * kChannels);
  bench::CpuSpan span;
  for (auto _ : state) {
    std::vector<std::int32_t> gains(kChannels, 0), flags(kChannels, 1);
    std::int32_t handle = 0, channels = 0;
    const std::int32_t buffer = static_cast<std::int32_t>(kBlock) * kChannels * kFrames * 2;
    if (config(1, buffer, 0, &handle, &channels, 3, gains.data(), 0, flags.data(), 0, 0) != 0 ||
        fine_tune(static_cast<std::uint32_t>(handle), 1, 0, 2, 0, nullptr, 1, 0, 0) != 0) {
      state.SkipWithError("the analog input could not be configured");
      break;
    }
    float rate = kConversionRate;
    const bench::WakeFloor floor(bench::WakesPerSecond(double{kScansPerSecond} / kBlock, 2));
    const bench::CpuReading from = floor.Read();
    if (start(static_cast<std::uint32_t>(handle), 0, 1, 0, &rate, 4, 0.0f) != 0) {
      state.SkipWithError("the analog input could not be started");
      break;
    }
    for (std::uint64_t done = 0; done < total; done += kBlock) {
      std::uint32_t scans = kBlock;
      std::uint8_t reached = 0;
      std::int32_t backlog = 0;
      const std::int32_t result = read(static_cast<std::uint32_t>(handle), &scans, 1.0f, 0, &reached, &backlog,
                                       kept.data() + done * kChannels, raw.data(), 0);
      if (result != 0 || scans != kBlock) {
        state.SkipWithError(("read at scan " + std::to_string(done) + " gave " + std::to_string(result)).c_str());
        (void)clear(&handle);
        dlclose(library);
        return;
      }
    }
    span = floor.Since(from);
    (void)clear(&handle);
  }
  dlclose(library);
  // Every sample against what the emulated inputs showed (the ±10 V range at 16 bits).
  const double tolerance = 20.0 / 65536 * 2;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const std::uint64_t scan = i / kChannels;
    const double shown = cv::emu::analog_signal_volts(0, static_cast<int>(i % kChannels), scan);
    if (std::fabs(kept[i] - shown) > tolerance) {
      state.SkipWithError(("sample of scan " + std::to_string(scan) + " differs from the board's signal").c_str());
      return;
    }
  }
  const double megasamples = static_cast<double>(total) * kChannels / 1e6;
  state.counters["scans/s"] = static_cast<double>(total) / span.wall;
  state.counters["cpu_ms_per_Msample"] = span.process * 1000.0 / megasamples;
  state.counters["floor_cpu_ms_per_Msample"] = span.floor * 1000.0 / megasamples;
  state.counters["over_floor"] = span.OverFloor();
  state.counters["checked_samples"] = static_cast<double>(kept.size());
}

BENCHMARK(BM_LabViewSustained)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  // Before the library loads: it describes the boards it finds when it is loaded.
  cv::emu::configure_boards(kBoards);
  return bench::RunBenchmarks(argc, argv);
}
