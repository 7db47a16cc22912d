// Analog input through the HP VEE driver (libhpcorvane.so, loaded by path beside the host's
// services as the host loads it) beside the same acquisition through the board API's C form
// (libcv_lib.so, loaded by path with its symbols kept local: linked in, its functions of the
// same names as the Windows form's would take the driver's calls) in one run. The fastest model
// (0x16D) on four channels at 550,000 scans/s (both clocks continuous). Both readers hand the
// host volts: the host takes 20-ms blocks from the driver; the direct reader waits for each
// frame and converts its scans with the same coding, and the driver's floor serves the host's
// calls from the C form with the driver's pauses. All use the same ring (64 frames of 55,000
// scans). Every sample of every acquisition is checked against the emulator's signal
// after its timed part, so a reader that falls behind fails the run.
//
// How to read it (a Release build with -DSUITE_BENCH=ON: build/release/bench/vee_driver_bench):
// - One benchmark runs five rounds of four acquisitions of 3 s each, one after the other:
//   direct, then the driver with the rate-paced host and its floor (the two alternating which
//   goes first from round to round), then the driver with the fixed-pause host, so a change of
//   the machine's load hits them alike. Each figure is the median of the rounds'.
// - The driver's floor (`paused_direct`, class PausedDirect) is the same host program over the C
//   form on the host's thread, with the 1-ms pause the driver takes in every data call and
//   nothing else. The driver must sleep so (its data exports do), which no reader of the board
//   API needs, and each pause is a wake-up of the host's thread: a goal against the direct
//   reader judged those pauses and this machine's price of a wake-up, not the driver.
// - `driver_cpu_per_s`, `paused_direct_cpu_per_s`, `direct` (inside `x_direct`) and
//   `fixed19_cpu_per_s` are the process CPU per second of acquisition (s/s). Each reader has one
//   block's buffer kept across frames (the host's array from the driver, the floor's block, the
//   direct reader's volts); the bench's own copy of it, kept for the check, is timed apart and
//   left out on every side.
// - `floor_cpu_per_s` is a thread that only sleeps and wakes twice a 20-ms block (the board's
//   side and the reader), run beside every acquisition; `*_over_floor` each path over it, and
//   `floor_us_per_wake` its CPU for one wake-up: this machine's price of one now.
// - The goal is `x_paused_direct`: the driver with the rate-paced host over its floor, the
//   median of the rounds' ratios, at most 1.2. The last line of the output repeats it with each
//   round's ratio, the wake floor, the product's own CPU for each 20-ms block (the driver's path,
//   the emulated board's part left out: `driver_us_per_block`), the wake-up's price and the
//   machine's load. This host paces its
//   calls by the acquisition, as a program reading continuous data does: it knows the scan rate
//   and the frames the driver hands over (the blocks per second it set), and after an empty
//   read it waits as long as the scans it lacks need (at least 1 ms).
// - `x_direct` is for reference: the driver over the direct reader, which wakes once a 100-ms
//   frame and sleeps no 1 ms anywhere (2.17 to 3.34 measured on this bench's machine).
// - `direct_reader_cpu_per_s`, `paused_reader_cpu_per_s` and `driver_host_cpu_per_s` are the
//   reading thread's share: the direct reader's, the floor's host, and the host's thread calling
//   the driver. The rest is the emulated board's thread (all), the driver's worker and its
//   watchdog.
// - `fixed19_cpu_over_direct` is for reference: a host that sleeps 19 ms after every empty
//   read (4 empty reads a frame) whatever is missing.
// - `driver_switches_per_s`, `paused_switches_per_s` and `direct_switches_per_s`: the voluntary
//   context switches a second of every thread but the floor's (each is a wake-up). The direct
//   path wakes once a frame; the driver's host once for each call (5 blocks and one empty read a
//   frame), once for its own pacing, and the driver's worker once a frame; the floor's host as
//   the driver's, without the worker.
// - VEE_DRIVER=path measures another build of the driver with this same bench (the one before a
//   change, for instance), the rest of the run unchanged. Run it pinned (taskset -c 6,7) a few
//   times.
#include <dlfcn.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "corvane/emulator_control.h"
#include "cv_lib_calls.h"
#include "goal.h"
#include "private_state_folder.h"
#include "process_cpu.h"
#include "wake_floor.h"
#include "vee/VeeRecord.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kBoards = "0x16D";
constexpr std::uint32_t kChannels = 4;
constexpr std::uint32_t kScansPerSecond = 550'000;
constexpr std::int32_t kBlockScans = 11'000;                 // 20 ms
constexpr std::int32_t kFrames = 64, kBlocksPerSecond = 10;  // the driver's ring: frames of 100 ms
constexpr std::uint32_t kFrameScans = kScansPerSecond / kBlocksPerSecond;
constexpr int kSeconds = 3, kRounds = 5;
const double kFloorWakesPerSecond = bench::WakesPerSecond(double{kScansPerSecond} / kBlockScans, 2);
constexpr std::uint64_t kScans = std::uint64_t{kScansPerSecond} * kSeconds;
// The +-10 V range of a 16-bit board: one code is 20 V / 65536.
constexpr double kVoltsPerCode = 20.0 / 65536;
constexpr double kTolerance = 2 * kVoltsPerCode;

// A sample's volts as the board API's reader writes it over the board's offset-binary codes.
inline double Volts(std::uint16_t code) { return double(code ^ 0x8000) * kVoltsPerCode - 10.0; }

using bench::ThreadCpuSeconds;

// The first sample that differs from the board's signal, or -1. Blocks of `blockScans` scans
// hold their samples channel by channel (the host's arrays), or scan by scan when 0.
long long FirstWrong(const std::vector<double>& kept, std::size_t count, std::size_t blockScans = 0) {
  const std::size_t block = blockScans * kChannels;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t channel = i % kChannels, scan = i / kChannels;
    if (block) {
      const std::size_t within = i % block;
      channel = within / blockScans;
      scan = i / block * blockScans + within % blockScans;
    }
    if (std::abs(kept[i] - cv::emu::analog_signal_volts(0, int(channel), scan)) > kTolerance)
      return static_cast<long long>(i);
  }
  return -1;
}

// Voluntary context switches so far of every thread of the process (those that ended included)
// but the floor's, whose own are read from /proc (a late wake of the floor does not block).
double SwitchesBesideFloor(const bench::WakeFloor& floor) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  double floorSwitches = 0;
  std::ifstream status("/proc/self/task/" + std::to_string(floor.Tid()) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) floorSwitches = std::strtod(line.c_str() + 24, nullptr);
  return static_cast<double>(usage.ru_nvcsw) - floorSwitches;
}

// The emulated board's CPU so far: its pacing thread's and what it did on the callers' threads.
double EmulatorCpuSeconds() { return std::chrono::duration<double>(cv::emu::emulator_cpu()).count(); }

// Where a timed span starts: the floor's clocks, the process's switches and the emulator's CPU.
struct SpanStart {
  bench::CpuReading cpu;
  double switches = 0;
  double emulator = EmulatorCpuSeconds();
  explicit SpanStart(const bench::WakeFloor& floor) : cpu(floor.Read()), switches(SwitchesBesideFloor(floor)) {}
};

// One acquisition's figures.
struct Figures {
  double cpu = 0, wall = 0;  // the process's, the floor's left out
  double floor = 0;
  double readerCpu = 0;  // of the reading thread alone
  double switches = 0;   // voluntary, the floor's (one a wake) left out
  double emulator = 0;   // the emulated board's part of cpu
  std::int64_t floorWakes = 0;
  std::size_t samples = 0;
  int emptyReads = 0;
  // The span's figures; `reader0` is the reading thread's CPU at its start, `keeping` the bench's
  // copies for the check on that thread, left out of both.
  void Take(const bench::WakeFloor& floor, const SpanStart& from, double reader0, double keeping) {
    readerCpu = ThreadCpuSeconds() - reader0 - keeping;
    const bench::CpuSpan span = floor.Since(from.cpu);
    cpu = span.process - keeping;
    this->floor = span.floor;
    floorWakes = span.wakes;
    wall = span.wall;
    switches = SwitchesBesideFloor(floor) - from.switches;
    emulator = EmulatorCpuSeconds() - from.emulator;
  }
  [[nodiscard]] double CpuPerSecond() const { return wall > 0 ? cpu / wall : 0; }
  [[nodiscard]] double SwitchesPerSecond() const { return wall > 0 ? switches / wall : 0; }
  [[nodiscard]] double FloorPerSecond() const { return wall > 0 ? floor / wall : 0; }
  [[nodiscard]] double ReaderCpuPerSecond() const { return wall > 0 ? readerCpu / wall : 0; }
  [[nodiscard]] double EmptyReadsPerSecond() const { return wall > 0 ? emptyReads / wall : 0; }
};

// The check after the timed part: "" when every sample is the board's.
std::string Checked(const std::vector<double>& kept, std::size_t filled, std::size_t blockScans) {
  if (filled < kScans * kChannels) return "the acquisition ended early";
  if (const long long at = FirstWrong(kept, kScans * kChannels, blockScans); at >= 0)
    return "sample " + std::to_string(at) + " differs from the board's signal";
  return "";
}

// One analog-input transfer on the C form as both of its readers set it up: board 0, four
// channels, the driver's configuration word (bipolar, 10-V span, both clocks continuous) and the
// driver's ring; End stops and releases it.
struct CvTransfer {
  explicit CvTransfer(bench::CvLibCalls& library) : calls(library), handle(library.acquire(0, AnalogIn, 1)) {
    std::uint32_t list[kChannels] = {0, 1, 2, 3};
    begun = handle > 0 &&
            calls.registerBuffer(handle, &ring, AnalogIn, kFrames, kFrameScans, kChannels, cv::bufmode::kContinuous) == 0 &&
            calls.init(handle, 0x2 | 0x4 | 0xC0 | 0x18 | 0x600, 0, 0, 26, 26, 0x34520, kChannels, list) == 0;
    if (!begun && handle > 0) (void)calls.acquire(handle, AnalogIn, 0);
  }
  [[nodiscard]] bool Begun() const { return begun; }
  void End() {
    (void)calls.stop(handle);
    (void)calls.term(handle);
    (void)calls.unregisterBuffer(handle, ring, AnalogIn);
    (void)calls.acquire(handle, AnalogIn, 0);
  }

  bench::CvLibCalls& calls;
  const int handle;
  void* ring = nullptr;
  bool begun = false;
};

struct Library {
  void* handle;
  explicit Library(const char* path) : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  template <typename F>
  F* Get(const char* name) const {
    return handle ? reinterpret_cast<F*>(dlsym(handle, name)) : nullptr;
  }
  ~Library() {
    if (handle) dlclose(handle);
  }
};

// The board API's C form used directly: one wake per frame, the frame's scans converted into a
// buffer of one host block's volts kept across frames, as a program reading continuous data does;
// each piece is then kept for the check, timed apart and left out as on the driver's side.
class DirectReader {
 public:
  DirectReader() : cv_(CV_LIB_PATH) {}
  [[nodiscard]] bool Loaded() const { return cv_.Loaded(); }

  std::string Acquire(std::vector<double>& kept, Figures& f) {
    CvTransfer t(cv_);
    if (!t.Begun()) return "the transfer cannot be set up";
    const int h = t.handle;
    void* ring = t.ring;
    std::size_t filled = 0;
    double keeping = 0;
    std::vector<double> volts(std::size_t{kBlockScans} * kChannels);
    const bench::WakeFloor floor(kFloorWakesPerSecond);
    const SpanStart from(floor);
    const double reader0 = ThreadCpuSeconds();
    (void)cv_.start(h);
    while (filled < kScans * kChannels) {
      if (cv_.wait(h, 0x20, 1000) <= 0) break;
      std::uint32_t events = 0;
      (void)cv_.getEvents(h, AnalogIn, &events);
      for (std::uint32_t index = 0, valid = 1; valid != 0;) {
        if (cv_.getScans(h, kFrameScans * 10, 0, &index, &valid) < 0) valid = 0;
        const auto* from = static_cast<const std::uint16_t*>(ring) + std::size_t{index} * kChannels;
        const std::size_t n = std::min(std::size_t{valid} * kChannels, kept.size() - filled);
        for (std::size_t done = 0; done < n; done += volts.size()) {
          const std::size_t piece = std::min(volts.size(), n - done);
          for (std::size_t i = 0; i < piece; ++i) volts[i] = Volts(from[done + i]);
          const double copy0 = ThreadCpuSeconds();
          std::copy(volts.begin(), volts.begin() + std::ptrdiff_t(piece), kept.begin() + std::ptrdiff_t(filled + done));
          keeping += ThreadCpuSeconds() - copy0;
        }
        filled += n;
      }
      (void)cv_.setEvents(h, AnalogIn, 0x20);
    }
    f.Take(floor, from, reader0, keeping);
    t.End();
    f.samples = kScans * kChannels;
    return Checked(kept, filled, 0);
  }

 private:
  bench::CvLibCalls cv_;
};

// How the host waits after an empty read.
class Pacing {
 public:
  virtual ~Pacing() = default;
  virtual void Begin(Clock::time_point) {}
  // A read gave data; `consumed` scans of the acquisition taken so far.
  virtual void Read(Clock::time_point, std::uint64_t /*consumed*/) {}
  virtual void AfterEmpty(std::uint64_t consumed) = 0;
};

// The host's fixed cycle: it sleeps the same time after every empty read.
class FixedPause final : public Pacing {
 public:
  explicit FixedPause(std::chrono::milliseconds pause) : pause_(pause) {}
  void AfterEmpty(std::uint64_t) override { std::this_thread::sleep_for(pause_); }

 private:
  std::chrono::milliseconds pause_;
};

// The host paced by the acquisition. It knows the scan rate and the frame the driver hands
// over (scan rate / blocks per second, both its own settings); it dates the acquisition from
// its first call, and from the first data once they come. After an empty read it waits as long
// as the scans up to the frame that completes its next block need at the rate, at least 1 ms.
class RatePaced final : public Pacing {
 public:
  RatePaced(double scansPerSecond, std::uint64_t frameScans, std::uint64_t blockScans)
      : rate_(scansPerSecond), frame_(frameScans), block_(blockScans) {}
  void Begin(Clock::time_point t) override {
    anchor_ = t;
    anchorScans_ = 0;
    anchored_ = false;
  }
  void Read(Clock::time_point t, std::uint64_t consumed) override {
    if (anchored_) return;
    anchored_ = true;
    anchor_ = t;
    anchorScans_ = WholeFrames(consumed);
  }
  void AfterEmpty(std::uint64_t consumed) override {
    const double produced =
        double(anchorScans_) + rate_ * std::chrono::duration<double>(Clock::now() - anchor_).count();
    const double wait = std::max(1e-3, (double(WholeFrames(consumed + block_)) - produced) / rate_);
    std::this_thread::sleep_for(std::chrono::duration<double>(wait));
  }

 private:
  [[nodiscard]] std::uint64_t WholeFrames(std::uint64_t scans) const { return (scans + frame_ - 1) / frame_ * frame_; }
  double rate_;
  std::uint64_t frame_, block_;
  Clock::time_point anchor_;
  std::uint64_t anchorScans_ = 0;  // scans there at `anchor_`
  bool anchored_ = false;
};

// A host program's timed acquisition: the floor beside it, where its clocks started, when data
// came last, and the bench's copies for the check on the reading thread, left out at the end.
struct HostSpan {
  explicit HostSpan(Pacing& pacing) : floor(kFloorWakesPerSecond), from(floor), last(from.cpu.wall) {
    pacing.Begin(from.cpu.wall);
  }
  // A block kept for the check at `at`, timed apart.
  void Keep(const double* values, std::size_t n, std::vector<double>& kept, std::size_t at) {
    const double copy0 = ThreadCpuSeconds();
    std::copy(values, values + n, kept.begin() + std::ptrdiff_t(at));
    keeping += ThreadCpuSeconds() - copy0;
  }
  void Finish(Figures& f) const { f.Take(floor, from, reader0, keeping); }

  const bench::WakeFloor floor;
  const SpanStart from;
  const double reader0 = ThreadCpuSeconds();
  double keeping = 0;
  Clock::time_point last;
};

// The HP VEE driver's floor: the host's program of DriverHost (a 20-ms block a call, the same
// pacing after an empty call) served from the board API's C form on the host's own thread, each
// call sleeping the 1 ms the driver sleeps in every data call, and nothing else: no worker, no
// watchdog, no container. A call takes the scans the board has finished (without waiting) and
// hands back one block's volts channel by channel, as the driver's array holds them, in a buffer
// kept across calls: converted as the driver converts, each channel's scans up to the ring's end
// in one loop without a wrap test. The bench's copy of it for the check is timed apart and left
// out as on the driver's side. What the driver costs beyond this is its own.
class PausedDirect {
 public:
  PausedDirect() : cv_(CV_LIB_PATH) {}
  [[nodiscard]] bool Loaded() const { return cv_.Loaded(); }

  std::string Acquire(Pacing& pacing, std::vector<double>& kept, Figures& f) {
    CvTransfer t(cv_);
    if (!t.Begun()) return "the transfer cannot be set up";
    const int h = t.handle;
    const auto* scans = static_cast<const std::uint16_t*>(t.ring);
    std::vector<double> block(std::size_t{kBlockScans} * kChannels);
    std::uint64_t ready = 0, taken = 0;  // scans the board has finished, scans handed over
    std::size_t filled = 0;
    HostSpan timed(pacing);
    (void)cv_.start(h);
    while (filled < kScans * kChannels) {
      for (std::uint32_t index = 0, valid = 1; valid != 0;) {
        if (cv_.getScans(h, kFrameScans * 10, 0, &index, &valid) < 0) valid = 0;
        ready += valid;
      }
      if (ready - taken < std::uint64_t{kBlockScans}) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the driver's pause
        if (Clock::now() - timed.last > std::chrono::seconds(2)) break;
        ++f.emptyReads;
        pacing.AfterEmpty(filled / kChannels);
        continue;
      }
      constexpr std::uint64_t kRingScans = std::uint64_t{kFrames} * kFrameScans;
      for (std::uint64_t done = 0; done < std::uint64_t{kBlockScans};) {
        const std::uint64_t at = (taken + done) % kRingScans;
        const std::uint64_t n = std::min(std::uint64_t{kBlockScans} - done, kRingScans - at);
        const std::uint16_t* from = scans + at * kChannels;
        for (std::uint32_t ch = 0; ch < kChannels; ++ch) {
          double* to = block.data() + std::size_t{ch} * kBlockScans + done;
          for (std::uint64_t k = 0; k < n; ++k) to[k] = Volts(from[k * kChannels + ch]);
        }
        done += n;
      }
      taken += kBlockScans;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the driver's pause
      timed.Keep(block.data(), block.size(), kept, filled);
      filled += block.size();
      timed.last = Clock::now();
      pacing.Read(timed.last, filled / kChannels);
    }
    timed.Finish(f);
    t.End();
    f.samples = kScans * kChannels;
    return Checked(kept, filled, kBlockScans);
  }

 private:
  bench::CvLibCalls cv_;
};

// An integer array as the host passes it.
struct HostIntegers {
  std::int32_t values[kChannels];
  std::int32_t size = kChannels;
  VeeContainer c{};
  explicit HostIntegers(std::int32_t first, std::int32_t step) {
    for (std::uint32_t i = 0; i < kChannels; ++i) values[i] = first + step * std::int32_t(i);
    c.type = kVeeInteger;
    c.dimensions = 1;
    c.sizes = &size;
    c.data = values;
  }
};

// The host's program over the driver's exports: open, set up, read blocks until the
// acquisition's scans are in, stop, close.
class DriverHost {
 public:
  DriverHost() : driver_(std::getenv("VEE_DRIVER") ? std::getenv("VEE_DRIVER") : HPCORVANE_PATH) {}
  [[nodiscard]] bool Loaded() const { return getData_ != nullptr; }

  std::string Acquire(Pacing& pacing, std::vector<double>& kept, Figures& f) {
    vee::ClearRecord();
    const std::int32_t h = open_(0);
    bufferParams_(kFrames, kBlocksPerSecond);
    const HostIntegers channels(0, 1), gains(0, 0);
    constexpr std::int32_t kContinuousClock = 2;
    aInInit_(h, &channels.c, &gains.c, kScansPerSecond, kScansPerSecond * kChannels, 0, 1, 1, kContinuousClock,
             kContinuousClock, 0, 0, 0, 0);
    if (!vee::RaisedErrors().empty()) {
      close_(h);
      return "the set-up raised " + std::to_string(vee::RaisedErrors()[0].number);
    }
    std::size_t filled = 0;
    HostSpan timed(pacing);
    while (filled < kScans * kChannels) {
      double span = 0;
      if (VeeContainer* c = getData_(h, kBlockScans, &span)) {
        // The host keeps the array as it came: channel by channel. Keeping it for the check is
        // the bench's work, not the reader's (the direct reader converts straight into `kept`),
        // so its CPU is left out.
        timed.Keep(static_cast<const double*>(c->data), std::size_t{kBlockScans} * kChannels, kept, filled);
        filled += std::size_t{kBlockScans} * kChannels;
        vee::FreeContainer(c);
        timed.last = Clock::now();
        pacing.Read(timed.last, filled / kChannels);
        continue;
      }
      if (!vee::RaisedErrors().empty() || Clock::now() - timed.last > std::chrono::seconds(2)) break;
      ++f.emptyReads;
      pacing.AfterEmpty(filled / kChannels);  // the driver has already paused 1 ms
    }
    timed.Finish(f);
    stopMeas_(h);
    close_(h);
    if (!vee::RaisedErrors().empty()) return "the driver raised " + std::to_string(vee::RaisedErrors()[0].number);
    f.samples = kScans * kChannels;
    return Checked(kept, filled, kBlockScans);
  }

 private:
  using AInInitFn = void(std::int32_t, const VeeContainer*, const VeeContainer*, std::int32_t, std::int32_t,
                         std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                         std::int32_t, std::int32_t, std::int32_t);
  Library driver_;
  std::int32_t (*open_)(std::int32_t) = driver_.Get<std::int32_t(std::int32_t)>("OpenAdapter");
  void (*close_)(std::int32_t) = driver_.Get<void(std::int32_t)>("CloseAdapter");
  void (*stopMeas_)(std::int32_t) = driver_.Get<void(std::int32_t)>("StopMeas");
  void (*bufferParams_)(std::int32_t, std::int32_t) =
      driver_.Get<void(std::int32_t, std::int32_t)>("SetInputBufferParams");
  AInInitFn* aInInit_ = driver_.Get<AInInitFn>("AInInit");
  VeeContainer* (*getData_)(std::int32_t, std::int32_t, double*) =
      driver_.Get<VeeContainer*(std::int32_t, std::int32_t, double*)>("GetAnalogData");
};

void BM_VeeDriverBesideDirect(benchmark::State& state) {
  DirectReader direct;
  if (!direct.Loaded()) return state.SkipWithError("libcv_lib.so cannot be loaded");
  PausedDirect paused;
  DriverHost host;
  if (!host.Loaded()) return state.SkipWithError("libhpcorvane.so cannot be loaded");
  RatePaced ratePaced(kScansPerSecond, kFrameScans, kBlockScans);
  FixedPause fixed19(std::chrono::milliseconds(19));  // a block's time less the driver's pause
  // Touched before any clock runs: the pages' first faults are no reader's cost. Room for the
  // direct reader's last frame beyond the acquisition's scans.
  std::vector<double> kept((kScans + 10 * kFrameScans) * kChannels);
  bench::Beside beside("driver", "paused_direct");
  std::vector<double> directRatios, fixedRatios, fixedCpu, directReader, pausedReader, hostReader, fixedReader, emptyReads,
      pausedEmptyReads, fixedEmptyReads, rates, driverSwitches, pausedSwitches, directSwitches, ownUs, wakeUs;
  std::size_t checked = 0;
  constexpr double kBlocks = double{kSeconds} * kScansPerSecond / kBlockScans;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      Figures d, p, q, x;
      // The driver and its floor alternate which goes first.
      std::string failed = direct.Acquire(kept, d);
      if (failed.empty()) failed = round % 2 == 0 ? host.Acquire(ratePaced, kept, p) : paused.Acquire(ratePaced, kept, q);
      if (failed.empty()) failed = round % 2 == 0 ? paused.Acquire(ratePaced, kept, q) : host.Acquire(ratePaced, kept, p);
      if (failed.empty()) failed = host.Acquire(fixed19, kept, x);
      if (!failed.empty()) return state.SkipWithError(failed.c_str());
      beside.Add(p.CpuPerSecond(), q.CpuPerSecond(), p.FloorPerSecond(), q.FloorPerSecond());
      directRatios.push_back(p.CpuPerSecond() / d.CpuPerSecond());
      fixedRatios.push_back(x.CpuPerSecond() / d.CpuPerSecond());
      fixedCpu.push_back(x.CpuPerSecond());
      directReader.push_back(d.ReaderCpuPerSecond());
      pausedReader.push_back(q.ReaderCpuPerSecond());
      hostReader.push_back(p.ReaderCpuPerSecond());
      fixedReader.push_back(x.ReaderCpuPerSecond());
      emptyReads.push_back(p.EmptyReadsPerSecond());
      pausedEmptyReads.push_back(q.EmptyReadsPerSecond());
      fixedEmptyReads.push_back(x.EmptyReadsPerSecond());
      rates.push_back(static_cast<double>(p.samples / kChannels) / p.wall);
      driverSwitches.push_back(p.SwitchesPerSecond());
      pausedSwitches.push_back(q.SwitchesPerSecond());
      directSwitches.push_back(d.SwitchesPerSecond());
      // The product's own: the driver's path without the emulated board's part, each 20-ms block.
      ownUs.push_back((p.cpu - p.emulator) * 1e6 / kBlocks);
      wakeUs.push_back(p.floorWakes > 0 ? p.floor * 1e6 / static_cast<double>(p.floorWakes) : 0);
      checked += d.samples + p.samples + q.samples + x.samples;
    }
  }
  state.counters["x_direct"] = bench::Median(directRatios);
  state.counters["fixed19_x_direct"] = bench::Median(fixedRatios);
  state.counters["fixed19_cpu_per_s"] = bench::Median(fixedCpu);
  state.counters["direct_reader_cpu_per_s"] = bench::Median(directReader);
  state.counters["paused_reader_cpu_per_s"] = bench::Median(pausedReader);
  state.counters["driver_host_cpu_per_s"] = bench::Median(hostReader);
  state.counters["fixed19_host_cpu_per_s"] = bench::Median(fixedReader);
  state.counters["empty_reads_per_s"] = bench::Median(emptyReads);
  state.counters["paused_empty_reads_per_s"] = bench::Median(pausedEmptyReads);
  state.counters["fixed19_empty_reads_per_s"] = bench::Median(fixedEmptyReads);
  state.counters["scans_per_s"] = bench::Median(rates);
  state.counters["driver_switches_per_s"] = bench::Median(driverSwitches);
  state.counters["paused_switches_per_s"] = bench::Median(pausedSwitches);
  state.counters["direct_switches_per_s"] = bench::Median(directSwitches);
  state.counters["driver_us_per_block"] = bench::Median(ownUs);
  state.counters["floor_us_per_wake"] = bench::Median(wakeUs);
  state.counters["checked_samples"] = static_cast<double>(checked);
  beside.Report(state, "cpu_per_s", 1.2,
                "the HP VEE driver (rate-paced host), CPU per second over its floor (cv_lib direct with the driver's 1-ms "
                "pauses)",
                bench::OwnCostBesideWake(bench::Median(ownUs), bench::Median(wakeUs), "20-ms block"));
}

BENCHMARK(BM_VeeDriverBesideDirect)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  const bench::PrivateStateFolder stateFolder("vee_driver_bench");
  cv::emu::configure_boards(kBoards);
  return bench::RunBenchmarks(argc, argv);
}
