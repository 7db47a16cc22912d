// The scope's acquisition: a buffered analog input of the board's first channels into a ring of
// eight frames, woken by the driver's private event; its drawing thread turns the latest run of
// the active channel into a scope trace every 50 ms and hands it to the window.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "BoardTestModel.h"
#include "win/winevent.h"
#include "workers/BoardWorker.h"

namespace probex {

// The window's parameter record.
struct AnalogInputParams {
  HANDLE adapter = nullptr;
  std::uint32_t boardClass = 0;
  std::uint32_t unused = 0;
  std::uint32_t fifoSize = 0;
  std::uint32_t rate = 0;  // S/s
  std::uint32_t activeChannel = 0;
  std::uint32_t channels = 1;
  std::uint32_t gainIndex = 0;
  std::uint32_t modeBits = 0, typeBits = 0, rangeBits = 0;
  std::uint32_t reserved[3] = {0, 0, 0};
  struct Rect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  } scope;
};

// One run of the active channel as the acquisition handed it on.
struct ScopeRun {
  std::vector<WORD> raw;          // at most kMaxTraceSamples samples, all inside the run
  std::uint32_t firstIndex = 0;   // the run's first scan in the ring
  std::uint32_t validScans = 0;
  std::uint64_t scanNumber = 0;   // scans handed out before this run since the start
  std::uint32_t channel = 0;
};

// A trace as the drawing thread hands it to the window.
struct ScopeFrame {
  ScopeTrace trace;
  std::uint64_t scanNumber = 0;  // of the trace's sample 0 is scanNumber + trace.trigger
  std::uint32_t channel = 0;
};

class TVisualThread final : public BoardWorker {
 public:
  TVisualThread(HANDLE adapter, std::uint32_t configuration, int width, int height);
  ~TVisualThread() override;

  void SetOnTrace(std::function<void(const ScopeFrame&)> handler) { onTrace_ = std::move(handler); }
  // The latest run; drawn at the next round.
  void Hand(ScopeRun run);
  [[nodiscard]] const GridLines& Background() const { return grid_; }

 private:
  void Execute() override;
  void DrawTrace();

  std::uint32_t configuration_;
  int width_, height_;
  GridLines grid_;
  std::mutex mutex_;
  std::optional<ScopeRun> latest_;
  std::function<void(const ScopeFrame&)> onTrace_;
};

class TAnalogInput final : public BoardWorker {
 public:
  static constexpr DWORD kEventTimeoutMs = 10000;

  explicit TAnalogInput(const AnalogInputParams& params);
  ~TAnalogInput() override;

  // Set before Resume.
  void SetOnTrace(std::function<void(const ScopeFrame&)> handler) { onTrace_ = std::move(handler); }
  void SetVisualPacer(std::unique_ptr<Pacer> pacer) { visualPacer_ = std::move(pacer); }
  // The wait for a board event; tests shorten it to see the time-out without waiting.
  void SetEventTimeout(DWORD milliseconds) { eventTimeout_ = milliseconds; }

  // Any time: the channel the scope shows (below the channel count).
  void SetActiveChannel(std::uint32_t channel);
  [[nodiscard]] std::uint32_t ActiveChannel() const { return active_.load(); }
  [[nodiscard]] const AnalogInputGeometry& Geometry() const { return geometry_; }
  [[nodiscard]] std::uint32_t Configuration() const { return configuration_; }

 private:
  void Execute() override;
  void WakeUp() override;
  void Begin();
  void ProcessEvents();
  void HandOn(DWORD first, DWORD valid);
  void EndOfRun();

  AnalogInputParams params_;
  AnalogInputGeometry geometry_;
  std::uint32_t configuration_ = 0;
  std::vector<std::uint32_t> channelList_;
  std::atomic<std::uint32_t> active_{0};
  DWORD eventTimeout_ = kEventTimeoutMs;
  win::UniqueHandle stop_;
  HANDLE boardEvent_ = nullptr;
  void* buffer_ = nullptr;
  bool registered_ = false, initialised_ = false;
  std::uint64_t scansHanded_ = 0;
  std::function<void(const ScopeFrame&)> onTrace_;
  std::unique_ptr<Pacer> visualPacer_;
  std::unique_ptr<TVisualThread> visual_;
};

}  // namespace probex
