#include "FifoBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace quillon {

TFIFOBuffer::TFIFOBuffer(std::int32_t capacity) : capacity_(capacity > 0 ? capacity : 0) {
  const std::size_t size = static_cast<std::size_t>(capacity_) + 1;
  if (capacity_ > 0) data_.reset(new (std::nothrow) std::uint16_t[size]);
  // Cleared in one call: the add-in's input FIFO holds seven million samples, which an unoptimised
  // build clears one at a time (a second and more for every form made under ThreadSanitizer).
  if (data_) std::memset(data_.get(), 0, size * sizeof(std::uint16_t));
  else capacity_ = 0;
}

std::int32_t TFIFOBuffer::CountLocked() const {
  return wrapped_ ? capacity_ - read_pos_ + write_pos_ : write_pos_ - read_pos_;
}

std::int32_t TFIFOBuffer::WaitingLocked() const { return std::clamp(count_, 0, capacity_); }

void TFIFOBuffer::Reset() {
  std::lock_guard guard(lock_);
  count_ = read_pos_ = write_pos_ = 0;
  wrapped_ = overrun_ = false;
}

void TFIFOBuffer::DropOnOverrun(std::int32_t size) {
  std::lock_guard guard(lock_);
  DropLocked(size);
}

void TFIFOBuffer::DropLocked(std::int32_t size) {
  if (!overrun_ || !data_) return;
  read_pos_ += std::clamp(size, 0, capacity_);
  if (read_pos_ >= capacity_) {
    read_pos_ -= capacity_;
    wrapped_ = !wrapped_;
  }
  overrun_ = false;
  count_ = CountLocked();
}

void TFIFOBuffer::Put(const std::uint16_t* samples, std::size_t n) {
  std::lock_guard guard(lock_);
  PutLocked(samples, n);
}

void TFIFOBuffer::PutLocked(const std::uint16_t* samples, std::size_t n) {
  if (!data_ || !samples) return;
  // The write rule sample by sample, done a run at a time up to the end of the storage: within
  // a run Wrapped stays as it is and the write position only grows, so the overrun test at the
  // run's last position before the end stands for all of them.
  while (n > 0) {
    const std::size_t room = static_cast<std::size_t>(capacity_ - write_pos_);
    const std::size_t run = std::min(n, room);
    std::memcpy(data_.get() + write_pos_, samples, run * sizeof(std::uint16_t));
    samples += run;
    n -= run;
    const std::size_t before_end = std::min(run, room - 1);  // positions that stay below Capacity
    if (before_end > 0 && wrapped_ && write_pos_ + static_cast<std::int32_t>(before_end) >= read_pos_) overrun_ = true;
    if (run == room) {
      write_pos_ = 0;
      wrapped_ = !wrapped_;
      if (wrapped_ && write_pos_ >= read_pos_) overrun_ = true;
    } else {
      write_pos_ += static_cast<std::int32_t>(run);
    }
  }
  count_ = CountLocked();
}

void TFIFOBuffer::PutDroppingOnOverrun(const std::uint16_t* samples, std::size_t n) {
  std::lock_guard guard(lock_);
  DropLocked(static_cast<std::int32_t>(std::min<std::size_t>(n, static_cast<std::size_t>(capacity_))));
  PutLocked(samples, n);
}

std::size_t TFIFOBuffer::Take(std::uint16_t* out, std::size_t max) {
  std::lock_guard guard(lock_);
  if (!data_ || !out) return 0;
  const std::size_t n = std::min(max, static_cast<std::size_t>(WaitingLocked()));
  // The take rule a run at a time up to the end of the storage.
  for (std::size_t done = 0; done < n;) {
    const std::size_t run = std::min(n - done, static_cast<std::size_t>(capacity_ - read_pos_));
    std::memcpy(out + done, data_.get() + read_pos_, run * sizeof(std::uint16_t));
    done += run;
    read_pos_ += static_cast<std::int32_t>(run);
    if (read_pos_ >= capacity_) {
      read_pos_ -= capacity_;
      wrapped_ = !wrapped_;
    }
  }
  count_ = CountLocked();
  return n;
}

std::size_t TFIFOBuffer::Peek(std::uint16_t* out, std::size_t max) const {
  std::lock_guard guard(lock_);
  if (!data_ || !out) return 0;
  const std::size_t n = std::min(max, static_cast<std::size_t>(WaitingLocked()));
  std::size_t at = static_cast<std::size_t>(read_pos_);
  for (std::size_t done = 0; done < n;) {
    const std::size_t run = std::min(n - done, static_cast<std::size_t>(capacity_) - at);
    std::memcpy(out + done, data_.get() + at, run * sizeof(std::uint16_t));
    done += run;
    at = (at + run) % static_cast<std::size_t>(capacity_);
  }
  return n;
}

void TFIFOBuffer::KeepNewest(std::int32_t n) {
  std::lock_guard guard(lock_);
  if (!data_ || n < 0 || WaitingLocked() <= n) return;
  const std::int32_t back = write_pos_ - n;
  read_pos_ = back < 0 ? back + capacity_ : back;
  wrapped_ = back < 0;
  count_ = n;
}

std::int32_t TFIFOBuffer::Waiting() const {
  std::lock_guard guard(lock_);
  return WaitingLocked();
}

TFIFOBuffer::State TFIFOBuffer::Snapshot() const {
  std::lock_guard guard(lock_);
  return {write_pos_, read_pos_, count_, capacity_, wrapped_, overrun_};
}

}  // namespace quillon
