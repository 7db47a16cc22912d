// The add-in's analog-input update into the worksheet through the host's C interface: 100,000
// scans of 2 channels (two updates of 50,000: one array record holds at most 65535 rows),
// beside writing the same 200,000 cells directly into the host's sheet. Goal: within 2x. Both are
// timed by the calling thread's CPU time, which a machine shared with other work leaves steady.
#include <benchmark/benchmark.h>

#include <vector>

#include "MainForm.h"
#include "corvane/emulator_control.h"
#include "excel/Host.h"

namespace {

constexpr std::int32_t kScans = 50000, kChannels = 2, kUpdates = 2;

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

void AnalogInputUpdateIntoTheSheet(benchmark::State& state) {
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
  auto update = [&] {
    main.InputDataHandler(samples.data(), DWORD(samples.size()), 1);
    main.Update(quillon::kAIn);
  };
  update();  // both sides measure a sheet that holds its cells already
  for (auto _ : state) {
    for (int u = 0; u < kUpdates; ++u) {
      state.PauseTiming();
      main.InputDataHandler(samples.data(), DWORD(samples.size()), 1);
      state.ResumeTiming();
      main.Update(quillon::kAIn);
    }
  }
  if (main.AInNextRow != kScans) state.SkipWithError("the update did not write its block");
  state.SetItemsProcessed(state.iterations() * kScans * kUpdates);
  main.StopTask(quillon::kAll);
}

void SameCellsWrittenDirectly(benchmark::State& state) {
  excel::Host host;
  host.NewWorkbook();
  const auto samples = Samples();
  auto write = [&] {
    host.WithActiveWorkbook([&](excel::Workbook* book) {
      excel::Sheet& sheet = *book->ActiveSheet();
      for (std::int32_t r = 0; r < kScans; ++r)
        for (std::int32_t c = 0; c < kChannels; ++c)
          sheet.Set(r + 1, c + 1, double(samples[std::size_t(r * kChannels + c)]) * 0.0003 - 10);
    });
  };
  write();
  for (auto _ : state)
    for (int u = 0; u < kUpdates; ++u) write();
  state.SetItemsProcessed(state.iterations() * kScans * kUpdates);
}

BENCHMARK(AnalogInputUpdateIntoTheSheet)->Unit(benchmark::kMillisecond);
BENCHMARK(SameCellsWrittenDirectly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
