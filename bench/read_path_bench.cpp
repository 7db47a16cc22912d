// The framework's read path on its own: scans taken from a backlog in the simulated analog
// input's ring, through a session and a reader (C++) or the flat interface, raw and scaled, at
// 1 to 65,536 scans per read, each beside a memcpy of the same bytes from a ring of the
// session's size timed in the same run. The worker runs at a rate it holds; before each timed
// batch of reads the benchmark waits, untimed, until half a ring is there, so a read never waits
// for the worker: what is measured is the copy out of the ring, the plug-in's lock and the core's
// layers, with the worker going on beside them as it does in a real session.
//
// Counters: ns_per_read, the median of the batches' (goals: raw reads of one scan below 35 ns in
// C++ and 55 ns flat, each checked in a line at the end), best_ns_per_read, the fastest batch's, and
// of_memcpy, the memcpy's time for the same bytes as a share of the read's (1 = as fast as
// memcpy). A first batch of each, unmeasured, warms the path and the ring.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "goal.h"

#include <oxadaq/OxaDaqFlat.h>
#include <oxadaq/OxaException.h>
#include <oxadaq/OxaReaders.h>
#include <oxadaq/OxaSession.h>


using namespace OxaDaq;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kResource = "simu://Dev0/ai0:3";
constexpr int kChannels = 4;
constexpr int kFrame = 16384;
constexpr int kFrames = 16;
constexpr int kCapacity = kFrame * kFrames;  // scans
constexpr double kRate = 500000;             // scans per second: the device's highest, which its worker holds
constexpr auto kBacklogWait = std::chrono::seconds(10);

// One running acquisition for a whole benchmark; over-runs tolerated, so a slow batch does not
// end it.
std::unique_ptr<COxaSession> StartAcquisition() {
  auto session = std::make_unique<COxaSession>();
  session->CreateAIChannel(kResource, -10.0, 10.0, OxaAIChannelInputModeSingleEnded);
  session->GetDataStream()->SetNumberOfFrames(kFrames);
  session->GetDataStream()->SetOverUnderRun(1);
  session->ConfigureTimingForBufferedIO(kFrame, OxaTimingClockSourceInternal, kRate, OxaDigitalEdgeRising, OxaTimingDurationContinuous);
  session->Start();
  return session;
}

// Copies `scans` scans of 16-bit samples out of a ring of the session's size, going round it
// as a reader does; the time of `copies` such copies.
class MemcpyRing {
 public:
  MemcpyRing() : ring_(static_cast<std::size_t>(kCapacity) * kChannels, 1) {}
  double Seconds(int scans, int copies, std::vector<std::uint16_t>& to) {
    const auto began = Clock::now();
    for (int c = 0; c < copies; ++c) {
      const int first = std::min(scans, kCapacity - at_);
      std::memcpy(to.data(), ring_.data() + static_cast<std::size_t>(at_) * kChannels, static_cast<std::size_t>(first) * kChannels * 2);
      std::memcpy(to.data() + static_cast<std::size_t>(first) * kChannels, ring_.data(), static_cast<std::size_t>(scans - first) * kChannels * 2);
      at_ = (at_ + scans) % kCapacity;
      benchmark::DoNotOptimize(to.data());
      benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(Clock::now() - began).count();
  }

 private:
  std::vector<std::uint16_t> ring_;
  int at_ = 0;
};

// Reads of state.range(0) scans by `read(scans, buffer)`, made by `reader(session)`, timed in
// batches of half a ring, each from the backlog already produced. A read of one scan is held to
// `oneScanGoalNs` (none when 0), named `path` in its line.
template <typename Sample, typename MakeReader>
void FromBacklog(benchmark::State& state, const char* path, double oneScanGoalNs, MakeReader&& reader) {
  const auto scans = static_cast<int>(state.range(0));
  const int batch = std::max(1, kCapacity / 2 / scans);
  std::vector<Sample> buffer(static_cast<std::size_t>(scans) * kChannels);
  std::vector<std::uint16_t> copy(buffer.size());
  MemcpyRing ring;
  double readSeconds = 0;
  double copySeconds = 0;
  std::int64_t reads = 0;
  std::vector<double> batchNs;
  try {
    auto session = StartAcquisition();
    auto read = reader(*session);
    const COxaDataStream* stream = session->GetDataStream();
    const auto backlog = [&] {
      const auto until = Clock::now() + kBacklogWait;
      while (stream->GetAvailableScans() < batch * scans && Clock::now() < until) std::this_thread::sleep_for(std::chrono::microseconds(200));
      return stream->GetAvailableScans() >= batch * scans;
    };
    if (backlog()) {
      for (int b = 0; b < batch; ++b) read(scans, buffer.data());
      (void)ring.Seconds(scans, batch, copy);
    }
    for (auto _ : state) {
      if (!backlog()) {
        state.SkipWithError("the backlog did not build up");
        break;
      }
      const auto began = Clock::now();
      for (int b = 0; b < batch; ++b) read(scans, buffer.data());
      const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
      benchmark::DoNotOptimize(buffer.data());
      state.SetIterationTime(seconds);
      readSeconds += seconds;
      copySeconds += ring.Seconds(scans, batch, copy);
      reads += batch;
      batchNs.push_back(seconds * 1e9 / batch);
    }
    session->CleanUp();
  } catch (const COxaException& error) {
    state.SkipWithError(error.GetErrorMessage());
    return;
  }
  const std::int64_t total = reads * scans;
  state.SetBytesProcessed(total * kChannels * static_cast<std::int64_t>(sizeof(std::uint16_t)));
  state.counters["scans_per_s"] = readSeconds > 0 ? static_cast<double>(total) / readSeconds : 0.0;
  const double median = bench::Median(batchNs);
  state.counters["ns_per_read"] = median;
  state.counters["best_ns_per_read"] = batchNs.empty() ? 0.0 : *std::min_element(batchNs.begin(), batchNs.end());
  state.counters["of_memcpy"] = readSeconds > 0 ? copySeconds / readSeconds : 0.0;
  if (scans == 1 && oneScanGoalNs > 0 && !batchNs.empty())
    bench::Goal(std::string(path) + ", ns a read of one scan (median of " + std::to_string(batchNs.size()) + " batches)", median,
                bench::Bound::Below, oneScanGoalNs, "turns: " + bench::Turns(batchNs, "%.1f"));
}

// A session's flat handle: the address of its object part.
OxaDaqHandle HandleOf(COxaSession& session) { return static_cast<COxaObject*>(&session); }

void Fail(int result) {
  if (result != OXADAQ_SUCCESS) throw COxaException(static_cast<_oxaError>(result));
}

// A reader of the stream kept by the callable that uses it.
template <typename Reader, typename Sample>
auto CppReader(COxaSession& session) {
  auto reader = std::make_shared<Reader>(session.GetDataStream());
  return [reader](int scans, Sample* out) { reader->ReadMultipleScans(scans, out); };
}

constexpr double kCppGoalNs = 35, kFlatGoalNs = 55;

void BM_CppRaw(benchmark::State& state) {
  FromBacklog<std::uint16_t>(state, "C++ raw reader", kCppGoalNs,
                             [](COxaSession& s) { return CppReader<COxaAnalogRawReader, std::uint16_t>(s); });
}
void BM_CppScaled(benchmark::State& state) {
  FromBacklog<double>(state, "C++ scaled reader", 0,
                      [](COxaSession& s) { return CppReader<COxaAnalogScaledReader, double>(s); });
}
void BM_FlatRaw(benchmark::State& state) {
  FromBacklog<std::uint16_t>(state, "flat raw read", kFlatGoalNs, [](COxaSession& s) {
    return [h = HandleOf(s)](int scans, std::uint16_t* out) { Fail(OxaDaqReadRawData16(h, 0, scans, out)); };
  });
}
void BM_FlatScaled(benchmark::State& state) {
  FromBacklog<double>(state, "flat scaled read", 0, [](COxaSession& s) {
    return [h = HandleOf(s)](int scans, double* out) { Fail(OxaDaqReadScaledData(h, 0, scans, out)); };
  });
}

// Each timed batch waits for half a ring at the device's rate, a quarter of a second: a few
// batches per size keep the run short (the smallest reads still make a million calls).
#define READ_SIZES ->Arg(1)->Arg(64)->Arg(1024)->Arg(4096)->Arg(65536)->UseManualTime()->Iterations(8)
BENCHMARK(BM_CppRaw) READ_SIZES;
BENCHMARK(BM_CppScaled) READ_SIZES;
BENCHMARK(BM_FlatRaw) READ_SIZES;
BENCHMARK(BM_FlatScaled) READ_SIZES;
#undef READ_SIZES

}  // namespace

int main(int argc, char** argv) { return bench::RunBenchmarks(argc, argv); }
