// One device-control request through cv_io_devctl and back, on the emulated boards.
#include <benchmark/benchmark.h>

#include "corvane/cv_lib.h"
#include "corvane/cv_lvrt.h"
#include "corvane/emulator_control.h"

namespace {

// Once, before any benchmark thread opens its channel.
const bool g_boards = (cv::emu::configure_boards("0x111,0x24B"), true);

struct Channel {
  Channel(std::uint32_t kind, std::uint32_t board) : ctx{kind, board} { ok = g_boards && cv_io_open(&ctx) == 0; }
  ~Channel() { (void)cv_io_close(&ctx); }
  CvIoContext ctx;
  bool ok;
};

// The 80-byte PCI header: board lookup, the board's lock, the record copied both ways.
void BM_PciConfiguration(benchmark::State& state) {
  Channel ch(BoardLevel, 0);
  if (!ch.ok) state.SkipWithError("cannot open board 0");
  CvPciConfig pci{};
  int failed = 0;
  for (auto _ : state) {
    int rc = cv_io_devctl(&ch.ctx, static_cast<int>(cv::Request::PciConfiguration), &pci, sizeof pci);
    failed |= rc;
  }
  if (failed != 0) state.SkipWithError("request failed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PciConfiguration)->ThreadRange(1, 4);

// A standard 520-byte record that the driver refuses early (an unserved code).
void BM_RefusedStandardRecord(benchmark::State& state) {
  Channel ch(AnalogIn, 0);
  cv::IoRecord r{};
  for (auto _ : state) {
    int rc = cv_io_devctl(&ch.ctx, static_cast<int>(cv::Request::AInSetCfg), &r, sizeof r);
    benchmark::DoNotOptimize(rc);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RefusedStandardRecord);

// The same PCI request as a board-API caller makes it, through a handle.
void BM_PciConfigurationThroughHandle(benchmark::State& state) {
  const int h = CvAcquireSubsystem(0, BoardLevel, 1);
  if (!g_boards || h <= 0) state.SkipWithError("cannot acquire board 0");
  CvPciConfig pci{};
  for (auto _ : state) {
    int rc = CvGetPciConfiguration(h, &pci);
    benchmark::DoNotOptimize(rc);
  }
  (void)CvAcquireSubsystem(h, BoardLevel, 0);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PciConfigurationThroughHandle);

}  // namespace
