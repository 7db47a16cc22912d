// A sample ring shared by the host's calls and one worker thread: one side writes, the other
// reads, each moving only its own position. The Windows driver kept one wrap flag that both
// sides toggled; here each side counts its own laps and the wrap flag is whether the writer is
// a lap ahead, so no toggle can be lost between the two threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace dlcorvane {

class TWrapperRing {
 public:
  // Largest ring in samples (the board API's largest buffer): larger sizes fail as an allocation
  // that the system refused would.
  static constexpr std::uint32_t kMaxSize = 128u * 1024 * 1024;

  // Frees the old memory, resets the ring and allocates `size` zeroed samples; a size of 0 or
  // one that cannot be had raises EDrvErrNotEnoughMem (the ring is then empty).
  void Reallocate(std::uint32_t size);
  void Free();
  // Every position, count and flag back to 0; only while no worker uses the ring.
  void Reset();
  // The ring's size in use becomes a whole number of blocks (at least one): the host takes and
  // gives whole blocks at the read or write position, which must never reach past the end.
  // Raises EDrvErrBufSizeToBig when not even one block fits.
  void FitBlocks(std::uint32_t block);

  [[nodiscard]] std::uint16_t* Samples() const { return samples_.get(); }
  [[nodiscard]] std::uint32_t Size() const { return size_.load(std::memory_order_acquire); }
  [[nodiscard]] std::uint32_t Allocated() const { return allocated_; }
  [[nodiscard]] bool Exists() const { return samples_ != nullptr; }

  [[nodiscard]] std::uint32_t WritePosition() const { return write_.load(std::memory_order_acquire); }
  [[nodiscard]] std::uint32_t ReadPosition() const { return read_.load(std::memory_order_acquire); }
  [[nodiscard]] bool Wrapped() const {
    return ((writeLaps_.load(std::memory_order_acquire) - readLaps_.load(std::memory_order_acquire)) & 1u) != 0;
  }
  [[nodiscard]] bool Overflow() const { return overflow_.load(std::memory_order_acquire); }
  void SetOverflow(bool on) { overflow_.store(on, std::memory_order_release); }
  [[nodiscard]] std::int64_t Count() const { return count_.load(std::memory_order_acquire); }
  void SetCount(std::int64_t count) { count_.store(count, std::memory_order_release); }

  // Samples written and not yet read: write - read, + size with the wrap flag.
  [[nodiscard]] std::int64_t Fill() const;
  // Room to write: read - write with the wrap flag, size + read - write without.
  [[nodiscard]] std::int64_t Room() const;

  // The reader's step: read += n; at the size it goes back by the size, a lap further.
  void AdvanceRead(std::uint32_t n);
  // The writer's block step: write += n; at the size it goes back to 0, a lap further.
  void AdvanceWrite(std::uint32_t n);
  // The reader's one-sample step from `expected`; false when the position moved meanwhile.
  bool TryAdvanceRead(std::uint32_t expected) {
    return read_.compare_exchange_strong(expected, expected + 1, std::memory_order_acq_rel);
  }
  // Sets the positions outright (the digital-output ring, played once per block).
  void SetPositions(std::uint32_t write, std::uint32_t read);
  // The writer's side catches up with the reader (room for a whole ring), or the reader's with
  // the writer (nothing to read); each resets only what the calling side owns.
  void DropUnread();
  void DropUnwritten();

  // Writes samples one by one at the write position, each (s & mask) ^ xor, wrapping at the
  // end and setting the overflow flag when the writer, a lap ahead, reaches the reader. The
  // ring keeps being written over. Called by the ring's one writer.
  void WriteMasked(const std::uint16_t* samples, std::uint32_t count, std::uint16_t mask, std::uint16_t xorWord);
  // Takes at most `count` samples from the read position into `out`, wrapping; answers how
  // many were taken. Called by the ring's one reader.
  std::uint32_t ReadInto(std::uint16_t* out, std::uint32_t count);

 private:
  std::unique_ptr<std::uint16_t[]> samples_;
  std::uint32_t allocated_ = 0;
  std::atomic<std::uint32_t> size_{0};
  std::atomic<std::uint32_t> write_{0};
  std::atomic<std::uint32_t> read_{0};
  std::atomic<std::uint32_t> writeLaps_{0};
  std::atomic<std::uint32_t> readLaps_{0};
  std::atomic<std::int64_t> count_{0};
  std::atomic<bool> overflow_{false};
};

}  // namespace dlcorvane
