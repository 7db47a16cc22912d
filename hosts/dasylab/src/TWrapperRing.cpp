/*
 * Keeps 16-bit samples in circular memory between one writer and one reader, using atomic
 * positions and lap counters instead of a lock. Equal positions mean an empty ring when the laps
 * agree and a full one when the writer is a lap ahead; fill, room and overflow all rest on this.
 * Allocating, fitting to blocks and resetting change both sides' state, so they belong before the
 * first sample moves.
 */
#include "TWrapperRing.h"

#include <algorithm>
#include <new>

#include "DrvErrors.h"

namespace dlcorvane {

void TWrapperRing::Free() {
  samples_.reset();
  allocated_ = 0;
  size_.store(0, std::memory_order_release);
  Reset();
}

void TWrapperRing::Reset() {
  write_.store(0, std::memory_order_release);
  read_.store(0, std::memory_order_release);
  writeLaps_.store(0, std::memory_order_release);
  readLaps_.store(0, std::memory_order_release);
  count_.store(0, std::memory_order_release);
  overflow_.store(false, std::memory_order_release);
}

void TWrapperRing::Reallocate(std::uint32_t size) {
  Free();
  if (size == 0 || size > kMaxSize) throw EDrvErrNotEnoughMem();
  try {
    samples_.reset(new std::uint16_t[size]());
  } catch (const std::bad_alloc&) {
    throw EDrvErrNotEnoughMem();
  }
  allocated_ = size;
  size_.store(size, std::memory_order_release);
}

void TWrapperRing::FitBlocks(std::uint32_t block) {
  if (block == 0 || block > allocated_) throw EDrvErrBufSizeToBig();
  // Worked out from the allocated size, not the size in use, so repeated calls do not shrink the
  // ring step by step: with 10000 allocated, blocks of 3000 give 9000 and later blocks of 4096
  // give 8192.
  size_.store(allocated_ / block * block, std::memory_order_release);
  Reset();
}

// Signed 64-bit arithmetic lets the difference go below zero before the size is added: with size
// 1000, write 100, read 900 and the wrap flag set, the fill is 100 - 900 + 1000 = 200.
std::int64_t TWrapperRing::Fill() const {
  const std::int64_t fill = std::int64_t{WritePosition()} - ReadPosition();
  return Wrapped() ? fill + Size() : fill;
}

std::int64_t TWrapperRing::Room() const {
  const std::int64_t room = std::int64_t{ReadPosition()} - WritePosition();
  return Wrapped() ? room : room + Size();
}

void TWrapperRing::AdvanceRead(std::uint32_t n) {
  const std::uint32_t size = Size();
  std::uint64_t read = std::uint64_t{ReadPosition()} + n;
  if (size != 0 && read >= size) {
    // The remainder is kept, since reads may end anywhere: size 1000, read 900 and a step of 200
    // lead to 100.
    read -= size;
    if (read >= size) read %= size;  // a step longer than the ring: never a position outside it
    readLaps_.fetch_add(1, std::memory_order_acq_rel);
  }
  read_.store(static_cast<std::uint32_t>(read), std::memory_order_release);
}

void TWrapperRing::AdvanceWrite(std::uint32_t n) {
  const std::uint32_t size = Size();
  std::uint64_t write = std::uint64_t{WritePosition()} + n;
  if (size != 0 && write >= size) {
    // The remainder is dropped here, which fits a ring cut to whole blocks, where a step ends
    // exactly at the size: 6000 + 3000 in a ring of 9000.
    write = 0;
    writeLaps_.fetch_add(1, std::memory_order_acq_rel);
  }
  write_.store(static_cast<std::uint32_t>(write), std::memory_order_release);
}

void TWrapperRing::SetPositions(std::uint32_t write, std::uint32_t read) {
  const std::uint32_t size = Size();
  // A position equal to the size is allowed: write at the size and read at 0, with equal laps,
  // makes the whole ring readable.
  write_.store(std::min(write, size), std::memory_order_release);
  read_.store(std::min(read, size), std::memory_order_release);
}

void TWrapperRing::DropUnread() {
  readLaps_.store(writeLaps_.load(std::memory_order_acquire), std::memory_order_release);
  read_.store(WritePosition(), std::memory_order_release);
  overflow_.store(false, std::memory_order_release);
}

void TWrapperRing::DropUnwritten() {
  writeLaps_.store(readLaps_.load(std::memory_order_acquire), std::memory_order_release);
  write_.store(ReadPosition(), std::memory_order_release);
  count_.store(0, std::memory_order_release);
  overflow_.store(false, std::memory_order_release);
}

void TWrapperRing::WriteMasked(const std::uint16_t* samples, std::uint32_t count, std::uint16_t mask,
                               std::uint16_t xorWord) {
  const std::uint32_t size = Size();
  std::uint16_t* ring = samples_.get();
  if (ring == nullptr || size == 0) return;
  std::uint32_t write = WritePosition();
  std::uint32_t laps = writeLaps_.load(std::memory_order_relaxed);
  bool overflow = false;
  while (count > 0) {
    const std::uint32_t run = std::min(count, size - write);
    for (std::uint32_t i = 0; i < run; ++i) ring[write + i] = static_cast<std::uint16_t>((samples[i] & mask) ^ xorWord);
    samples += run;
    count -= run;
    write += run;
    if (write >= size) {
      write = 0;
      ++laps;
    }
    const std::uint32_t readLaps = readLaps_.load(std::memory_order_acquire);
    // Checked after each run, because a long write can pass the reader more than once. With size
    // 1000, write 900 and read 100, 250 samples fill 100 to the end and 150 from the start; 150 >=
    // 100 then flags the overflow.
    if (((laps - readLaps) & 1u) != 0 && write >= ReadPosition()) overflow = true;
    if (laps - readLaps >= 2) overflow = true;  // a whole lap written over
  }
  // The position goes out before the lap. In the other order a reader could see the new lap with
  // the old position and count samples not yet written as ready.
  write_.store(write, std::memory_order_release);
  writeLaps_.store(laps, std::memory_order_release);
  if (overflow) overflow_.store(true, std::memory_order_release);
}

std::uint32_t TWrapperRing::ReadInto(std::uint16_t* out, std::uint32_t count) {
  const std::uint32_t size = Size();
  const std::uint16_t* ring = samples_.get();
  if (ring == nullptr || size == 0) return 0;
  const std::int64_t fill = Fill();
  // The fill can be briefly negative, when the writer has published a wrapped position but not yet
  // its lap; the clamp then makes this an empty read.
  std::uint32_t n = static_cast<std::uint32_t>(std::clamp<std::int64_t>(fill, 0, count));
  std::uint32_t taken = 0;
  while (taken < n) {
    const std::uint32_t read = ReadPosition();
    const std::uint32_t run = std::min(n - taken, size - read);
    std::copy_n(ring + read, run, out + taken);
    taken += run;
    AdvanceRead(run);
  }
  return taken;
}

}  // namespace dlcorvane
