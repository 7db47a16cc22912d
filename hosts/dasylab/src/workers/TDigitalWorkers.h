// The digital-input, digital-output and counter workers: each holds its subsystem while the
// measurement runs; their single reads and writes run in the host's calls.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "TWrapperRing.h"
#include "vcl/PeriodicTimer.h"
#include "workers/TWorkerThread.h"

namespace dlcorvane {

class TDigitalInput final : public TWorkerThread {
 public:
  using TWorkerThread::TWorkerThread;
  ~TDigitalInput() override;
  // _CvDInRead; 0 on failure.
  std::uint32_t Read();

 private:
  void Execute() override;
};

class TDigitalOutput final : public TWorkerThread {
 public:
  using TWorkerThread::TWorkerThread;
  ~TDigitalOutput() override;

  std::uint32_t updateIntervalMs = 1000;
  TWrapperRing* source = nullptr;  // the wrapper's digital-output ring, or null

  // Stores the value and writes it; failures are ignored.
  void Write(std::uint32_t value);
  // One timer tick: the next sample of the source ring, when one is left to play.
  void Tick();
  [[nodiscard]] std::uint32_t LastValue() const { return value_.load(std::memory_order_acquire); }
  [[nodiscard]] std::uint64_t Ticks() const { return timer_.Firings(); }

 private:
  void Execute() override;
  vcl::PeriodicTimer timer_;
  std::atomic<std::uint32_t> value_{0};
};

class TCounter final : public TWorkerThread {
 public:
  using TWorkerThread::TWorkerThread;
  ~TCounter() override;

  std::array<std::uint32_t, 3> modeCodes{};
  std::array<std::uint32_t, 3> clockCodes{};
  std::array<std::uint32_t, 3> gateCodes{};

  void Write(std::uint32_t counter, std::uint32_t value);
  std::uint32_t Read(std::uint32_t counter);
  // The count a raw latched read stands for.
  static std::uint32_t CountFromRaw(std::uint32_t raw);

 private:
  void Execute() override;
};

}  // namespace dlcorvane
