// The sample FIFO: its rules on the examples, and its invariant over random operation
// sequences checked against a plain queue.
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <thread>
#include <vector>

#include "FifoBuffer.h"
#include "wait_until.h"

namespace quillon {
namespace {

using State = TFIFOBuffer::State;

void Write(TFIFOBuffer& fifo, int n, std::uint16_t first = 1) {
  std::vector<std::uint16_t> samples(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) samples[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(first + i);
  fifo.Put(samples.data(), samples.size());
}

void ExpectState(const TFIFOBuffer& fifo, State want) {
  State got = fifo.Snapshot();
  EXPECT_EQ(got.writePos, want.writePos);
  EXPECT_EQ(got.readPos, want.readPos);
  EXPECT_EQ(got.count, want.count);
  EXPECT_EQ(got.wrapped, want.wrapped);
  EXPECT_EQ(got.overrun, want.overrun);
}

TEST(Fifo, WritingFullAndDroppingOnOverrun) {
  TFIFOBuffer fifo(4);
  Write(fifo, 4);
  ExpectState(fifo, {0, 0, 4, 4, true, true});  // 0 >= 0 marks the overrun
  fifo.DropOnOverrun(3);
  ExpectState(fifo, {0, 3, 1, 4, true, false});
  fifo.DropOnOverrun(3);  // no overrun: nothing changes
  ExpectState(fifo, {0, 3, 1, 4, true, false});

  // Read position 3 with an overrun: a drop of 2 wraps it to 1 and toggles Wrapped.
  Write(fifo, 3);
  ExpectState(fifo, {3, 3, 4, 4, true, true});
  fifo.DropOnOverrun(2);
  ExpectState(fifo, {3, 1, 2, 4, false, false});

  fifo.Reset();
  ExpectState(fifo, {0, 0, 0, 4, false, false});
}

TEST(Fifo, TakeGivesAtMostWhatWaitsAndKeepNewestKeepsTheNewest) {
  TFIFOBuffer fifo(8);
  Write(fifo, 6, 100);
  std::uint16_t out[16] = {};
  EXPECT_EQ(fifo.Take(out, 2), 2u);
  EXPECT_EQ(out[0], 100);
  EXPECT_EQ(out[1], 101);
  Write(fifo, 4, 200);  // wraps: 4 + 4 waiting
  EXPECT_EQ(fifo.Waiting(), 8);
  fifo.KeepNewest(3);
  ExpectState(fifo, {2, 7, 3, 8, true, true});
  EXPECT_EQ(fifo.Take(out, 16), 3u);
  EXPECT_EQ((std::vector<std::uint16_t>(out, out + 3)), (std::vector<std::uint16_t>{201, 202, 203}));
  EXPECT_EQ(fifo.Take(out, 16), 0u);

  fifo.KeepNewest(5);  // not more than 5 wait: nothing changes
  EXPECT_EQ(fifo.Waiting(), 0);
}

TEST(Fifo, ALappingBatchNeverGivesMoreThanTheCapacity) {
  TFIFOBuffer fifo(4);
  Write(fifo, 6);
  EXPECT_EQ(fifo.Snapshot().count, 6);  // the invariant's figure
  EXPECT_EQ(fifo.Waiting(), 4);
  std::uint16_t out[8];
  EXPECT_EQ(fifo.Take(out, 8), 4u);
}

TEST(Fifo, WithoutStorageNothingIsTakenOrGiven) {
  for (std::int32_t capacity : {0, -5}) {
    TFIFOBuffer fifo(capacity);
    EXPECT_FALSE(fifo.HasStorage());
    Write(fifo, 3);
    std::uint16_t out[4];
    EXPECT_EQ(fifo.Take(out, 4), 0u);
    fifo.KeepNewest(1);
    fifo.DropOnOverrun(1);
    EXPECT_EQ(fifo.Waiting(), 0);
  }
}

// Positions in range, the count by the invariant, and an empty buffer unwrapped with equal
// positions.
void ExpectInvariant(const TFIFOBuffer& fifo) {
  State s = fifo.Snapshot();
  ASSERT_GE(s.writePos, 0);
  ASSERT_LT(s.writePos, s.capacity);
  ASSERT_GE(s.readPos, 0);
  ASSERT_LT(s.readPos, s.capacity);
  ASSERT_EQ(s.count, s.wrapped ? s.capacity - s.readPos + s.writePos : s.writePos - s.readPos);
  if (s.count == 0) {
    ASSERT_EQ(s.writePos, s.readPos);
  }
}

// Writes that never exceed the free room lose nothing: every sample comes out once, in order,
// as from a plain queue; KeepNewest drops exactly the oldest.
TEST(Fifo, RandomSequencesWithinTheRoomMatchAPlainQueue) {
  std::mt19937 random(12345);
  for (std::int32_t capacity : {1, 2, 5, 64, 1000}) {
    TFIFOBuffer fifo(capacity);
    std::deque<std::uint16_t> model;
    std::uint16_t next = 0;
    for (int step = 0; step < 4000; ++step) {
      const int op = static_cast<int>(random() % 10);
      const std::size_t room = static_cast<std::size_t>(capacity) - model.size();
      if (op < 5) {
        std::vector<std::uint16_t> batch(room ? random() % (room + 1) : 0);
        for (auto& v : batch) model.push_back(v = next++);
        fifo.Put(batch.data(), batch.size());
      } else if (op < 8) {
        std::vector<std::uint16_t> out(random() % (static_cast<std::size_t>(capacity) + 2));
        const std::size_t taken = fifo.Take(out.data(), out.size());
        ASSERT_EQ(taken, std::min(out.size(), model.size()));
        for (std::size_t i = 0; i < taken; ++i, model.pop_front()) ASSERT_EQ(out[i], model.front());
      } else if (op < 9) {
        const auto keep = static_cast<std::int32_t>(random() % (static_cast<std::size_t>(capacity) + 1));
        fifo.KeepNewest(keep);
        while (model.size() > static_cast<std::size_t>(keep)) model.pop_front();
      } else if (random() % 20 == 0) {
        fifo.Reset();
        model.clear();
      }
      ExpectInvariant(fifo);
      ASSERT_EQ(fifo.Waiting(), static_cast<std::int32_t>(model.size())) << "capacity " << capacity << " step " << step;
    }
  }
}

// The input handler's batches overrun the reader freely: the invariant holds throughout, a
// reader never gets more than the capacity, and after a drop the newest batch is what it reads
// last.
TEST(Fifo, RandomOverrunningBatchesKeepTheInvariant) {
  std::mt19937 random(777);
  for (std::int32_t capacity : {3, 16, 100}) {
    TFIFOBuffer fifo(capacity);
    std::uint16_t next = 0;
    for (int step = 0; step < 3000; ++step) {
      if (random() % 3) {
        std::vector<std::uint16_t> batch(random() % (static_cast<std::size_t>(capacity) + 1));
        for (auto& v : batch) v = next++;
        fifo.PutDroppingOnOverrun(batch.data(), batch.size());
        ExpectInvariant(fifo);
        if (!batch.empty() && fifo.Waiting() >= static_cast<std::int32_t>(batch.size())) {
          // The batch's samples are the newest ones in the buffer: keep them and read them.
          fifo.KeepNewest(static_cast<std::int32_t>(batch.size()));
          std::vector<std::uint16_t> out(batch.size());
          ASSERT_EQ(fifo.Take(out.data(), out.size()), batch.size());
          ASSERT_EQ(out, batch);
        }
      } else {
        std::vector<std::uint16_t> out(random() % (static_cast<std::size_t>(capacity) * 2 + 1));
        ASSERT_LE(fifo.Take(out.data(), out.size()), static_cast<std::size_t>(capacity));
      }
      ExpectInvariant(fifo);
    }
  }
}

// One writer and one reader on their own threads, as the worker and the host's thread: every
// batch is taken whole under the lock, and nothing tears (checked under ThreadSanitizer).
TEST(Fifo, AWriterAndAReaderOnTwoThreads) {
  TFIFOBuffer fifo(1 << 16);
  constexpr int kBatches = 2000, kBatch = 16;
  std::thread writer([&] {
    std::uint16_t batch[kBatch];
    for (int b = 0; b < kBatches; ++b) {
      for (int i = 0; i < kBatch; ++i) batch[i] = static_cast<std::uint16_t>(b * kBatch + i);
      fifo.PutDroppingOnOverrun(batch, kBatch);
    }
  });
  std::vector<std::uint16_t> got;
  std::uint16_t out[256];
  constexpr std::size_t kWritten = std::size_t{kBatches} * kBatch;
  EXPECT_TRUE(test_support::SpinUntil([&] {
    const std::size_t n = fifo.Take(out, 256);
    got.insert(got.end(), out, out + n);
    return got.size() >= kWritten;
  })) << got.size()
      << " of " << kWritten << " taken";
  writer.join();
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], static_cast<std::uint16_t>(i));
}

}  // namespace
}  // namespace quillon
