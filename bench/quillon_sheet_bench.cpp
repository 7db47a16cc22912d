// How to read: the last line is the goal, x_direct (at most 1.5): the add-in's analog-input
// update into the worksheet through the host's C interface over writing the same cells directly
// into the host's sheet, the median of the turns' ratios.
//
// 100,000 scans of 2 channels (two updates of 50,000: one array record holds at most 65535 rows)
// a turn, beside the same 200,000 cells written directly; the two take turns, after one
// unmeasured round of each (both then measure a sheet that holds its cells already). Both are
// timed by the calling thread's CPU time, which a machine shared with other work leaves steady;
// nothing here waits or wakes, so no floor stands beside it.
#include <benchmark/benchmark.h>

#include <vector>

#include "MainForm.h"
#include "corvane/emulator_control.h"
#include "excel/Host.h"
#include "goal.h"
#include "process_cpu.h"

namespace {

constexpr std::int32_t kScans = 50000, kChannels = 2, kUpdates = 2;
constexpr int kTurns = 11;

class IdleTimer final : public quillon::FormTimer {
public:
  bool Enabled() const override { return enabled_; }
  void SetEnabled(bool v) override { enabled_ = v; }
  std::uint32_t Interval() const override { return interval_; }
  void SetInterval(std::uint32_t v) override { interval_ = v; }

private:
  bool enabled_ = false;
  std::uint32_t interval_ = 1000;
};

std::vector<std::uint16_t> Samples() {
  std::vector<std::uint16_t> s(std::size_t(kScans) * kChannels);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = std::uint16_t(i * 7919);
  return s;
}

void UpdateBesideDirectWrites(benchmark::State& state) {
  using bench::ThreadCpuSeconds;
  cv::emu::configure_boards("0x111");
  excel::Host host;
  host.NewWorkbook();
  quillon::TMain main([](std::function<void()>) { return std::make_unique<IdleTimer>(); });
  main.AInChannels = kChannels;
  main.AInEntries[1] = {1, 0, 0};
  main.RefreshControls();
  main.SetAInSampRate(10000);
  main.SetAInUpdateRate(10000);
  main.Controls.AInPoints.Set(kScans);
  main.Controls.StartTrgGroup.Set(1);  // the worker waits for a trigger: only the bench's samples come
  main.RunTask(quillon::kAIn);
  const auto samples = Samples();
  // The add-in's updates of a turn: the handler's hand-over is not timed, the update is.
  auto update = [&] {
    double cpu = 0;
    for (int u = 0; u < kUpdates; ++u) {
      main.InputDataHandler(samples.data(), DWORD(samples.size()), 1);
      const double cpu0 = ThreadCpuSeconds();
      main.Update(quillon::kAIn);
      cpu += ThreadCpuSeconds() - cpu0;
    }
    return cpu;
  };
  // The same cells of the same sheet, written directly (one host: the add-in calls the one installed).
  auto write = [&] {
    const double cpu0 = ThreadCpuSeconds();
    for (int u = 0; u < kUpdates; ++u)
      host.WithActiveWorkbook([&](excel::Workbook* book) {
        excel::Sheet& sheet = *book->ActiveSheet();
        for (std::int32_t r = 0; r < kScans; ++r)
          for (std::int32_t c = 0; c < kChannels; ++c)
            sheet.Set(r + 1, c + 1, double(samples[std::size_t(r * kChannels + c)]) * 0.0003 - 10);
      });
    return ThreadCpuSeconds() - cpu0;
  };
  (void)update();
  (void)write();
  bench::Beside beside("update", "direct");
  for (auto _ : state)
    for (int t = 0; t < kTurns; ++t) {
      const double u = update(), d = write();
      state.SetIterationTime(u + d);
      beside.Add(u * 1e3, d * 1e3, 0, 0);
    }
  if (main.AInNextRow != kScans) state.SkipWithError("the update did not write its block");
  main.StopTask(quillon::kAll);
  beside.Report(state, "cpu_ms_a_turn", 1.5, "the add-in's update into the sheet, CPU over writing the cells directly");
}

BENCHMARK(UpdateBesideDirectWrites)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::RunBenchmarks(argc, argv); }
