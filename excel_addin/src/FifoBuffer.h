// TFIFOBuffer: the ring of 16-bit samples between the analog workers and the worksheet. One
// writer thread and one reader thread; each batch runs under the buffer's lock, which is held
// only for the batch's copying, so the buffer never blocks and never refuses a sample: a writer
// that laps the reader overwrites the oldest samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace quillon {

class TFIFOBuffer {
 public:
  struct State {
    std::int32_t writePos, readPos, count, capacity;
    bool wrapped, overrun;
  };

  // Storage of Capacity + 1 zero samples. A capacity below 1, or storage that cannot be had,
  // leaves a buffer without storage: it then takes and gives nothing.
  explicit TFIFOBuffer(std::int32_t capacity);
  TFIFOBuffer(const TFIFOBuffer&) = delete;
  TFIFOBuffer& operator=(const TFIFOBuffer&) = delete;

  bool HasStorage() const { return data_ != nullptr; }
  std::int32_t Capacity() const { return capacity_; }

  void Reset();
  // Only while Overrun: the read position skips `size` samples (at most Capacity).
  void DropOnOverrun(std::int32_t size);

  // The write rule for each sample, then the count.
  void Put(const std::uint16_t* samples, std::size_t n);
  // The input data handler's batch: first DropOnOverrun(n) when Overrun is set.
  void PutDroppingOnOverrun(const std::uint16_t* samples, std::size_t n);
  // The take rule for at most `max` samples and at most as many as wait; how many were taken.
  std::size_t Take(std::uint16_t* out, std::size_t max);
  // Copies at most `max` of the waiting samples, oldest first, leaving them waiting.
  std::size_t Peek(std::uint16_t* out, std::size_t max) const;
  // The skip rule: when more than n wait, only the newest n are kept.
  void KeepNewest(std::int32_t n);

  // Samples waiting by the invariant, within 0 … Capacity (a batch that laps the reader can
  // push the raw figure past either end).
  std::int32_t Waiting() const;
  State Snapshot() const;

 private:
  std::int32_t CountLocked() const;
  void DropLocked(std::int32_t size);
  void PutLocked(const std::uint16_t* samples, std::size_t n);
  std::int32_t WaitingLocked() const;

  mutable std::mutex lock_;
  std::unique_ptr<std::uint16_t[]> data_;
  std::int32_t write_pos_ = 0;
  std::int32_t read_pos_ = 0;
  std::int32_t count_ = 0;
  std::int32_t capacity_;
  bool wrapped_ = false;
  bool overrun_ = false;
};

}  // namespace quillon
