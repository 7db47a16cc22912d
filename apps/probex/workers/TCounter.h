// The three user counter-timers: reserved, reset and configured from the clock and gate words,
// then read for the window every 10 ms until the end, when they are reset again.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

#include "BoardTestModel.h"
#include "workers/BoardWorker.h"

namespace probex {

class TCounter final : public BoardWorker {
 public:
  explicit TCounter(HANDLE adapter);
  ~TCounter() override;

  // Clock and gate words before Resume; modes at any time.
  void SetMode(int counter, std::uint32_t controlWord);
  void SetClock(int counter, std::uint32_t bits);
  void SetGate(int counter, std::uint32_t bits);
  // Set before Resume; both run on the worker's thread.
  void SetOnConfigured(std::function<void()> handler) { onConfigured_ = std::move(handler); }
  void SetOnDisplay(std::function<void(const std::array<std::uint32_t, kCounters>&)> handler) {
    onDisplay_ = std::move(handler);
  }

  // From any thread; failures are not reported.
  void WriteCounter(int counter, std::uint32_t value) const;
  [[nodiscard]] std::uint32_t ReadCounter(int counter) const;
  [[nodiscard]] std::uint32_t ConfigurationWord() const;

 private:
  void Execute() override;

  std::array<std::atomic<std::uint32_t>, kCounters> modes_{};
  std::array<std::uint32_t, kCounters> clocks_{};
  std::array<std::uint32_t, kCounters> gates_{};
  std::function<void()> onConfigured_;
  std::function<void(const std::array<std::uint32_t, kCounters>&)> onDisplay_;
};

}  // namespace probex
