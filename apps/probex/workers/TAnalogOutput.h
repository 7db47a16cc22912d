// The generator: the window's 2048-word buffer replayed by the output FIFO at the chosen rate,
// written again whenever the window publishes new words.
#pragma once

#include <atomic>
#include <mutex>

#include "BoardTestModel.h"
#include "workers/BoardWorker.h"

namespace probex {

// The output buffer the window fills and the worker takes: one lock, held while copying.
class OutputFeed {
 public:
  void Publish(const OutputBuffer& words);
  // Copies the words out when new ones wait since the last take.
  bool Take(OutputBuffer& words);

 private:
  std::mutex mutex_;
  OutputBuffer words_{};
  bool fresh_ = false;
};

class TAnalogOutput final : public BoardWorker {
 public:
  explicit TAnalogOutput(HANDLE adapter);
  ~TAnalogOutput() override;

  // Set before Resume; the feed outlives the worker.
  void SetRate(std::uint32_t rate) { rate_.store(rate); }
  void SetBoardClass(std::uint32_t boardClass) { boardClass_ = boardClass; }
  void SetFeed(OutputFeed* feed) { feed_ = feed; }
  [[nodiscard]] bool Started() const { return started_.load(); }
  // round(11 MHz / rate) - 1.
  [[nodiscard]] static std::uint32_t Divisor(std::uint32_t rate);

 private:
  void Execute() override;
  void FillFifo();
  void ResetOutputs();

  std::atomic<std::uint32_t> rate_{1};
  std::uint32_t boardClass_ = 0;
  OutputFeed* feed_ = nullptr;
  std::atomic<bool> started_{false};
};

}  // namespace probex
