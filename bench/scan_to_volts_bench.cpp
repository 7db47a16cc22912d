// The Windows form's scaled conversion of a transfer's scans (CvAInScanToVolts, what the Corvane
// plug-in calls for every read) per value, beside the board API's own conversion over a
// description at hand (goal: within 1.5x per value with unit gains, five runs of each in one
// shuffled order, a line per size at the end checks the ratio of the medians). Lists of unit
// gains (the usual one) and of mixed gains, whose divisions cost their own (for information: the
// board API's form here has no gains to apply).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "corvane/corvane32.h"
#include "corvane/emulator_control.h"
#include "cv_description.h"
#include "goal.h"

namespace {

constexpr DWORD kChannels = 4;
constexpr DWORD kConfig = 0x6;  // bipolar 10 V

struct Board {
  HANDLE adapter = nullptr;
  CvAdapterInfo info{};
  bool ok = false;
  explicit Board(DWORD number) {
    DWORD error = 0;
    ok = _CvGetAdapterInfo(number, &error, &info) && _CvAdapterOpen(number, &error, &adapter);
  }
};

// The fastest board, and one whose gains are 1, 10, 100 and 1000.
Board& TheBoard(int which) {
  static const bool configured = (cv::emu::configure_boards("0x16D,0x111"), true);
  static Board boards[] = {Board(0), Board(1)};
  (void)configured;
  return boards[which];
}

std::vector<WORD> Raw(std::size_t samples) {
  std::vector<WORD> raw(samples);
  for (std::size_t i = 0; i < samples; ++i) raw[i] = static_cast<WORD>(i * 977);
  return raw;
}

// Arguments: scans per call; 0 for unit gains on the fastest board, 1 for gains 1, 10, 100 and
// 1000 (codes 0-3) on the other.
void ScanToVolts(benchmark::State& state) {
  Board& board = TheBoard(static_cast<int>(state.range(1)));
  if (!board.ok) state.SkipWithError("no emulated board");
  const auto scans = static_cast<DWORD>(state.range(0));
  const DWORD unit[kChannels] = {0, 1, 2, 3};
  const DWORD mixed[kChannels] = {0, 1 | 1u << 6, 2 | 2u << 6, 3 | 3u << 6};
  const DWORD* list = state.range(1) == 0 ? unit : mixed;
  const std::vector<WORD> raw = Raw(std::size_t{scans} * kChannels);
  std::vector<double> volts(raw.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(CvAInScanToVolts(board.adapter, kConfig, kChannels, list, raw.data(), volts.data(), scans));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(raw.size()));
}
BENCHMARK(ScanToVolts)->Args({1024, 0})->Args({16384, 0})->Args({16384, 1})->Repetitions(5);

void BoardApiRawToVolts(benchmark::State& state) {
  Board& board = TheBoard(0);
  if (!board.ok) state.SkipWithError("no emulated board");
  const std::vector<WORD> raw = Raw(static_cast<std::size_t>(state.range(0)) * kChannels);
  std::vector<double> volts(raw.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(cv::ain_raw_to_volts(board.info, kConfig, raw.data(), volts.data(),
                                                  static_cast<std::uint32_t>(raw.size())));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(raw.size()));
}
BENCHMARK(BoardApiRawToVolts)->Arg(1024)->Arg(16384)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  // The form's runs and the board API's in one shuffled order, so that a change of the machine's
  // load falls on both sides alike (a later flag on the command line still decides).
  char interleaved[] = "--benchmark_enable_random_interleaving=true";
  std::vector<char*> args(argv, argv + argc);
  args.insert(args.begin() + 1, interleaved);
  args.push_back(nullptr);
  int count = argc + 1;
  return bench::RunBenchmarks(count, args.data(), [] {
    for (const char* args : {"1024/0", "16384/0"}) {
      const std::string scans = std::string(args).substr(0, std::string(args).find('/'));
      const std::vector<double> form = bench::Figures(bench::Measured("ScanToVolts", args), "items_per_second");
      const std::vector<double> api = bench::Figures(bench::Measured("BoardApiRawToVolts", scans), "items_per_second");
      if (form.empty() || api.empty()) continue;
      // Time per value is the inverse of values per second.
      bench::Goal(std::string("CvAInScanToVolts per value over the board API's, ") + args + " (medians of the runs)",
                  bench::Median(api) / bench::Median(form), bench::Bound::AtMost, 1.5, "");
    }
  });
}
