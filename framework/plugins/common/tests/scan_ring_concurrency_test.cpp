// A worker filling the ring at full speed while a client reads it and another thread looks at
// single scans: every scan handed out must be whole, and in the order it was made.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <semaphore>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "oxaplugin/OxaScanRing.h"
#include "wait_until.h"

using namespace OxaDaq;

namespace {

constexpr std::int32_t kFrames = 8;
constexpr std::int32_t kPerFrame = 16;
constexpr std::int32_t kCapacity = kFrames * kPerFrame;
constexpr std::int32_t kSamples = 256;  // large scans, so a copy takes long enough to be caught in
constexpr std::int32_t kMade = 1500;    // frames
constexpr std::int64_t kScansMade = std::int64_t{kMade} * kPerFrame;
constexpr std::int32_t kRead = 13;      // crosses frames and the ring's end

using WideScans = std::vector<std::uint32_t>;

// Every sample of scan k holds k + 1 (0: never written). A scan with two values was read while
// it was being written.
std::uint32_t WholeScan(const std::uint32_t* scan) {
  return std::all_of(scan, scan + kSamples, [&](std::uint32_t v) { return v == scan[0]; }) ? scan[0] : 0xFFFFFFFFu;
}

struct Case {
  const char* name;
  bool tolerated;
  bool paced;   // the worker waits for room, so nothing is ever lost
  // The client reads through asynchronous requests. Not paced: a request is served by the frame
  // after it, which a worker waiting for room would never make.
  bool queued;
};

class Reader : public IOxaEventListener {
 public:
  Reader(COxaScanRing& ring, const Case& c) : ring_(ring), case_(c), scans_(static_cast<std::size_t>(kRead) * kSamples) {}

  void OnEvent(int event, void* data) override {
    event_ = event;
    data_ = data;
    done_.release();
  }

  // Reads until every scan is in, or the ring refuses; the last code.
  int Run() {
    while (next_ < kScansMade) {
      const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(kRead, kScansMade - next_));
      if (const int result = ReadOnce(n); result != OXADAQ_SUCCESS) return result;
      Check(n);
      if (::testing::Test::HasFailure()) return -1;
    }
    return OXADAQ_SUCCESS;
  }
  [[nodiscard]] std::int64_t Next() const { return next_; }

 private:
  int ReadOnce(std::int32_t n) {
    if (!case_.queued) return ring_.Transfer(n, scans_.data(), -1);
    if (const int queued = ring_.Queue(n, scans_.data(), this); queued != OXADAQ_SUCCESS) return queued;
    done_.acquire();
    if (event_ == OxaEventTransferDone) return OXADAQ_SUCCESS;
    return static_cast<int>(reinterpret_cast<std::intptr_t>(data_));
  }

  // Consecutive whole scans, the first one the next owed unless over-runs are tolerated, when it
  // may lie further on (what was written over is skipped), never before.
  void Check(std::int32_t n) {
    const std::uint32_t first = WholeScan(scans_.data());
    ASSERT_NE(first, 0xFFFFFFFFu) << "a torn scan after " << next_;
    if (case_.tolerated) {
      ASSERT_GE(std::int64_t{first} - 1, next_);
    } else {
      ASSERT_EQ(std::int64_t{first} - 1, next_);
    }
    for (std::int32_t s = 1; s < n; ++s)
      ASSERT_EQ(WholeScan(scans_.data() + static_cast<std::size_t>(s) * kSamples), first + static_cast<std::uint32_t>(s))
          << "scan " << s << " of a read from " << first - 1;
    next_ = std::int64_t{first} - 1 + n;
  }

  COxaScanRing& ring_;
  const Case& case_;
  WideScans scans_;
  std::int64_t next_ = 0;
  std::binary_semaphore done_{0};
  int event_ = 0;
  void* data_ = nullptr;
};

TEST(ScanRingConcurrency, EveryScanAClientGetsIsWholeAndInOrder) {
  const Case cases[] = {
      {"paced, synchronous reads", false, true, false},
      {"flat out, over-run not tolerated", false, false, false},
      {"flat out, over-run not tolerated, queued reads", false, false, true},
      {"flat out, over-run tolerated", true, false, false},
      {"flat out, over-run tolerated, queued reads", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    COxaScanRing ring(COxaScanRing::Direction::Input);
    COxaRingCompletion refused;
    ASSERT_EQ(ring.Allocate(kFrames, kPerFrame, kSamples * sizeof(std::uint32_t), refused), 0);
    ring.SetOverrunTolerated(c.tolerated);
    std::atomic<bool> making{true};
    std::atomic<bool> reading{true};  // a failed reader must not leave the worker waiting for room
    std::thread worker([&] {
      WideScans frame(static_cast<std::size_t>(kPerFrame) * kSamples);
      for (std::int32_t f = 0; f < kMade; ++f) {
        const auto room = [&] { return !c.paced || !reading || ring.Available() <= kCapacity - kPerFrame; };
        EXPECT_TRUE(test_support::SpinUntil(room)) << "no room for frame " << f;
        for (std::int32_t s = 0; s < kPerFrame; ++s)
          std::fill_n(frame.begin() + static_cast<std::ptrdiff_t>(s) * kSamples, kSamples,
                      static_cast<std::uint32_t>(f * kPerFrame + s + 1));
        ring.Advance(f % kFrames, frame.data()).Deliver();
      }
      making = false;
      if (!c.paced) ring.Close(OXADAQ_ERR_INVALID_STATE).Deliver();  // ends a read that waits for more
    });
    // Single scans by index: whole, and one that belongs in that place.
    std::thread looker([&] {
      WideScans scan(kSamples);
      for (std::int32_t index = 0; making; index = (index + 5) % kCapacity) {
        ASSERT_TRUE(ring.GetScan(index, scan.data()));
        const std::uint32_t value = WholeScan(scan.data());
        ASSERT_NE(value, 0xFFFFFFFFu) << "a torn scan at " << index;
        if (value != 0) {
          ASSERT_EQ((value - 1) % kCapacity, static_cast<std::uint32_t>(index));
        }
      }
    });
    Reader reader(ring, c);
    const int last = reader.Run();
    reading = false;
    worker.join();
    looker.join();
    if (c.paced) {
      EXPECT_EQ(last, OXADAQ_SUCCESS);
      EXPECT_EQ(reader.Next(), kScansMade);
      EXPECT_FALSE(ring.Overrun());
    } else if (!c.tolerated) {
      // The client falls behind a worker that does not wait: told so, never handed what was lost.
      EXPECT_TRUE(last == OXADAQ_ERR_OVERRUN || (last == OXADAQ_ERR_INVALID_STATE && ring.Overrun())) << last;
    } else {
      EXPECT_TRUE(last == OXADAQ_SUCCESS || last == OXADAQ_ERR_INVALID_STATE) << last;
      EXPECT_FALSE(ring.Overrun());
    }
    EXPECT_FALSE(ring.Pending());
  }
}

// The board's DMA laps its ring while the worker copies a run out of it, as at a process's end
// that holds the worker up: the copy reads each element whole, as the board writes it (under
// ThreadSanitizer a plain copy is a data race), and every 16-bit sample it brings is one the board
// wrote there, at any alignment of the run.
TEST(ScanRingConcurrency, ARunCopiedFromTheBoardsLappingRingHoldsWholeSamples) {
  constexpr std::int32_t kScanSamples = 8;
  constexpr std::size_t kBoardSamples = static_cast<std::size_t>(kCapacity) * kScanSamples;
  // The board's ring, the run's start moved by a sample or two so that the copy starts off a word.
  // Each lap writes both bytes of a sample alike: a sample read in two halves shows two laps.
  std::vector<std::uint16_t> board(kBoardSamples + 3);
  std::atomic<bool> lapping{true};
  std::atomic<int> laps{0};
  std::thread dma([&] {
    for (std::uint16_t lap = 1; lapping; lap = static_cast<std::uint16_t>(lap % 0x7F + 1), ++laps)
      for (std::uint16_t& sample : board)
        std::atomic_ref<std::uint16_t>(sample).store(static_cast<std::uint16_t>(lap * 0x0101),
                                                     std::memory_order_relaxed);
  });
  ASSERT_TRUE(test_support::SpinUntil([&] { return laps.load() > 0; }));
  for (const std::size_t skew : {0u, 1u, 3u}) {
    SCOPED_TRACE(testing::Message() << "run " << skew << " samples off the ring's start");
    COxaScanRing ring(COxaScanRing::Direction::Input);
    COxaRingCompletion refused;
    ASSERT_EQ(ring.Allocate(kFrames, kPerFrame, kScanSamples * sizeof(std::uint16_t), refused), 0);
    ring.SetOverrunTolerated(true);
    std::vector<std::uint16_t> scans(static_cast<std::size_t>(kRead) * kScanSamples);
    for (int pass = 0; pass < 200; ++pass) {
      const std::int32_t first = (pass * kRead) % (kCapacity - kRead);
      const std::uint16_t* run = board.data() + skew + static_cast<std::size_t>(first) * kScanSamples;
      ring.AdvanceScans(first, kRead, run, COxaScanRing::Source::BoardRing).Deliver();
      ASSERT_EQ(ring.GetScans(first, kRead, scans.data()), true);
      for (const std::uint16_t sample : scans) ASSERT_TRUE(sample != 0 && sample >> 8 == (sample & 0xFF)) << sample;
    }
  }
  lapping = false;
  dma.join();
}

}  // namespace
