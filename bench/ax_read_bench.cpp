// Reads of the simulated analog input through the ActiveX server's readers into SAFEARRAYs,
// raw (16-bit) and scaled, at 64, 1,024 and 16,384 scans per read, beside the same reads through
// the framework's flat interface into a caller's buffer, in the same run. Each path has its own
// session at the device's highest rate; as in read_path_bench, every timed batch of reads is
// taken from a backlog of half a ring, so a read never waits for the device: what is measured is
// the path's own cost per scan, the reciprocal of the rate it could keep up with. The server's
// reads include freeing the array, as a client must.
//
// Counters: ns_per_scan (the median of the batches), best_ns_per_scan (the fastest batch, for
// information), and for the server's reads x_flat, their median time per scan over the flat
// read's of the same kind and size in this run (goal: at most 1.5 from 1,024 scans up, each
// checked in a line at the end). A first batch of each, unmeasured, warms the path and the ring.
#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include <oxadaq/OxaDaqFlat.h>
#include <oxadaq/OxaException.h>
#include <oxadaq/OxaSession.h>

#include "ax_server.h"
#include "goal.h"

COM_DEFINE_MODULE()

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kResource = "simu://Dev0/ai0:3";
constexpr int kChannels = 4;
constexpr int kFrame = 16384;
constexpr int kFrames = 16;
constexpr int kCapacity = kFrame * kFrames;  // scans
constexpr double kRate = 500000;             // scans per second, the device's highest
constexpr auto kBacklogWait = std::chrono::seconds(10);

// One path's running acquisition: the scans waiting, and one read of n scans (false when it
// failed). Ends its session when destroyed.
struct Path {
  std::function<int()> available;
  std::function<bool(int)> read;
  std::function<void()> end;
  ~Path() {
    if (end) end();
  }
};

// The flat read's ns per scan by kind and size, for the server's reads that follow it.
std::map<std::pair<std::string, std::int64_t>, double>& FlatFigures() {
  static std::map<std::pair<std::string, std::int64_t>, double> figures;
  return figures;
}

void Measure(benchmark::State& state, const std::string& kind, bool flat, const std::function<std::unique_ptr<Path>()>& start) {
  const auto scans = static_cast<int>(state.range(0));
  const int batch = std::max(1, kCapacity / 2 / scans);
  std::unique_ptr<Path> path = start();
  if (!path) {
    state.SkipWithError("the acquisition did not start");
    return;
  }
  std::vector<double> batchNs;  // per scan
  const auto backlog = [&] {
    const auto until = Clock::now() + kBacklogWait;
    while (path->available() < batch * scans && Clock::now() < until) std::this_thread::sleep_for(std::chrono::microseconds(200));
    return path->available() >= batch * scans;
  };
  bool warm = backlog();
  for (int b = 0; b < batch && warm; ++b) warm = path->read(scans);
  for (auto _ : state) {
    if (!backlog()) {
      state.SkipWithError("the backlog did not build up");
      return;
    }
    bool ok = true;
    const auto began = Clock::now();
    for (int b = 0; b < batch; ++b) ok &= path->read(scans);
    const double batchSeconds = std::chrono::duration<double>(Clock::now() - began).count();
    if (!ok) {
      state.SkipWithError("a read failed");
      return;
    }
    state.SetIterationTime(batchSeconds);
    batchNs.push_back(batchSeconds * 1e9 / static_cast<double>(batch) / scans);
  }
  const double nsPerScan = bench::Median(batchNs);
  state.counters["ns_per_scan"] = nsPerScan;
  state.counters["best_ns_per_scan"] = batchNs.empty() ? 0.0 : *std::min_element(batchNs.begin(), batchNs.end());
  auto& figures = FlatFigures();
  const auto key = std::make_pair(kind, state.range(0));
  if (flat) {
    figures[key] = nsPerScan;
  } else if (const auto it = figures.find(key); it != figures.end() && it->second > 0) {
    const double x = nsPerScan / it->second;
    state.counters["x_flat"] = x;
    if (scans >= 1024) {
      char beside[96];
      std::snprintf(beside, sizeof beside, "server %.3g, flat %.3g ns a scan; server's batches: ", nsPerScan, it->second);
      bench::Goal("ActiveX " + kind + " read of " + std::to_string(scans) + " scans, median time over the flat read's", x,
                  bench::Bound::AtMost, 1.5, beside + bench::Turns(batchNs, "%.3g"));
    }
  }
}

// The flat interface on a core session of its own, into one buffer reused by every read.
template <typename Sample>
std::unique_ptr<Path> StartFlat(int32_t (*read)(OxaDaqHandle, int32_t, int32_t, Sample*), int maxScans) {
  try {
    auto session = std::make_shared<OxaDaq::COxaSession>();
    session->CreateAIChannel(kResource, -10.0, 10.0, OxaDaq::OxaAIChannelInputModeSingleEnded);
    session->GetDataStream()->SetNumberOfFrames(kFrames);
    session->GetDataStream()->SetOverUnderRun(1);
    session->ConfigureTimingForBufferedIO(kFrame, OxaDaq::OxaTimingClockSourceInternal, kRate, OxaDaq::OxaDigitalEdgeRising,
                                          OxaDaq::OxaTimingDurationContinuous);
    session->Start();
    auto buffer = std::make_shared<std::vector<Sample>>(static_cast<std::size_t>(maxScans) * kChannels);
    OxaDaqHandle handle = static_cast<OxaDaq::COxaObject*>(session.get());
    auto path = std::make_unique<Path>();
    path->available = [session] { return session->GetDataStream()->GetAvailableScans(); };
    path->read = [handle, read, buffer](int scans) {
      const bool ok = read(handle, 0, scans, buffer->data()) == OxaDaq::OXADAQ_SUCCESS;
      benchmark::DoNotOptimize(buffer->data());
      return ok;
    };
    path->end = [session] { session->CleanUp(); };
    return path;
  } catch (const OxaDaq::COxaException&) {
    return nullptr;
  }
}

// A session of the server's, its stream bound to a new reader of class `progId`; `read` makes
// one read of the reader into a new array.
template <class Reader>
std::unique_ptr<Path> StartServer(const char16_t* progId, HRESULT (*read)(Reader&, int, VARIANT*, SAFEARRAY**)) {
  com::ComPtr<IOxaSession> session = ax_bench::AiSession(kResource);
  if (!session) return nullptr;
  com::ComPtr<IOxaDataStream> stream;
  if (FAILED(session->GetDataStream(stream.Put())) || FAILED(stream->SetNumberOfFrames(kFrames)) ||
      FAILED(stream->SetOverUnderRun(1)) ||
      FAILED(session->ConfigureTimingForBufferedIO(kFrame, OxaTimingClockSourceInternal, kRate, OxaDigitalEdgeRising,
                                                   OxaTimingDurationContinuous)) ||
      FAILED(session->Start()))
    return nullptr;
  com::ComPtr<Reader> reader = ax_bench::Create<Reader>(progId);
  IOxaDataStream* bound = stream.Get();
  if (!reader || FAILED(reader->SetDataStream(&bound))) return nullptr;
  auto path = std::make_unique<Path>();
  path->available = [stream] {
    int n = 0;
    return SUCCEEDED(stream->GetAvailableScans(&n)) ? n : 0;
  };
  path->read = [reader, read](int scans) {
    VARIANT omitted{};  // an argument left out, as a script passes it
    omitted.vt = VT_ERROR;
    omitted.scode = DISP_E_PARAMNOTFOUND;
    SAFEARRAY* array = nullptr;
    const HRESULT hr = read(*reader.Get(), scans, &omitted, &array);
    const bool ok = SUCCEEDED(hr) && array != nullptr && com::ElementCount(array) == static_cast<std::size_t>(scans) * kChannels;
    benchmark::DoNotOptimize(array);
    (void)SafeArrayDestroy(array);
    return ok;
  };
  path->end = [session] { (void)session->CleanUp(); };
  return path;
}

HRESULT AxRaw(IOxaAnalogRawReader& r, int scans, VARIANT* t, SAFEARRAY** a) { return r.ReadMultipleScans16(scans, t, a); }
HRESULT AxScaled(IOxaAnalogScaledReader& r, int scans, VARIANT* t, SAFEARRAY** a) { return r.ReadMultipleScans(scans, t, a); }

constexpr int kMaxScans = 16384;

void BM_FlatRaw(benchmark::State& state) {
  Measure(state, "raw", true, [] { return StartFlat<std::uint16_t>(OxaDaqReadRawData16, kMaxScans); });
}
void BM_AxRaw(benchmark::State& state) {
  Measure(state, "raw", false, [] { return StartServer<IOxaAnalogRawReader>(u"oxadaqax.OxaAnalogRawReader", AxRaw); });
}
void BM_FlatScaled(benchmark::State& state) {
  Measure(state, "scaled", true, [] { return StartFlat<double>(OxaDaqReadScaledData, kMaxScans); });
}
void BM_AxScaled(benchmark::State& state) {
  Measure(state, "scaled", false, [] { return StartServer<IOxaAnalogScaledReader>(u"oxadaqax.OxaAnalogScaledReader", AxScaled); });
}

// Each timed batch waits for half a ring at the device's rate, a quarter of a second; the flat
// read of a kind runs before the server's, which reports the ratio.
#define READ_SIZES ->Arg(64)->Arg(1024)->Arg(16384)->UseManualTime()->Iterations(8)
BENCHMARK(BM_FlatRaw) READ_SIZES;
BENCHMARK(BM_AxRaw) READ_SIZES;
BENCHMARK(BM_FlatScaled) READ_SIZES;
BENCHMARK(BM_AxScaled) READ_SIZES;
#undef READ_SIZES

}  // namespace

int main(int argc, char** argv) { return bench::RunBenchmarks(argc, argv); }
