// Block analog output: the 32 channel rings the host's thread fills and the worker of slot 1
// empties into staging blocks for the board.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "ThreadWorker.h"

namespace hpcorvane {

inline constexpr int kOutputChannels = 32;
inline constexpr std::uint32_t kRingWords = 65536;

// One channel's ring. The writer counts the words it wrote, the reader those it took: each count
// has one writer, so the full/empty state (the wrap flag) can never lose a toggle.
struct OutputRing {
  std::unique_ptr<std::atomic<std::uint32_t>[]> words{new std::atomic<std::uint32_t>[kRingWords]()};
  std::atomic<std::uint64_t> written{0}, taken{0};
  std::uint32_t lastValue = 0;  // of PutAnalogSample, 2-channel boards
  [[nodiscard]] std::uint64_t Fill() const {
    const std::uint64_t w = written.load(std::memory_order_acquire), t = taken.load(std::memory_order_acquire);
    return w - t > kRingWords ? kRingWords : w - t;
  }
};

class BlockOutputWorker final : public ThreadWorker {
 public:
  BlockOutputWorker(AdapterRecord& record, std::uint32_t rate, bool overwrite);
  ~BlockOutputWorker() override;
  // The host's side: the points' codes appended to a channel's ring (space checked before).
  void Append(int channel, const double* volts, std::int64_t points);
  // The next write of the worker goes out without waiting for the board (continuous mode).
  void RequestFlush();
  std::array<OutputRing, kOutputChannels> rings;
  const std::uint32_t rate;
  const bool overwrite;

 private:
  void Run() override;
  void FillStaging();
  // The next word of a channel's ring, when it holds one; skips words overwritten unread.
  bool Take(OutputRing& ring, std::uint32_t& word);
  std::vector<DWORD> staging_;
  std::size_t staged_ = 0;
  std::atomic<bool> flush_{false};
  HANDLE blockData_ = nullptr;
};

}  // namespace hpcorvane
