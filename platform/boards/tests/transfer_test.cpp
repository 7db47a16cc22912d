// The driver's buffered transfers, user events and waits, through raw requests on the emulated
// boards: the ring's rules, the clocks, the one-shot events and the waits across threads.
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "board_fixture.h"
#include "wait_until.h"
#include "win/winevent.h"

namespace cv::test {
namespace {

constexpr std::uint32_t kScanClock1k = 0x6 | 0x40;  // internal channel-list clock ...
// The value is one less than the division it makes, here and in the other divisors below: 32
// divides by 33, 32999 by 33000.
constexpr std::uint32_t kDivisor1k = 10999;          // ... at 11 MHz / 11000 = 1000 scans/s

// Emulated time stands still until a test calls advance_clock, which makes the scan counts below
// exact. Tests that need real time call use_manual_clock(false) first, and can then only check
// lower bounds.
class Transfers : public BoardTest {
 protected:
  // Registers a driver buffer on the board's AnalogIn channel; the address, or null.
  void* add_buffer(std::uint32_t board, std::uint32_t kind, std::uint32_t frames, std::uint32_t per_frame,
                   std::uint32_t scan, std::uint32_t mode, int want = kDrvOk) {
    Record<Request::RegisterBuffer> r{};
    r.scan_size = scan, r.scans_per_frame = per_frame, r.frames = frames, r.mode = mode, r.kind = kind;
    // The driver's code is checked here against `want`, so a caller that expects a refusal names
    // the code and then looks at the address alone.
    EXPECT_EQ(cv_io_devctl(channel(board, kind), static_cast<int>(Request::RegisterBuffer), &r, sizeof r), want);
    return r.buffer.get();
  }
  // An analog-input init of channel 0 at 1000 scans per second unless `config` says otherwise.
  int init_ai(std::uint32_t board, std::uint32_t events, std::uint32_t config = kScanClock1k) {
    // Word 0 is the selector, word 1 the configuration, word 2 the events to arm, word 4 the
    // post-trigger scans, word 6 the channel-list divisor and word 7 the length of the list.
    return send(board, AnalogIn, Request::InputAsyncInit, {1, config, events, 0, 0, 0, kDivisor1k, 1, 0});
  }
  // Request 553: {rc, index, valid}.
  std::array<std::uint32_t, 3> state(std::uint32_t board, std::uint32_t kind, std::uint32_t selector,
                                     std::uint32_t maximum) {
    // A successful call hands out the run it reports, so the next call starts behind it: with 20
    // scans waiting and a maximum of 10, two calls give 10 each and a third gives 0.
    CvBufState s{selector, maximum, 0, 0, 0};
    const int rc = cv_io_devctl(channel(board, kind), static_cast<int>(Request::BufferState), &s, sizeof s);
    return {static_cast<std::uint32_t>(rc), s.index, s.valid};
  }
  std::uint32_t take_events(std::uint32_t board, std::uint32_t kind) {
    // The last argument of `ask` picks the word of the answer to return: the events are in word 1
    // here, and in word 2 for WaitForEvents.
    return ask(board, kind, Request::GetUserEvents, {kind}, 1);
  }
  // A wait on another thread; `result` and `events` once it returns.
  struct Waiter {
    std::thread thread;
    // Starts at a value other than kDrvOk, so a wait that never returned cannot pass for a
    // successful one.
    std::atomic<int> result{1};
    std::uint32_t events = 0;
  };
  void wait_on(Waiter& w, CvIoContext* ctx, std::uint32_t mask, std::uint32_t timeout_ms, int board) {
    // The thread writes into `w` by reference: the Waiter must stay in place and its thread be
    // joined before it goes out of scope, or std::thread's destructor ends the program.
    w.thread = std::thread([&w, ctx, mask, timeout_ms] {
      IoRecord r{};
      r.w[0] = mask;
      r.w[1] = timeout_ms;
      const int rc = cv_io_devctl(ctx, static_cast<int>(Request::WaitForEvents), &r, sizeof r);
      // Stored before the atomic `result`, so whoever sees the new result sees these events too.
      w.events = r.w[2];
      w.result = rc;
    });
    // The clock may move only once the driver counts the thread as waiting. Advanced earlier, it
    // would pass before the wait began, and a time-out would be measured from the later time.
    ASSERT_TRUE(test_support::WaitUntil([&] { return cv::emu::waiting_threads(board) != 0; }))
        << "the wait never began";
  }
};

TEST_F(Transfers, BuffersAndInitsRefuseWhatTheyCannotServe) {
  EXPECT_EQ(add_buffer(kMf16, AnalogIn, 0, 10, 1, 1, kDrvBadArgument), nullptr);
  EXPECT_EQ(add_buffer(kMf16, AnalogIn, 1u << 20, 1u << 12, 64, 1, kDrvBadArgument), nullptr) << "too large";
  // Geometries whose size wraps round 64 bits to something small must not pass for small.
  struct Wrapping {
    std::uint32_t frames, per_frame, scan, mode;
  };
  // In order: 4294901761 x 65536 x 65537 is 2^64 + 65536 and wraps to 65536 elements; 2^31 x 2^31
  // x 4 is 2^64 and wraps to 0; three factors of 2^32 - 1 overflow as well; and 2^62 elements
  // still fit, but at 4 bytes each (kWide) their byte size wraps to 0. Both the element count and
  // the byte count therefore need a check.
  for (const Wrapping& g : {Wrapping{4294901761u, 65536, 65537, 1}, Wrapping{1u << 31, 1u << 31, 4, 1},
                            Wrapping{~0u, ~0u, ~0u, 1}, Wrapping{1u << 31, 1u << 31, 1, 1 | bufmode::kWide}}) {
    SCOPED_TRACE(testing::Message() << g.frames << " x " << g.per_frame << " x " << g.scan);
    EXPECT_EQ(add_buffer(kMf16, AnalogIn, g.frames, g.per_frame, g.scan, g.mode, kDrvBadArgument), nullptr);
  }
  // Buffer, init and start build on each other, and each missing step has its own code: an init
  // without a buffer gives kDrvNoBuffer, a start without an init kDrvNotInitialised.
  EXPECT_EQ(init_ai(kMf16, 0), kDrvNoBuffer);
  EXPECT_EQ(bare(kMf16, AnalogIn, Request::InputAsyncStart), kDrvNotInitialised);
  ASSERT_NE(add_buffer(kMf16, AnalogIn, 2, 10, 1, 1), nullptr);
  EXPECT_EQ(add_buffer(kMf16, AnalogIn, 2, 10, 1, 1, kDrvBusy), nullptr) << "one buffer per kind";
  EXPECT_EQ(send(kMf16, AnalogIn, Request::InputAsyncInit, {2}), kDrvBadArgument) << "an output selector";
  // The list length in word 7 is tried just past its upper end with 65 and below its lower end
  // with 0; neither may leave a transfer behind that the good init further down would meet.
  EXPECT_EQ(send(kMf16, AnalogIn, Request::InputAsyncInit, {1, 0, 0, 0, 0, 0, 0, 65}), kDrvBadArgument);
  EXPECT_EQ(send(kMf16, AnalogIn, Request::InputAsyncInit, {1, 0, 0, 0, 0, 0, 0, 0}), kDrvBadArgument);
  ASSERT_EQ(init_ai(kMf16, 0), kDrvOk);
  ASSERT_EQ(bare(kMf16, AnalogIn, Request::InputAsyncStart), kDrvOk);
  // While the transfer runs, a second start and a new init are both refused, so a running transfer
  // cannot have its settings changed under it.
  EXPECT_EQ(bare(kMf16, AnalogIn, Request::InputAsyncStart), kDrvRunning);
  EXPECT_EQ(init_ai(kMf16, 0), kDrvRunning);
  EXPECT_EQ(state(kMf16, AnalogIn, 3, 1)[0], static_cast<std::uint32_t>(kDrvBadArgument));
  // Unregistering ends the transfer that used the buffer.
  EXPECT_EQ(send(kMf16, AnalogIn, Request::UnregisterBuffer, {AnalogIn}), kDrvOk);
  // The old transfer is gone and not merely stopped: reading it gives the code of a channel that
  // was never initialised.
  EXPECT_EQ(state(kMf16, AnalogIn, 1, 1)[0], static_cast<std::uint32_t>(kDrvNotInitialised));
  EXPECT_EQ(send(kMf16, AnalogIn, Request::UnregisterBuffer, {AnalogIn}), kDrvNoBuffer);
}

TEST_F(Transfers, EventsAreOneShotAndDataReadyComesBackOnReArmWhileFramesWait) {
  ASSERT_NE(add_buffer(kMf16, AnalogIn, 4, 10, 1, 1), nullptr);
  ASSERT_EQ(init_ai(kMf16, eDataReady), kDrvOk);
  ASSERT_EQ(bare(kMf16, AnalogIn, Request::InputAsyncStart), kDrvOk);
  // 20 ms at 1000 scans per second are 20 scans, which is two frames of 10 in a ring of four, so
  // nothing overruns.
  cv::emu::advance_clock(std::chrono::milliseconds(20));  // two frames
  EXPECT_EQ(cv::emu::input_scans_waiting(kMf16, AnalogIn), 20u);
  EXPECT_EQ(take_events(kMf16, AnalogIn), eDataReady);
  EXPECT_EQ(take_events(kMf16, AnalogIn), 0u) << "read clears, and the second frame found it disarmed";
  // The maximum of 10 takes one frame and leaves the other, which the re-arm below needs: arming
  // eDataReady raises it at once if a complete frame is waiting.
  EXPECT_EQ(state(kMf16, AnalogIn, 1, 10)[2], 10u);
  EXPECT_EQ(cv::emu::input_scans_waiting(kMf16, AnalogIn), 10u);
  ASSERT_EQ(send(kMf16, AnalogIn, Request::SetUserEvents, {AnalogIn, eDataReady}), kDrvOk);
  EXPECT_EQ(take_events(kMf16, AnalogIn), eDataReady) << "a frame still waits";
  EXPECT_EQ(state(kMf16, AnalogIn, 1, 10)[2], 10u);
  EXPECT_EQ(cv::emu::input_scans_waiting(kMf16, AnalogIn), 0u);
  // The same re-arm with the ring drained must stay silent, or a client that drains and re-arms
  // would be woken for nothing.
  ASSERT_EQ(send(kMf16, AnalogIn, Request::SetUserEvents, {AnalogIn, eDataReady}), kDrvOk);
  EXPECT_EQ(take_events(kMf16, AnalogIn), 0u) << "nothing waits";
  // Cleared events stay quiet; injected ones arrive only when armed.
  ASSERT_EQ(send(kMf16, AnalogIn, Request::ClearUserEvents, {AnalogIn, eAllEvents}), kDrvOk);
  // One more frame completes here, but eDataReady was cleared, so it raises nothing.
  cv::emu::advance_clock(std::chrono::milliseconds(10));
  EXPECT_EQ(take_events(kMf16, AnalogIn), 0u);
  ASSERT_EQ(send(kMf16, AnalogIn, Request::SetUserEvents, {AnalogIn, eDataError}), kDrvOk);
  // Two events are raised and one is armed: eConvError has to be dropped, not kept until somebody
  // arms it.
  ASSERT_TRUE(cv::emu::raise_user_events(kMf16, AnalogIn, eDataError | eConvError));
  EXPECT_EQ(take_events(kMf16, AnalogIn), eDataError);
  EXPECT_EQ(send(kMf16, AnalogIn, Request::SetUserEvents, {9, 1}), kDrvBadArgument);
}

TEST_F(Transfers, OnePassPartialFramesAndTheRingsEnd) {
  ASSERT_NE(add_buffer(kMf16, AnalogIn, 2, 10, 1, 0), nullptr);  // mode 0: one pass
  // Everything the end of a pass can raise is armed, so the comparisons below also show which
  // events do not come.
  const std::uint32_t all = eDataReady | eAcqStopped | events::kEndOfTransfer | events::kBufferCycle;
  ASSERT_EQ(init_ai(kMf16, all), kDrvOk);
  ASSERT_EQ(bare(kMf16, AnalogIn, Request::InputAsyncStart), kDrvOk);
  // Four scans of a frame of ten.
  cv::emu::advance_clock(std::chrono::milliseconds(4));
  EXPECT_EQ(state(kMf16, AnalogIn, 1, 100)[2], 0u) << "a frame shows when it is complete";
  ASSERT_EQ(bare(kMf16, AnalogIn, Request::ImmediateUpdate), kDrvOk);
  EXPECT_EQ(take_events(kMf16, AnalogIn), eDataReady);
  EXPECT_EQ(state(kMf16, AnalogIn, 1, 100)[2], 4u) << "immediate update shows the partial frame";
  // A second would be 1000 scans, but the pass ends with the 20th, 2 x 10. eDataReady is missing
  // from the events below because it fired on the immediate update and was not armed again.
  cv::emu::advance_clock(std::chrono::seconds(1));
  EXPECT_EQ(take_events(kMf16, AnalogIn), eAcqStopped | events::kEndOfTransfer | events::kBufferCycle);
  const auto rest = state(kMf16, AnalogIn, 1, 100);
  EXPECT_EQ(rest[0], 0u);
  // The four scans already handed out are not repeated: the run starts at index 4, and 4 + 16 make
  // up the ring of 20.
  EXPECT_EQ(rest[1], 4u);
  EXPECT_EQ(rest[2], 16u) << "the rest of the pass, and no more";
  EXPECT_EQ(state(kMf16, AnalogIn, 1, 100), (std::array<std::uint32_t, 3>{0, 0, 0})) << "a normal end is no error";
}

TEST_F(Transfers, AOnePassTolerantBufferEndsAfterItsPassHoweverLateTheCatchUp) {
  // Tolerant but without kContinuous: overwriting is allowed, yet the ring is to be filled once. A
  // catch-up that skips to the newest scans must not do so here.
  auto* samples = static_cast<const std::uint16_t*>(add_buffer(kMf16, AnalogIn, 2, 10, 1, bufmode::kTolerant));
  ASSERT_NE(samples, nullptr);
  const std::uint32_t ended = eAcqStopped | events::kEndOfTransfer;
  std::vector<std::uint16_t> in_steps;
  for (const auto step : {10ms, 1000ms}) {
    SCOPED_TRACE(testing::Message() << "steps of " << step.count() << " ms");
    ASSERT_EQ(init_ai(kMf16, ended), kDrvOk);
    ASSERT_EQ(bare(kMf16, AnalogIn, Request::InputAsyncStart), kDrvOk);
    // Both rounds cover the same 1000 ms, in a hundred steps or in one. The single step has the
    // driver catch up on 1000 scans at once, of which only the first 20 belong to the pass.
    for (auto t = 0ms; t < 1000ms; t += step) cv::emu::advance_clock(step);
    EXPECT_EQ(take_events(kMf16, AnalogIn), ended);
    EXPECT_EQ(state(kMf16, AnalogIn, 1, 100), (std::array<std::uint32_t, 3>{0, 0, 20})) << "the one pass";
    // Copied, because the second round's transfer fills the same ring again.
    const std::vector<std::uint16_t> pass(samples, samples + 20);
    if (in_steps.empty()) {
      in_steps = pass;
    } else {
      EXPECT_EQ(pass, in_steps) << "scans 0 to 19, not later ones";
    }
    ASSERT_EQ(bare(kMf16, AnalogIn, Request::InputAsyncTerm), kDrvOk);
  }
}

// A run handed out is the board's again at once: a tolerant ring laps onto it while the caller
// still reads it, as DMA would. Under ThreadSanitizer this shows whether both sides move the
// ring's elements as atomics.
TEST_F(Transfers, ALappingRingMayOverwriteARunWhileItIsRead) {
  auto* samples = static_cast<std::uint16_t*>(
      add_buffer(kMf16, AnalogIn, 2, 10, 1, bufmode::kContinuous | bufmode::kTolerant));
  ASSERT_NE(samples, nullptr);
  ASSERT_EQ(init_ai(kMf16, eDataReady), kDrvOk);
  ASSERT_EQ(bare(kMf16, AnalogIn, Request::InputAsyncStart), kDrvOk);
  cv::emu::advance_clock(20ms);
  // Takes the first frame, elements 0 to 9, which are the ones the reader thread then goes over.
  ASSERT_EQ(state(kMf16, AnalogIn, 1, 10), (std::array<std::uint32_t, 3>{0, 0, 10}));
  std::atomic<bool> reading{true};
  std::atomic<int> rounds{0};
  std::thread reader([&] {
    while (reading.load()) {
      // The driver writes these elements at the same time, so a plain read here would itself be a
      // data race. Relaxed order is enough, since no other data depends on the value.
      for (int i = 0; i < 10; ++i) (void)std::atomic_ref<std::uint16_t>(samples[i]).load(std::memory_order_relaxed);
      rounds.fetch_add(1);
    }
  });
  // The laps must not start before the reader has gone through the run once, or they could be over
  // before any reading overlaps them.
  ASSERT_TRUE(test_support::WaitUntil([&] { return rounds.load() != 0; }));
  for (int lap = 0; lap < 4; ++lap) cv::emu::advance_clock(20ms);
  // Counted after the last lap and waited on again, which shows that the reader was still at work
  // once the overwriting was done.
  const int before = rounds.load();
  ASSERT_TRUE(test_support::WaitUntil([&] { return rounds.load() != before; }));
  reading = false;
  reader.join();
  // 20 scans before the laps and 4 x 20 during them make 100, five times round the ring. The
  // oldest scan still held is number 80, which sits at index 0 because 80 is a multiple of 20.
  EXPECT_EQ(state(kMf16, AnalogIn, 1, 100), (std::array<std::uint32_t, 3>{0, 0, 20})) << "the newest lap; older scans dropped";
}

TEST_F(Transfers, ForgivingOutputsCatchUpALongStepAndLogItsLastWords) {
  // The multifunction board's packed outputs at 33 MHz / 33 = 1 MHz, a ring of 2 x 50 words.
  constexpr std::uint32_t kRegenerate = 0x2000, kMegahertz = 0x1 | 0x40;
  struct Case {
    const char* name;
    std::uint32_t config, mode;
  };
  // Two ways to let an output ring repeat without refilling: a configuration bit in the first
  // case, the buffer's tolerant mode in the second. Each case sets just one of them.
  for (const Case& c : {Case{"regenerating", kMegahertz | kRegenerate, bufmode::kContinuous | bufmode::kWide},
                        Case{"tolerant", kMegahertz, bufmode::kContinuous | bufmode::kTolerant | bufmode::kWide}}) {
    SCOPED_TRACE(c.name);
    auto* words = static_cast<std::uint32_t*>(add_buffer(kMf16, AnalogOut, 2, 50, 1, c.mode));
    ASSERT_NE(words, nullptr);
    // Each word packs two 12-bit codes, the low one rising and the high one falling: word 5 holds
    // 5 and 4090. No two words of the ring are equal, so a shifted log cannot match.
    for (std::uint32_t i = 0; i < 100; ++i) words[i] = i | (0xFFF - i) << 12;
    // Both cases use the same board, and words logged by the first would otherwise count for the
    // second.
    ASSERT_TRUE(cv::emu::clear_transfer_output(kMf16, AnalogOut));
    ASSERT_EQ(send(kMf16, AnalogOut, Request::OutputAsyncInit, {2, c.config, eDataReady | eBufferError, 0, 0, 32, 32, 1, 0}),
              kDrvOk);
    ASSERT_EQ(bare(kMf16, AnalogOut, Request::OutputAsyncStart), kDrvOk);
    cv::emu::advance_clock(1h);  // 3.6e9 words
    // eBufferError is armed too, so its absence here says that repeating old words was not taken
    // for an underrun.
    EXPECT_EQ(take_events(kMf16, AnalogOut), eDataReady);
    const std::vector<std::uint32_t> log = cv::emu::transfer_output(kMf16, AnalogOut);
    // The log keeps the last 2^20 words, not all 3.6e9.
    ASSERT_EQ(log.size(), std::size_t{1} << 20);
    constexpr std::uint64_t kWords = 3'600'000'000;
    for (std::size_t i = 0; i < log.size(); ++i) {
      // The log's first word is number 3600000000 - 1048576 = 3598951424 of the stream, which is
      // element 24 of the ring, and its last is element 99. ASSERT stops at the first mismatch
      // instead of reporting up to a million.
      ASSERT_EQ(log[i], words[(kWords - log.size() + i) % 100]) << i;
    }
    const std::uint32_t last = words[(kWords - 1) % 100];
    // The outputs rest on the last word sent, element 99: codes 99 and 4095 - 99 = 3996.
    EXPECT_EQ(cv::emu::analog_output_codes(kMf16), (std::vector<std::uint32_t>{last & 0xFFF, last >> 12}));
    ASSERT_EQ(bare(kMf16, AnalogOut, Request::OutputAsyncTerm), kDrvOk);
    // A kind holds one buffer, so the next case could not register its own without this.
    ASSERT_EQ(send(kMf16, AnalogOut, Request::UnregisterBuffer, {AnalogOut}), kDrvOk);
  }
}

TEST_F(Transfers, DspCounterTransfersSampleTheDspTimersCount) {
  constexpr std::uint32_t kTcr0 = 0xFFFF8C, kTcpr0 = 0xFFFF8D, kTcsr0 = 0xFFFF8F;
  // Timer clocks of 33 MHz; scans at 33 MHz (0x400) / 33000, one a millisecond: 33000 counts a scan.
  for (const std::uint32_t mode : {bufmode::kWide, 0u}) {
    SCOPED_TRACE(mode != 0 ? "32-bit elements" : "16-bit elements");
    void* ring = add_buffer(kMf12, DSPCounter, 1, 8, 1, mode);
    ASSERT_NE(ring, nullptr);
    // The largest 24-bit value, far above the 264000 counts of this run, so the count does not
    // reach it.
    ASSERT_EQ(send(kMf12, DSPCounter, Request::DspRegWrite, {kTcpr0, 0xFFFFFF}), kDrvOk);
    ASSERT_EQ(send(kMf12, DSPCounter, Request::DspRegWrite, {kTcsr0, 0x1}), kDrvOk);  // enabled, from a load of 0
    ASSERT_EQ(send(kMf12, DSPCounter, Request::InputAsyncInit, {3, 0x8006C2, 0, 0, 0, 32999, 32999, 1, 0}), kDrvOk);
    ASSERT_EQ(bare(kMf12, DSPCounter, Request::InputAsyncStart), kDrvOk);
    cv::emu::advance_clock(8ms);
    // Read while the timer still runs: emulated time stands still between advances, so the count
    // is exactly 8 x 33000 = 264000.
    EXPECT_EQ(ask(kMf12, DSPCounter, Request::DspRegRead, {kTcr0}, 1), 8 * 33000u);
    ASSERT_EQ(state(kMf12, DSPCounter, 1, 100), (std::array<std::uint32_t, 3>{0, 0, 8}));
    for (std::uint32_t i = 0; i < 8; ++i) {
      const std::uint32_t got = mode != 0 ? static_cast<const std::uint32_t*>(ring)[i] : static_cast<const std::uint16_t*>(ring)[i];
      // Scan i holds the count i milliseconds after the start. A 16-bit element keeps the low
      // half: scan 2 is 66000, stored as 66000 - 65536 = 464.
      EXPECT_EQ(got, mode != 0 ? i * 33000 : (i * 33000) & 0xFFFF) << "scan " << i;
    }
    // The timer is switched off so that the next round's enable starts it from 0 again; left
    // running, it would carry this round's count into scan 0.
    ASSERT_EQ(send(kMf12, DSPCounter, Request::DspRegWrite, {kTcsr0, 0}), kDrvOk);
    ASSERT_EQ(bare(kMf12, DSPCounter, Request::InputAsyncTerm), kDrvOk);
    ASSERT_EQ(send(kMf12, DSPCounter, Request::UnregisterBuffer, {DSPCounter}), kDrvOk);
  }
}

TEST_F(Transfers, LeavingTheManualClockNeverTurnsTimeBack) {
  // The manual clock jumps ten seconds in almost no real time, so a switch that simply took up the
  // real clock again could fall behind `manual`.
  cv::emu::advance_clock(10s);
  const auto manual = cv::emu::clock_now();
  cv::emu::use_manual_clock(false);
  EXPECT_GE(cv::emu::clock_now(), manual);
  cv::emu::use_manual_clock(true);
  EXPECT_GE(cv::emu::clock_now(), manual);
}

TEST_F(Transfers, ExternalClocksTriggersAndTheDriversTimeOut) {
  ASSERT_NE(add_buffer(kMf16, AnalogIn, 2, 10, 1, 1), nullptr);
  // External channel-list clock (0x80): scans come at the rate the control interface sets.
  ASSERT_TRUE(cv::emu::set_external_clock(kMf16, AnalogIn, 500));
  ASSERT_EQ(init_ai(kMf16, eDataReady, 0x6 | 0x80), kDrvOk);
  ASSERT_EQ(bare(kMf16, AnalogIn, Request::InputAsyncStart), kDrvOk);
  // At 500 scans a second a frame of 10 takes 20 ms: after 19 ms it is still incomplete, and the
  // next millisecond completes it.
  cv::emu::advance_clock(std::chrono::milliseconds(19));
  EXPECT_EQ(state(kMf16, AnalogIn, 1, 100)[2], 0u);
  cv::emu::advance_clock(std::chrono::milliseconds(1));
  EXPECT_EQ(state(kMf16, AnalogIn, 1, 100)[2], 10u);
  ASSERT_EQ(bare(kMf16, AnalogIn, Request::InputAsyncTerm), kDrvOk);

  // An external start trigger (0x800): nothing until it fires; then the internal clock runs.
  ASSERT_TRUE(cv::emu::set_transfer_timeout(kMf16, std::chrono::seconds(2)));
  ASSERT_EQ(init_ai(kMf16, events::kTriggered | eDataReady | eTimeout | eAcqStopped, kScanClock1k | 0x800), kDrvOk);
  ASSERT_EQ(bare(kMf16, AnalogIn, Request::InputAsyncStart), kDrvOk);
  // Half the time-out of two seconds: long enough to show that no scans come, too short for the
  // driver to give up.
  cv::emu::advance_clock(std::chrono::seconds(1));
  EXPECT_EQ(state(kMf16, AnalogIn, 1, 100)[2], 0u);
  EXPECT_FALSE(cv::emu::fire_start_trigger(kMf16, AnalogOut)) << "no output waits for it";
  ASSERT_TRUE(cv::emu::fire_start_trigger(kMf16, AnalogIn));
  cv::emu::advance_clock(std::chrono::milliseconds(10));
  // eTimeout and eAcqStopped were armed as well and must be absent, since the trigger came in
  // time.
  EXPECT_EQ(take_events(kMf16, AnalogIn), events::kTriggered | eDataReady);
  EXPECT_EQ(state(kMf16, AnalogIn, 1, 100)[2], 10u);
  // The stop keeps the initialisation, so the start below needs no new init and waits for a
  // trigger again.
  ASSERT_EQ(bare(kMf16, AnalogIn, Request::InputAsyncStop), kDrvOk);

  // A trigger that never comes: the driver gives up after its time-out.
  ASSERT_EQ(bare(kMf16, AnalogIn, Request::InputAsyncStart), kDrvOk);
  cv::emu::advance_clock(std::chrono::seconds(2));
  EXPECT_EQ(take_events(kMf16, AnalogIn), eTimeout | eAcqStopped);
  // Unlike the normal end of a pass, which reads as success, a time-out is reported by the state
  // request as an error.
  EXPECT_EQ(state(kMf16, AnalogIn, 1, 100)[0], static_cast<std::uint32_t>(kDrvTimedOut));
}

TEST_F(Transfers, AStopTriggerEndsTheTransferAfterItsPostTriggerScans) {
  ASSERT_NE(add_buffer(kMf16, AnalogIn, 4, 10, 1, 1), nullptr);
  ASSERT_EQ(init_ai(kMf16, eAcqStopped), kDrvOk);
  ASSERT_EQ(bare(kMf16, AnalogIn, Request::InputAsyncStart), kDrvOk);
  // The transfer runs, but its configuration lacks 0x2000, so the trigger is turned away and the
  // caller is told so.
  EXPECT_FALSE(cv::emu::fire_stop_trigger(kMf16, AnalogIn)) << "its configuration takes none";
  ASSERT_EQ(bare(kMf16, AnalogIn, Request::InputAsyncTerm), kDrvOk);

  const std::uint32_t stopped = eAcqStopped | events::kEndOfTransfer;
  // Stop trigger 0x2000, five post-trigger scans.
  ASSERT_EQ(send(kMf16, AnalogIn, Request::InputAsyncInit, {1, kScanClock1k | 0x2000, stopped, 0, 5, 0, kDivisor1k, 1, 0}),
            kDrvOk);
  ASSERT_EQ(bare(kMf16, AnalogIn, Request::InputAsyncStart), kDrvOk);
  // 13 scans are taken before the trigger and 4 after it: at 17 of 18 the transfer must still be
  // running, hence no events yet.
  cv::emu::advance_clock(std::chrono::milliseconds(13));
  ASSERT_TRUE(cv::emu::fire_stop_trigger(kMf16, AnalogIn));
  cv::emu::advance_clock(std::chrono::milliseconds(4));
  EXPECT_EQ(take_events(kMf16, AnalogIn), 0u);
  cv::emu::advance_clock(std::chrono::seconds(1));
  EXPECT_EQ(take_events(kMf16, AnalogIn), stopped);
  // 18 scans are one whole frame and 8 of the next. The incomplete frame is handed out too,
  // because the transfer has ended and nothing more will fill it.
  EXPECT_EQ(state(kMf16, AnalogIn, 1, 100), (std::array<std::uint32_t, 3>{0, 0, 18})) << "13 + 5 scans in all";
  // Nothing is left, and the index stays at 18 where the data ended, with no error.
  EXPECT_EQ(state(kMf16, AnalogIn, 1, 100), (std::array<std::uint32_t, 3>{0, 18, 0}));
}

TEST_F(Transfers, WaitsEndOnTheirEventTheirTimeOutOrAStopAndBlockNoOtherThread) {
  ASSERT_NE(add_buffer(kMf16, AnalogIn, 2, 10, 1, 1), nullptr);
  // Initialised but not started, a transfer makes a wait block; with no scans coming, only the
  // time-out can end the first wait.
  ASSERT_EQ(init_ai(kMf16, 0), kDrvOk);
  CvIoContext* ai = channel(kMf16, AnalogIn);

  {  // The time-out runs on emulator time.
    Waiter w;
    wait_on(w, ai, eDataReady, 30, kMf16);
    cv::emu::advance_clock(std::chrono::milliseconds(29));
    // advance_clock returns once the wait has looked at the new time: these cannot race.
    EXPECT_EQ(cv::emu::waiting_threads(kMf16), 1) << "returned before its time-out";
    cv::emu::advance_clock(std::chrono::milliseconds(1));
    EXPECT_EQ(cv::emu::waiting_threads(kMf16), 0) << "still blocked after its time-out";
    w.thread.join();
    EXPECT_EQ(w.result.load(), kDrvOk);
    // A time-out is an answer and not a failure: the request succeeds and reports eTimeout,
    // although the mask did not ask for it.
    EXPECT_EQ(w.events, eTimeout);
  }
  {  // Blocked with no time-out: the board serves other channels and opens and closes meanwhile.
    Waiter w;
    wait_on(w, ai, eDataReady, events::kInfinite, kMf16);
    // These requests run on the test's thread while the other one is blocked, so they would hang
    // if the wait kept the board locked.
    EXPECT_EQ(send(kMf16, DigitalOut, Request::DOutWrite, {5}), kDrvOk);
    CvIoContext extra{BoardLevel, kMf16};
    EXPECT_EQ(cv_io_open(&extra), kDrvOk);
    EXPECT_EQ(cv_io_close(&extra), kDrvOk);
    ASSERT_EQ(bare(kMf16, AnalogIn, Request::InputAsyncStart), kDrvOk);
    EXPECT_EQ(bare(kMf16, AnalogIn, Request::InputAsyncStop), kDrvOk);  // a stop from another thread
    w.thread.join();
    EXPECT_EQ(w.result.load(), kDrvOk);
    EXPECT_EQ(w.events, 0u) << "woken by the stop, no event";
  }
  {  // A stop that came just before the wait began ends it all the same.
    Waiter w;
    // Started without wait_on: the transfer is already stopped, so this wait can return before
    // anybody sees it counted as waiting, and the check in wait_on would fail.
    w.thread = std::thread([&w, ai] {
      IoRecord r{};
      r.w[0] = eDataReady;
      r.w[1] = events::kInfinite;
      w.result = cv_io_devctl(ai, static_cast<int>(Request::WaitForEvents), &r, sizeof r);
      w.events = r.w[2];
    });
    w.thread.join();
    EXPECT_EQ(w.result.load(), kDrvOk);
    EXPECT_EQ(w.events, 0u);
  }
  {  // An armed event that is already pending ends the wait at once, and stays to be read.
    ASSERT_EQ(send(kMf16, AnalogIn, Request::SetUserEvents, {AnalogIn, eDataError}), kDrvOk);
    ASSERT_TRUE(cv::emu::raise_user_events(kMf16, AnalogIn, eDataError));
    // A time-out of 0 with a pending event returns the event, not eTimeout. Of the two events in
    // the mask only the pending one is reported.
    EXPECT_EQ(ask(kMf16, AnalogIn, Request::WaitForEvents, {eDataError | eDataReady, 0}, 2), eDataError);
    // The wait has left the event in place; GetUserEvents is what clears it.
    EXPECT_EQ(take_events(kMf16, AnalogIn), eDataError);
  }
  {  // The board set goes away under a wait: it ends, refused.
    // Without this init the stop from the second block would still end the wait at once, and
    // nothing would be blocked when the boards change.
    ASSERT_EQ(init_ai(kMf16, 0), kDrvOk);  // a transfer not yet started: the wait blocks
    Waiter w;
    wait_on(w, ai, eDataReady, events::kInfinite, kMf16);
    // Comes last because it replaces the boards that `ai` was opened on: the wait, and with it the
    // channel, is answered with kDrvNotOpen.
    cv::emu::configure_boards(kBoards);
    w.thread.join();
    EXPECT_EQ(w.result.load(), kDrvNotOpen);
  }
}

TEST_F(Transfers, RealTimeFramesReachAWaitWithNobodyElseCallingTheDriver) {
  cv::emu::use_manual_clock(false);
  ASSERT_NE(add_buffer(kMf16, AnalogIn, 2, 10, 1, 1), nullptr);
  ASSERT_EQ(init_ai(kMf16, eDataReady), kDrvOk);
  ASSERT_EQ(bare(kMf16, AnalogIn, Request::InputAsyncStart), kDrvOk);
  // A frame takes 10 ms; the generous time-out only bounds a broken driver.
  IoRecord r{};
  // Nothing advances the clock here: the frame has to complete in real time while this thread sits
  // in the wait.
  ASSERT_EQ(send(kMf16, AnalogIn, Request::WaitForEvents, {eDataReady, 20000}, &r), kDrvOk);
  EXPECT_EQ(r.w[2], eDataReady);
  // At least one frame, as real time runs on and more scans may have come since the event.
  EXPECT_GE(state(kMf16, AnalogIn, 1, 100)[2], 10u);
}

// A client that waits for each frame, on request 516 or on a private event, is brought its frames
// by its own wait: the driver's pacing thread sleeps through the run instead of waking per frame.
TEST_F(Transfers, AClientWaitingForEachFrameBringsItOnItsOwnThread) {
  constexpr int kFrames = 20;  // of 10 ms
  // Auto-reset and initially unset: each successful wait consumes the signal, so the next one
  // blocks until another frame sets it.
  win::UniqueHandle event(CreateEvent(nullptr, FALSE, FALSE, nullptr));
  ASSERT_TRUE(event);
  const std::function<bool()> waits[] = {
      [&] { return ask(kMf16, AnalogIn, Request::WaitForEvents, {eDataReady, 20000}, 2) == eDataReady; },
      [&] { return WaitForSingleObject(event.get(), 20000) == WAIT_OBJECT_0; },
  };
  cv::emu::use_manual_clock(false);
  for (const bool private_event : {false, true}) {
    SCOPED_TRACE(private_event ? "a private event" : "request 516");
    // Tolerant, so that a test thread held up on a loaded machine finds newer frames, not a stop.
    ASSERT_NE(add_buffer(kMf16, AnalogIn, 4, 10, 1, bufmode::kContinuous | bufmode::kTolerant), nullptr);
    if (private_event) {
      Record<Request::AttachNotifier> r{};
      // `kinds` is a bit mask with one bit per channel kind, not a kind number.
      r.kinds = 1u << AnalogIn;
      r.event.set(event.get());
      ASSERT_EQ(cv_io_devctl(channel(kMf16, AnalogIn), static_cast<int>(Request::AttachNotifier), &r, sizeof r), kDrvOk);
    }
    ASSERT_EQ(init_ai(kMf16, eDataReady), kDrvOk);
    // Read before the start, so that the round the start itself causes is part of the difference
    // checked below.
    const std::uint64_t rounds = cv::emu::pacing_rounds();
    ASSERT_EQ(bare(kMf16, AnalogIn, Request::InputAsyncStart), kDrvOk);
    std::uint64_t scans = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
      ASSERT_TRUE(waits[private_event ? 1 : 0]()) << "frame " << frame;
      EXPECT_NE(take_events(kMf16, AnalogIn) & eDataReady, 0u);
      // One call can return less than all that waits, for example where the scans run past the
      // ring's end, so it is repeated until a run comes back empty. `n` starts at 1 just to enter
      // the loop.
      for (std::uint32_t n = 1; n != 0;) scans += n = state(kMf16, AnalogIn, 1, 100)[2];
      // Armed after draining: a frame that completed in between raises the event at once and is
      // not missed, while frames already taken raise nothing.
      ASSERT_EQ(send(kMf16, AnalogIn, Request::SetUserEvents, {AnalogIn, eDataReady}), kDrvOk);
    }
    // Twenty waits should bring 200 scans; one frame less, 190, is accepted.
    EXPECT_GE(scans, kFrames * 10u - 10u);
    // The start's round, and one more where the first frame met a client not yet waiting.
    EXPECT_LT(cv::emu::pacing_rounds() - rounds, kFrames / 2u) << "the pacing thread woke for frames a wait brought";
    ASSERT_EQ(bare(kMf16, AnalogIn, Request::InputAsyncTerm), kDrvOk);
    // Frees the kind's single buffer slot for the second round.
    ASSERT_EQ(send(kMf16, AnalogIn, Request::UnregisterBuffer, {AnalogIn}), kDrvOk);
  }
}

// Frames a client no longer waits for are the pacing thread's again, once its wait gave up: they
// come with nobody calling.
TEST_F(Transfers, AWaitThatGivesUpHandsItsFramesBackToThePacingThread) {
  cv::emu::use_manual_clock(false);
  ASSERT_NE(add_buffer(kMf16, AnalogIn, 4, 10, 1, bufmode::kContinuous | bufmode::kTolerant), nullptr);
  ASSERT_EQ(init_ai(kMf16, eDataReady), kDrvOk);
  ASSERT_EQ(bare(kMf16, AnalogIn, Request::InputAsyncStart), kDrvOk);
  // First a wait that does bring a frame, so that the frames are in the waiting client's hands
  // when the next wait gives up.
  ASSERT_EQ(ask(kMf16, AnalogIn, Request::WaitForEvents, {eDataReady, 20000}, 2), eDataReady);
  // eDataReady is not in this mask, so frames do not end the wait; it runs into its time-out of 1
  // ms.
  EXPECT_EQ(ask(kMf16, AnalogIn, Request::WaitForEvents, {eDataError, 1}, 2), eTimeout);
  // Frames of 10 ms: the pacing thread wakes for each of the next ones, no request made meanwhile.
  const std::uint64_t rounds = cv::emu::pacing_rounds();
  // pacing_rounds only reads a counter. Three more rounds are asked for, since a single one could
  // be left over from before the hand-back.
  ASSERT_TRUE(test_support::WaitUntil([&] { return cv::emu::pacing_rounds() >= rounds + 3; }))
      << "the pacing thread stopped waking";
  EXPECT_GE(state(kMf16, AnalogIn, 1, 100)[2], 10u);
}

TEST_F(Transfers, ClosingOrReleasingAChannelEndsItsTransfersAndWaits) {
  ASSERT_NE(add_buffer(kMf16, AnalogIn, 2, 10, 1, 1), nullptr);
  ASSERT_EQ(init_ai(kMf16, eDataReady), kDrvOk);
  ASSERT_EQ(bare(kMf16, AnalogIn, Request::InputAsyncStart), kDrvOk);
  Waiter w;
  // eAcqStopped is waited for but was not armed by the init, so the release wakes the thread
  // without any event to report, as a stop does.
  wait_on(w, channel(kMf16, AnalogIn), eAcqStopped, events::kInfinite, kMf16);
  ASSERT_EQ(send(kMf16, AnalogIn, Request::ReleaseSubsystem, {0, AnalogIn}), kDrvOk);
  w.thread.join();
  EXPECT_EQ(w.result.load(), kDrvOk);
  EXPECT_EQ(w.events, 0u);
  // Release goes further than a stop: the transfer has to be initialised again, and the buffer
  // registered again before that.
  EXPECT_EQ(state(kMf16, AnalogIn, 1, 100)[0], static_cast<std::uint32_t>(kDrvNotInitialised));
  EXPECT_EQ(send(kMf16, AnalogIn, Request::UnregisterBuffer, {AnalogIn}), kDrvNoBuffer) << "the buffer went too";
}

TEST_F(Transfers, EssiStreamsSendAWordListAndReceiveItBackThroughTheLoopback) {
  constexpr std::uint32_t kCrb0 = 0xFFFFB6, kTx0 = 0xFFFFBC, kEnableBoth = 0x30000;
  constexpr std::uint32_t kReceiveConfig = 0xE000C2, kSendPort0 = 0x88001, kDivisor = 1024;
  // 11 MHz / 1025 words a second on the sending side; the receiver takes them as they come.
  const auto words = [](std::uint64_t n) { return std::chrono::nanoseconds(n * 1025 * 1'000'000'000 / 11'000'000 + 1); };
  const auto* in = static_cast<const std::uint16_t*>(add_buffer(kMf12, DigitalIn, 2, 4, 1, bufmode::kContinuous));
  auto* out = static_cast<std::uint16_t*>(add_buffer(kMf12, DigitalOut, 2, 4, 1, bufmode::kContinuous));
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(send(kMf12, DigitalIn, Request::DspRegWrite, {kCrb0, kEnableBoth}), kDrvOk);
  ASSERT_EQ(send(kMf12, DigitalIn, Request::DspRegWrite, {kTx0, 0x777}), kDrvOk) << "before the stream: not kept";
  ASSERT_EQ(send(kMf12, DigitalIn, Request::InputAsyncInit, {3, kReceiveConfig, eDataReady, 0, 0, kDivisor, kDivisor, 1, 0}),
            kDrvOk);
  ASSERT_EQ(bare(kMf12, DigitalIn, Request::InputAsyncStart), kDrvOk);
  // The receiver has no clock of its own to fail on: twenty seconds without a word must bring
  // neither data, nor an event, nor an error.
  cv::emu::advance_clock(std::chrono::seconds(20));
  EXPECT_EQ(state(kMf12, DigitalIn, 1, 100), (std::array<std::uint32_t, 3>{0, 0, 0})) << "an idle line never times out";
  EXPECT_EQ(ask(kMf12, DigitalIn, Request::GetUserEvents, {DigitalIn}, 1), 0u);

  // Distinct values, written before the output starts, so that a lost, repeated or swapped word
  // shows in the comparison below.
  for (std::uint16_t i = 0; i < 8; ++i) out[i] = static_cast<std::uint16_t>(0xA000 + i);
  ASSERT_EQ(send(kMf12, DigitalOut, Request::OutputAsyncInit, {4, kSendPort0, eDataReady, 0, 0, kDivisor, kDivisor, 1, 0}),
            kDrvOk);
  ASSERT_EQ(bare(kMf12, DigitalOut, Request::OutputAsyncStart), kDrvOk);
  cv::emu::advance_clock(words(3));
  EXPECT_EQ(state(kMf12, DigitalIn, 1, 100)[2], 0u) << "three words are not a frame";
  // The fourth word completes the frame of four, and now the event comes with it.
  cv::emu::advance_clock(words(1));
  EXPECT_EQ(ask(kMf12, DigitalIn, Request::GetUserEvents, {DigitalIn}, 1), eDataReady);
  EXPECT_EQ(state(kMf12, DigitalIn, 1, 100), (std::array<std::uint32_t, 3>{0, 0, 4}));
  cv::emu::advance_clock(words(4));
  // The second frame follows at index 4 and fills the ring of 2 x 4, so all eight words can be
  // compared in place.
  EXPECT_EQ(state(kMf12, DigitalIn, 1, 100), (std::array<std::uint32_t, 3>{0, 4, 4}));
  // Word 0 must be 0xA000: the 0x777 written to the register before the stream began has not
  // slipped in ahead of it.
  for (std::uint16_t i = 0; i < 8; ++i) EXPECT_EQ(in[i], 0xA000 + i) << "word " << i;

  // Words the output sends after the receive stream stopped are not collected for it.
  ASSERT_EQ(bare(kMf12, DigitalIn, Request::InputAsyncStop), kDrvOk);
  ASSERT_EQ(bare(kMf12, DigitalOut, Request::OutputAsyncStop), kDrvOk);
  // With both streams stopped, a word written to the transmit register comes back through the
  // loopback to the receive register, where a plain read finds it.
  ASSERT_EQ(send(kMf12, DigitalIn, Request::DspRegWrite, {kTx0, 0x55}), kDrvOk);
  EXPECT_EQ(ask(kMf12, DigitalIn, Request::DspRegRead, {0xFFFFB8}, 1), 0x55u) << "the register path is unchanged";
}

}  // namespace
}  // namespace cv::test
