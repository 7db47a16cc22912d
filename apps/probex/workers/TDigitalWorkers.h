// The digital pollers: the input read and the output written every 10000 div rate ms (rate 100
// to 1000), each value handed to the window's callback.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "workers/BoardWorker.h"

namespace probex {

inline constexpr std::uint32_t kDefaultDigitalRate = 500;
// 10000 div rate milliseconds; rates outside 100 to 1000 are taken at the nearer end.
[[nodiscard]] std::chrono::milliseconds DigitalInterval(std::uint32_t rate);

class TDigitalInput final : public BoardWorker {
 public:
  explicit TDigitalInput(HANDLE adapter);
  ~TDigitalInput() override;

  void SetRate(std::uint32_t rate) { rate_.store(rate); }
  // Set before Resume; runs on the worker's thread.
  void SetOnValue(std::function<void(std::uint16_t)> handler) { onValue_ = std::move(handler); }

 private:
  void Execute() override;
  std::atomic<std::uint32_t> rate_{kDefaultDigitalRate};
  std::function<void(std::uint16_t)> onValue_;
};

class TDigitalOutput final : public BoardWorker {
 public:
  explicit TDigitalOutput(HANDLE adapter);
  ~TDigitalOutput() override;

  void SetRate(std::uint32_t rate) { rate_.store(rate); }
  // Set before Resume; both run on the worker's thread.
  void SetSource(std::function<std::uint32_t()> source) { source_ = std::move(source); }
  void SetOnValue(std::function<void(std::uint32_t)> handler) { onValue_ = std::move(handler); }

 private:
  void Execute() override;
  std::atomic<std::uint32_t> rate_{kDefaultDigitalRate};
  std::function<std::uint32_t()> source_;
  std::function<void(std::uint32_t)> onValue_;
};

}  // namespace probex
