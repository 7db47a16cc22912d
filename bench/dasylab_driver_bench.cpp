// How to read: the last line is the goal, x_direct (at most 1.5): the driver's process CPU per
// second over the direct reader's, the median of five turns' ratios, with the floor beside it.
//
// Analog input through the DASYLab board driver (libdlcorvane.so, loaded through the host's
// driver side as DASYLab loads it) beside the same transfer through the board API's C form
// (libcv_lib.so) directly: the fastest model (0x16D) on four channels at the driver's fastest
// conversion clock (33 MHz / 27), two seconds of each in turn (the two alternating which goes
// first), five times, after an unmeasured half second of each. The host takes 20-ms blocks from
// the driver's input ring; the direct reader waits for each frame of a block's scans and decodes
// them. Each reads into a buffer of one block kept across blocks, as a host's program reads; the
// bench keeps a copy of each block for the check (timed on the reading thread and left out of
// both sides' figures), and checks every sample of both against the emulator's signal after each
// turn, so a reader that falls behind (the driver's board ring drops its oldest scans) fails the
// run.
//
// The driver offers its host no event, only a status to poll, and how often the host polls is
// the host's own affair. The host of the goal is paced by the acquisition: it set the rate and
// the block size itself, so it looks once a block period, at each block's due time from the
// start, and takes every block there. A host that looks every 5 ms whatever is due runs beside
// it in each turn, for reference (fixed5_*). What the paced host still costs above the direct
// reader is wake-ups: it looks at each 20-ms block's due time (50 a second, about half of them
// before the driver's 50-ms frame has come) and the driver's worker wakes for each frame (20 a
// second), where the direct reader wakes once a block.
//
// Counters: driver_cpu_per_s and direct_cpu_per_s (medians of the turns), floor_cpu_per_s, a
// thread that only sleeps and wakes twice a block (the board's side and the reader), run beside
// each turn, and *_over_floor; direct_reader_cpu_per_s and driver_host_cpu_per_s, the reading
// thread's own share (the direct reader's, and the paced host's); fixed5_cpu_per_s,
// fixed5_x_direct and fixed5_host_cpu_per_s, the same of the 5-ms host; *_looks_per_s, how
// often each host called for the status.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "cv_lib_calls.h"
#include "goal.h"
#include "private_state_folder.h"
#include "wake_floor.h"

#include "corvane/cv_clocks.h"
#include "corvane/cv_lib.h"
#include "corvane/emulator_control.h"
#include "dasylab/DlabDriver.h"

namespace {

namespace drv = dlab::drv;

constexpr const char* kBoards = "0x16D";
constexpr std::uint32_t kChannels = 4;
constexpr double kConversions = cv::kFastBaseClockHz / 27.0;  // the driver's smallest divider, 26
constexpr std::uint32_t kScansPerSecond = 305555;
constexpr std::uint32_t kBlockScans = 6111;  // 20 ms
constexpr double kWarmUpSeconds = 0.5;
constexpr double kTurnSeconds = 2;
constexpr int kTurns = 5;
const double kFloorWakesPerSecond = bench::WakesPerSecond(double{kScansPerSecond} / kBlockScans, 2);

std::uint64_t ScansOf(double seconds) { return static_cast<std::uint64_t>(kScansPerSecond * seconds); }

// The board's coding of the bipolar 5-V range, masked and XORed back as the driver's ring holds it.
std::uint16_t Expected(const CvAdapterInfo& board, int channel, std::uint64_t scan) {
  const double volts = cv::emu::analog_signal_volts(0, channel, scan);
  const double steps = (board.analog_in.data_mask | 0xF) + 1.0;
  const double value = std::clamp(std::nearbyint((volts + 5.0) / 10.0 * steps), 0.0, steps - 1);
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(value) & board.analog_in.data_mask);
}

// The first of the first `count` samples that differs, or -1.
long long FirstWrong(const CvAdapterInfo& board, const std::vector<std::uint16_t>& kept, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (std::abs(int(kept[i]) - int(Expected(board, int(i % kChannels), i / kChannels))) > 1)
      return static_cast<long long>(i);
  return -1;
}

CvAdapterInfo Board(const bench::CvLibCalls& lib) {
  CvAdapterInfo info{};
  if (lib.adapterInfo) (void)lib.adapterInfo(0, &info);
  return info;
}

// Where a turn's reader puts its data: `block`, one host block's buffer kept across blocks, and
// the bench's copy of the whole turn for the check, `kept`, both made and touched before any
// clock runs.
struct Buffers {
  std::vector<std::uint16_t> block = std::vector<std::uint16_t>(std::size_t{kBlockScans} * kChannels, 1);
  // Room for a turn's scans and a block or frame beyond them.
  std::vector<std::uint16_t> kept = std::vector<std::uint16_t>((ScansOf(kTurnSeconds) + 20000) * kChannels, 1);
};

// The bench's copies of one turn's blocks into `kept`, with their CPU on the reading thread.
class Keeper {
 public:
  explicit Keeper(Buffers& buffers) : b_(buffers) {}
  // The samples the turn may still keep.
  [[nodiscard]] std::size_t Room() const { return b_.kept.size() - filled_; }
  // The first `n` samples of the block, kept.
  void Keep(std::size_t n) {
    const double copy0 = bench::ThreadCpuSeconds();
    std::copy(b_.block.begin(), b_.block.begin() + static_cast<std::ptrdiff_t>(n),
              b_.kept.begin() + static_cast<std::ptrdiff_t>(filled_));
    keeping_ += bench::ThreadCpuSeconds() - copy0;
    filled_ += n;
  }
  [[nodiscard]] std::size_t Filled() const { return filled_; }
  [[nodiscard]] double Seconds() const { return keeping_; }

 private:
  Buffers& b_;
  std::size_t filled_ = 0;
  double keeping_ = 0;
};

// A turn of one path: its CPU beside the floor's, and why it failed ("" if not).
struct Turn {
  bench::CpuSpan span;
  double reader = 0;  // the reading thread's own CPU seconds
  std::string error;
  double looks = 0;  // the host's calls for the input status
  // The span's figures, the bench's copies (`keeper`) left out; `reader0` is the reading
  // thread's CPU at its start.
  void Take(const bench::WakeFloor& floor, const bench::CpuReading& from, double reader0, const Keeper& keeper) {
    reader = bench::ThreadCpuSeconds() - reader0 - keeper.Seconds();
    span = floor.Since(from);
    span.process -= keeper.Seconds();
  }
};

// After a turn: every sample of `total` scans the board's.
std::string Checked(const CvAdapterInfo& board, const std::vector<std::uint16_t>& kept, std::size_t filled,
                    std::uint64_t total, const char* path) {
  if (filled < total * kChannels) return std::string(path) + ": the transfer ended early";
  const long long at = FirstWrong(board, kept, total * kChannels);
  return at < 0 ? "" : std::string(path) + ": sample " + std::to_string(at) + " differs from the board's signal";
}

// The board API's C form driven directly, as a user's program reads it.
Turn DirectTurn(const bench::CvLibCalls& lib, const CvAdapterInfo& board, double seconds, Buffers& buffers) {
  Turn turn;
  const std::uint64_t total = ScansOf(seconds);
  const int h = lib.acquire(0, AnalogIn, 1);
  std::uint32_t list[kChannels] = {0, 1, 2, 3};
  void* ring = nullptr;
  // Frames of the host's block, in a ring of about 400 ms, as the driver's own.
  const std::uint32_t spf = kBlockScans, frames = 20;
  if (h <= 0 || lib.registerBuffer(h, &ring, AnalogIn, frames, spf, kChannels, cv::bufmode::kContinuous) != 0 ||
      lib.init(h, 0x2 | 0xC0 | 0x08 | 0x600, 0, 0, 26, 26, 0x34520, kChannels, list) != 0) {
    if (h > 0) (void)lib.acquire(h, AnalogIn, 0);
    return {{}, 0, "the transfer cannot be set up"};
  }
  std::vector<std::uint16_t>& block = buffers.block;
  Keeper keeper(buffers);
  const bench::WakeFloor floor(kFloorWakesPerSecond);
  const bench::CpuReading from = floor.Read();
  const double reader0 = bench::ThreadCpuSeconds();
  (void)lib.start(h);
  while (keeper.Filled() < total * kChannels) {
    if (lib.wait(h, 0x20, 1000) <= 0) break;
    std::uint32_t events = 0;
    (void)lib.getEvents(h, AnalogIn, &events);
    for (std::uint32_t index = 0, valid = 1; valid != 0;) {
      if (lib.getScans(h, spf * 10, 0, &index, &valid) < 0) valid = 0;
      const auto* at = static_cast<const std::uint16_t*>(ring) + std::size_t{index} * kChannels;
      const std::size_t n = std::min(std::size_t{valid} * kChannels, keeper.Room());
      for (std::size_t done = 0; done < n; done += block.size()) {
        const std::size_t piece = std::min(block.size(), n - done);
        for (std::size_t i = 0; i < piece; ++i)
          block[i] = static_cast<std::uint16_t>((at[done + i] & board.analog_in.data_mask) ^ board.analog_in.data_xor);
        keeper.Keep(piece);
      }
    }
    (void)lib.setEvents(h, AnalogIn, 0x20);
  }
  turn.Take(floor, from, reader0, keeper);
  (void)lib.stop(h);
  (void)lib.term(h);
  (void)lib.unregisterBuffer(h, ring, AnalogIn);
  (void)lib.acquire(h, AnalogIn, 0);
  // The direct reader's buffer holds the codes it decoded as the driver does: the driver's check.
  turn.error = Checked(board, buffers.kept, keeper.Filled(), total, "direct");
  return turn;
}

// How the host waits after a look that found no block.
enum class HostCycle {
  kBlockPeriod,  // until the next block's due time from the start, at the rate and block it set
  kFixed5ms,     // 5 ms, whatever is due
};

// The DASYLab host's side of the driver: set the structure up, start, take blocks, stop.
Turn DriverTurn(dlab::BoardDriver& driver, const CvAdapterInfo& board, double seconds, Buffers& buffers,
                HostCycle cycle) {
  const dlab::BoardDriver::EntryPoints& d = driver.Calls();
  drv::DriverStructView s = driver.Struct();
  const std::uint64_t total = ScansOf(seconds);
  const std::uint32_t block = kBlockScans * kChannels;
  if (driver.InitDevice() == 0) return {{}, 0, "DRV_InitDevice answered 0"};
  for (std::uint32_t c = 0; c < kChannels; ++c) s.SetAiEnabled(c, true);
  s.Put<std::uint32_t>(drv::kSettings + 20, 0);  // channel list start: Continuous
  s.Put<double>(drv::kSampleRate, kConversions);
  s.Put<std::uint32_t>(drv::kInputBlock, block);
  if (d.TestStruct() == 0) return {{}, 0, "DRV_TestStruct answered 0"};
  Turn turn;
  Keeper keeper(buffers);
  const bench::WakeFloor floor(kFloorWakesPerSecond);
  const bench::CpuReading from = floor.Read();
  const double reader0 = bench::ThreadCpuSeconds();
  const auto started = std::chrono::steady_clock::now();
  if (d.StartMeas() == 0) return {{}, 0, "DRV_StartMeas answered 0"};
  const std::chrono::duration<double> period(block / kConversions);
  std::uint64_t ticks = 0;
  auto last = from.wall;
  while (keeper.Filled() < total * kChannels) {
    ++turn.looks;
    if (d.GetInputBufStatus() == 1) {
      const std::uint16_t* at = d.GetInputBuf();
      const std::size_t n = std::min<std::size_t>(block, keeper.Room());
      std::copy(at, at + n, buffers.block.begin());
      keeper.Keep(n);
      (void)d.AdvanceInputBuf();
      last = std::chrono::steady_clock::now();
      continue;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - last > std::chrono::seconds(2)) break;
    if (cycle == HostCycle::kFixed5ms) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    // A block late on its due time (the driver moves frames of its own size) is looked for at
    // the next due time, not polled for.
    const auto due = static_cast<std::uint64_t>(std::chrono::duration<double>(now - started) / period) + 1;
    ticks = std::max(ticks + 1, due);
    std::this_thread::sleep_until(started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                period * static_cast<double>(ticks)));
  }
  turn.Take(floor, from, reader0, keeper);
  (void)d.StopMeas();
  turn.error = Checked(board, buffers.kept, keeper.Filled(), total, "driver");
  return turn;
}

void BM_DriverBesideDirect(benchmark::State& state) {
  const bench::CvLibCalls lib(CV_LIB_PATH);
  if (!lib.Loaded()) return state.SkipWithError("libcv_lib.so cannot be loaded");
  const CvAdapterInfo board = Board(lib);
  dlab::BoardDriver driver;
  std::string error;
  if (!driver.Load(DLCORVANE_PATH, &error)) return state.SkipWithError(error.c_str());
  Buffers buffers;
  error = DirectTurn(lib, board, kWarmUpSeconds, buffers).error +
          DriverTurn(driver, board, kWarmUpSeconds, buffers, HostCycle::kBlockPeriod).error +
          DriverTurn(driver, board, kWarmUpSeconds, buffers, HostCycle::kFixed5ms).error;
  bench::Beside beside("driver", "direct");
  std::vector<double> directReader, hostReader, looks, fixedRatios, fixedCpu, fixedReader, fixedLooks;
  const auto perSecond = [](const Turn& t, double x) { return t.span.wall > 0 ? x / t.span.wall : 0; };
  double checked = 0;
  for (auto _ : state) {
    for (int t = 0; t < kTurns && error.empty(); ++t) {
      // The direct reader and the paced host alternate which goes first; the 5-ms host comes last.
      Turn d, w;
      if (t % 2 == 0) {
        d = DirectTurn(lib, board, kTurnSeconds, buffers);
        if (d.error.empty()) w = DriverTurn(driver, board, kTurnSeconds, buffers, HostCycle::kBlockPeriod);
      } else {
        w = DriverTurn(driver, board, kTurnSeconds, buffers, HostCycle::kBlockPeriod);
        if (w.error.empty()) d = DirectTurn(lib, board, kTurnSeconds, buffers);
      }
      const Turn x = d.error.empty() && w.error.empty()
                         ? DriverTurn(driver, board, kTurnSeconds, buffers, HostCycle::kFixed5ms)
                         : Turn{};
      error = d.error + w.error + x.error;
      beside.Add(w.span.ProcessPerSecond(), d.span.ProcessPerSecond(), w.span.FloorPerSecond(), d.span.FloorPerSecond());
      directReader.push_back(perSecond(d, d.reader));
      hostReader.push_back(perSecond(w, w.reader));
      looks.push_back(perSecond(w, w.looks));
      fixedRatios.push_back(x.span.ProcessPerSecond() / d.span.ProcessPerSecond());
      fixedCpu.push_back(x.span.ProcessPerSecond());
      fixedReader.push_back(perSecond(x, x.reader));
      fixedLooks.push_back(perSecond(x, x.looks));
      checked += 3.0 * static_cast<double>(ScansOf(kTurnSeconds) * kChannels);
    }
  }
  if (!error.empty()) return state.SkipWithError(error.c_str());
  state.counters["checked_samples"] = checked;
  state.counters["direct_reader_cpu_per_s"] = bench::Median(directReader);
  state.counters["driver_host_cpu_per_s"] = bench::Median(hostReader);
  state.counters["driver_looks_per_s"] = bench::Median(looks);
  state.counters["fixed5_x_direct"] = bench::Median(fixedRatios);
  state.counters["fixed5_cpu_per_s"] = bench::Median(fixedCpu);
  state.counters["fixed5_host_cpu_per_s"] = bench::Median(fixedReader);
  state.counters["fixed5_looks_per_s"] = bench::Median(fixedLooks);
  beside.Report(state, "cpu_per_s", 1.5,
                "the DASYLab board driver (host paced by the acquisition), CPU per second over the C form direct");
}

BENCHMARK(BM_DriverBesideDirect)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  const bench::PrivateStateFolder stateFolder("dasylab_driver_bench");
  cv::emu::configure_boards(kBoards);
  return bench::RunBenchmarks(argc, argv);
}
