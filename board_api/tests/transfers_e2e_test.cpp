// Buffered transfers end to end: the board API's exports over the emulated boards, with the
// manual clock standing in for time.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/cv_lib.h"
#include "corvane/cv_lvrt.h"
#include "corvane/emulator_control.h"
#include "emulated_boards.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;

// 0 multifunction 16-bit, 1 analog output 32 channels, 2 digital (8 banks).
constexpr const char* kBoards = "0x121,0x152,0x14C";
// The values are positions in kBoards, so the list and these names must change together: kDio is 2
// because 0x14C is the third entry.
enum : int { kMf, kAo32, kDio };

// Internal channel-list clock (0x40) at 11 MHz / (10999 + 1): 1000 scans per second.
constexpr std::uint32_t kAiClock = 0x40;
constexpr std::uint32_t kThousandPerSecond = 10999;
constexpr std::uint32_t kMask = eDataReady | eBufferError | eAcqStopped | eTimeout;

// Each test registers a ring, inits the transfer and starts it, in that order, then moves time
// with advance_clock and checks what the buffer state hands out. Frames are checked right after
// the clock call returns, without polling, so results depend on the simulated time and not on how
// fast the machine runs.
class Buffered : public test_support::EmulatedBoards {
 protected:
  Buffered() : EmulatedBoards(kBoards) {}
  // The 0xDEAD seed shows up in the failure message if the export reports success without writing
  // the word.
  static std::uint32_t events(int h, std::uint32_t kind) {
    std::uint32_t e = 0xDEAD;
    EXPECT_EQ(_CvGetUserEvents(h, kind, &e), 0);
    return e;
  }
  // Both numbers count scans, not samples: a caller multiplies index by the channels per scan to
  // reach its data. They start at zero, so a failed call that writes nothing reads as an empty
  // run.
  struct Run {
    std::uint32_t index = 0, valid = 0;
    int rc = 0;
  };
  // Reading is not passive: a run that was handed out is not handed out again, and on an output
  // ring taking the free run is what counts as refilling it. The analog input export also serves
  // the digital and counter handles here. A run ends at the end of the ring, so data that wraps
  // needs a second call.
  static Run scans(int h, std::uint32_t maximum, bool output = false) {
    Run r;
    r.rc = output ? _CvAOutGetBufState(h, maximum, 0, &r.index, &r.valid)
                  : _CvAInGetScans(h, maximum, 0, &r.index, &r.valid);
    return r;
  }
};

TEST_F(Buffered, AnalogInputAcquisitionDeliversEverySampleOfEveryChannelInOrder) {
  const int h = open(kMf, AnalogIn);
  constexpr std::uint32_t kFrames = 4, kPerFrame = 100, kConfig = 0x6 | kAiClock;
  // The list is deliberately out of numeric order, so samples stored by channel number instead of
  // list position would fail the voltage check.
  const std::uint32_t list[] = {0, 5, 2};
  void* ring = nullptr;
  // The ring comes back through the pointer and holds 4 frames of 100 scans of 3 channels, 1200
  // 16-bit samples.
  ASSERT_EQ(_CvRegisterBuffer(h, &ring, AnalogIn, kFrames, kPerFrame, 3, cv::bufmode::kContinuous), 0);
  ASSERT_NE(ring, nullptr);
  ASSERT_EQ(_CvSetUserEvents(h, AnalogIn, kMask), 0);
  ASSERT_EQ(_CvAInAsyncInit(h, kConfig, 0, 0, 0, kThousandPerSecond, kMask, 3, list), 0);
  ASSERT_EQ(_CvAInAsyncStart(h), 0);

  // The first frame comes to a thread blocked in the wait when time reaches it.
  int woke = -1;
  std::thread waiter([&] { woke = _CvWaitForEvent(h, eDataReady, cv::events::kInfinite); });
  // The clock must not move until the thread is blocked. Otherwise the frame could complete first
  // and the wait would return at once, proving nothing about waking.
  ASSERT_TRUE(test_support::WaitUntil([&] { return cv::emu::waiting_threads(kMf) != 0; })) << "the wait never began";
  // At 1000 scans per second 99 ms gives 99 scans, one short of the frame, so the thread must
  // still be waiting; the next millisecond completes it.
  cv::emu::advance_clock(99ms);
  EXPECT_EQ(cv::emu::waiting_threads(kMf), 1) << "woke before its frame was complete";
  cv::emu::advance_clock(1ms);
  // Joining first makes the read of woke below well defined, since the other thread writes it.
  waiter.join();
  EXPECT_EQ(woke, static_cast<int>(eDataReady));

  const auto* samples = static_cast<const std::uint16_t*>(ring);
  // One code step of a 20 V span over 16 bits, about 0.3 mV, is the tolerance for the round trip
  // through a raw code.
  const double lsb = 20.0 / 65536;
  for (std::uint32_t frame = 0; frame < 10; ++frame) {  // two and a half laps of the ring
    SCOPED_TRACE(testing::Message() << "frame " << frame);
    // Frame 0 already arrived during the wait above, so time moves only for the later ones.
    if (frame > 0) cv::emu::advance_clock(100ms);
    EXPECT_EQ(events(h, AnalogIn) & eDataReady, eDataReady);
    const Run run = scans(h, kPerFrame);
    ASSERT_EQ(run.rc, 0);
    ASSERT_EQ(run.valid, kPerFrame);
    // The index wraps with the ring while the run count goes on: frame 5 lies in slot 1, at scan
    // index 100, which is sample 300.
    ASSERT_EQ(run.index, frame % kFrames * kPerFrame);
    std::vector<double> volts(kPerFrame * 3);
    ASSERT_EQ(CvAInRawToVolts(kMf, kConfig, samples + run.index * 3, volts.data(), kPerFrame * 3), 0);
    for (std::uint32_t i = 0; i < kPerFrame * 3; ++i) {
      // The expected signal is looked up by the scan number since the start, which does not wrap.
      // For frame 5 and i = 7 that is scan 502, and 7 % 3 picks list[1], channel 5.
      const std::uint64_t scan = frame * kPerFrame + i / 3;
      const int channel = static_cast<int>(list[i % 3]);
      ASSERT_NEAR(volts[i], cv::emu::analog_signal_volts(kMf, channel, scan), lsb) << "sample " << i;
    }
    EXPECT_EQ(scans(h, kPerFrame).valid, 0u) << "a frame is handed out once";
    ASSERT_EQ(_CvSetUserEvents(h, AnalogIn, kMask), 0);
  }
  EXPECT_EQ(_CvAInAsyncStop(h), 0);
  // One second would have filled ten more frames had the transfer still been running.
  cv::emu::advance_clock(1s);
  EXPECT_EQ(scans(h, kPerFrame).valid, 0u) << "nothing after the stop";
  // The transfer is ended before its ring is unregistered, the reverse of the set-up order.
  EXPECT_EQ(_CvAInAsyncTerm(h), 0);
  EXPECT_EQ(_CvClearUserEvents(h, AnalogIn, eAllEvents), 0);
  EXPECT_EQ(_CvUnregisterBuffer(h, ring, AnalogIn), 0);
}

TEST_F(Buffered, AConsumerThatFallsBehindGetsTheBufferErrorAndTheStopNeverSuccess) {
  const int h = open(kMf, AnalogIn);
  const std::uint32_t list[] = {1};
  void* ring = nullptr;
  ASSERT_EQ(_CvRegisterBuffer(h, &ring, AnalogIn, 2, 50, 1, cv::bufmode::kContinuous), 0);
  ASSERT_EQ(_CvAInAsyncInit(h, 0x6 | kAiClock, 0, 0, 0, kThousandPerSecond, kMask, 1, list), 0);
  ASSERT_EQ(_CvAInAsyncStart(h), 0);
  cv::emu::advance_clock(50ms);
  ASSERT_EQ(scans(h, 50).valid, 50u);  // the consumer keeps up once, then falls behind
  // Frame 0 was read from slot 0. Frame 1 fills slot 1 and frame 2 reuses slot 0; frame 3 then
  // needs slot 1, still unread, and the transfer stops there although 200 ms would cover four
  // frames.
  cv::emu::advance_clock(200ms);

  // A zero timeout only polls. The wait does not consume the events either: the next line still
  // finds both, together with eDataReady.
  EXPECT_EQ(_CvWaitForEvent(h, eBufferError | eAcqStopped, 0), static_cast<int>(eBufferError | eAcqStopped));
  EXPECT_EQ(events(h, AnalogIn), eDataReady | eBufferError | eAcqStopped);
  // What the ring still holds is good data and is handed out; then the overrun is reported.
  const Run left = scans(h, 1000);
  EXPECT_EQ(left.rc, 0);
  EXPECT_EQ(left.valid, 50u);
  EXPECT_EQ(left.index, 50u);
  // The second piece is frame 2 in slot 0. It needs its own call because the unread data wraps
  // from index 50 back to 0.
  EXPECT_EQ(scans(h, 1000).valid, 50u);
  EXPECT_EQ(scans(h, 1000).rc, cv::kDrvOverrun);
  cv::emu::advance_clock(1s);
  EXPECT_EQ(scans(h, 1000).rc, cv::kDrvOverrun) << "the transfer stays stopped";

  // A tolerant ring drops the oldest frames instead and runs on. Noise: every index differs.
  ASSERT_TRUE(cv::emu::set_analog_signal(kMf, 1, {cv::emu::Waveform::Noise, 4.0, 0.5, 100, 0}));
  ASSERT_EQ(_CvAInAsyncTerm(h), 0);
  ASSERT_EQ(_CvUnregisterBuffer(h, ring, AnalogIn), 0);
  ASSERT_EQ(_CvRegisterBuffer(h, &ring, AnalogIn, 2, 50, 1, cv::bufmode::kContinuous | cv::bufmode::kTolerant), 0);
  ASSERT_EQ(_CvAInAsyncInit(h, 0x6 | kAiClock, 0, 0, 0, kThousandPerSecond, kMask, 1, list), 0);
  ASSERT_EQ(_CvAInAsyncStart(h), 0);
  // 300 ms completes six frames, 0 to 5, in a ring of two.
  cv::emu::advance_clock(300ms);
  // Exact equality matters here: four frames were dropped, yet neither eBufferError nor
  // eAcqStopped may be set.
  EXPECT_EQ(events(h, AnalogIn), eDataReady);
  const Run newest = scans(h, 1000);  // the two latest frames, 4 and 5 of the run
  EXPECT_EQ(newest.rc, 0);
  // Frame 4 is the oldest one kept and 4 % 2 puts it in slot 0, so both frames form one run from
  // index 0. They hold scans 200 to 299.
  EXPECT_EQ(newest.index, 0u);
  EXPECT_EQ(newest.valid, 100u);
  std::vector<double> volts(100);
  ASSERT_EQ(CvAInRawToVolts(kMf, 0x6, static_cast<const std::uint16_t*>(ring), volts.data(), 100), 0);
  for (int i = 0; i < 100; ++i) ASSERT_NEAR(volts[i], cv::emu::analog_signal_volts(kMf, 1, 200 + i), 20.0 / 65536) << i;
  // An hour later (3.6 million scans) the ring holds the latest two frames, sample for sample.
  cv::emu::advance_clock(1h);
  const Run later = scans(h, 1000);
  ASSERT_EQ(later.valid, 100u);
  // The run now has 3,600,300 scans, so the kept ones begin at 3,600,200. That is frame 72,004, an
  // even number, hence slot 0 and index 0 again.
  ASSERT_EQ(later.index, 0u);
  ASSERT_EQ(CvAInRawToVolts(kMf, 0x6, static_cast<const std::uint16_t*>(ring), volts.data(), 100), 0);
  for (int i = 0; i < 100; ++i) {
    ASSERT_NEAR(volts[i], cv::emu::analog_signal_volts(kMf, 1, 3'600'200 + i), 20.0 / 65536) << i;
  }
}

TEST_F(Buffered, AnalogOutputTransfersPlayTheBufferInOrderAndAskForRefills) {
  // Multifunction board: one 32-bit word per scan carries both outputs.
  const int h = open(kMf, AnalogOut);
  void* ring = nullptr;
  // kWide gives 32-bit ring entries, so the buffer is 2 frames of 50 words and can be addressed as
  // uint32_t.
  ASSERT_EQ(_CvRegisterBuffer(h, &ring, AnalogOut, 2, 50, 1, cv::bufmode::kContinuous | cv::bufmode::kWide), 0);
  auto* words = static_cast<std::uint32_t*>(ring);
  std::vector<std::uint32_t> played;
  // The first output takes the low 12 bits and the second the 12 above: i = 5 gives 0xFFA005. Both
  // frames are filled before the start, because playing begins with them.
  for (std::uint32_t i = 0; i < 100; ++i) words[i] = i | (0xFFF - i) << 12;
  ASSERT_EQ(_CvAOutAsyncInit(h, 0x1 | 0x8000, kThousandPerSecond, eDataReady | eBufferError), 0);
  ASSERT_EQ(_CvAOutAsyncStart(h), 0);
  for (int frame = 0; frame < 5; ++frame) {
    cv::emu::advance_clock(50ms);
    EXPECT_EQ(events(h, AnalogOut), eDataReady);
    const Run free = scans(h, 50, true);
    ASSERT_EQ(free.rc, 0);
    ASSERT_EQ(free.valid, 50u);
    ASSERT_EQ(free.index, frame % 2 * 50u);
    // The slot is copied before the refill overwrites it; at this moment it still holds what the
    // board has just played.
    played.insert(played.end(), words + free.index, words + free.index + 50);
    // Values differ between refills, so a frame played twice or out of order is noticed. The
    // largest is 1249, which fits in 12 bits and leaves the second output at 0.
    for (std::uint32_t i = 0; i < 50; ++i) words[free.index + i] = 1000 + frame * 50 + i;  // the refill
    ASSERT_EQ(_CvSetUserEvents(h, AnalogOut, eDataReady | eBufferError), 0);
  }
  EXPECT_EQ(cv::emu::transfer_output(kMf, AnalogOut), played);
  // The fifth frame played is the refill written in pass 2, ending at 1000 + 2 * 50 + 49 = 1149,
  // so the outputs rest at 1149 and 0.
  EXPECT_EQ(cv::emu::analog_output_codes(kMf), (std::vector<std::uint32_t>{played.back() & 0xFFF, played.back() >> 12}));

  // Nobody refills any more: two frames later the board runs dry on a slot it was not told
  // was refilled.
  cv::emu::advance_clock(200ms);
  EXPECT_EQ(events(h, AnalogOut), eDataReady | eBufferError);
  // The 250 words already played are followed by the refills of passes 3 and 4, 50 each. The next
  // slot was not taken again, so playing ends at 350 although 200 ms would cover 400 more.
  EXPECT_EQ(cv::emu::transfer_output(kMf, AnalogOut).size(), 350u);
  // As with the overrun, the two slots that were played are handed out first and the error is
  // reported only after them.
  EXPECT_EQ(scans(h, 50, true).valid, 50u);
  EXPECT_EQ(scans(h, 50, true).valid, 50u);
  EXPECT_EQ(scans(h, 50, true).rc, cv::kDrvUnderrun);

  // Analog-output board: codes by channel list, two channels per scan.
  const int ao = open(kAo32, AnalogOut);
  // One frame of 4 scans by 2 channels, without kContinuous, is played once. Scan k takes
  // codes[2k] for channel 3 and codes[2k + 1] for channel 7.
  ASSERT_EQ(_CvRegisterBuffer(ao, &ring, AnalogOut, 1, 4, 2, 0), 0);
  const std::uint16_t codes[] = {10, 20, 11, 21, 12, 22, 13, 23};
  std::copy(std::begin(codes), std::end(codes), static_cast<std::uint16_t*>(ring));
  const std::uint32_t list[] = {3, 7};
  ASSERT_EQ(_CvAOAsyncInit(ao, 0x1, kThousandPerSecond, eAcqStopped | cv::events::kEndOfTransfer, 2, list), 0);
  ASSERT_EQ(_CvAOAsyncStart(ao), 0);
  // Far longer than the 4 ms the buffer lasts, so a second pass would show as extra codes in the
  // output.
  cv::emu::advance_clock(1s);
  EXPECT_EQ(cv::emu::transfer_output(kAo32, AnalogOut), (std::vector<std::uint32_t>(std::begin(codes), std::end(codes))));
  const std::vector<std::uint32_t> now = cv::emu::analog_output_codes(kAo32);
  // The last scan, 13 and 23, stays on the outputs after the transfer has stopped.
  EXPECT_EQ(now[3], 13u);
  EXPECT_EQ(now[7], 23u);
  EXPECT_EQ(events(ao, AnalogOut), eAcqStopped | cv::events::kEndOfTransfer) << "one pass, then the driver stops";
}

TEST_F(Buffered, DigitalInputTransferSamplesThePinsAtEachScan) {
  ASSERT_TRUE(cv::emu::set_digital_loopback(kMf, false));
  ASSERT_TRUE(cv::emu::set_digital_input(kMf, 0, 0x1234));
  const int h = open(kMf, DigitalIn);
  void* ring = nullptr;
  ASSERT_EQ(_CvRegisterBuffer(h, &ring, DigitalIn, 4, 10, 1, cv::bufmode::kContinuous), 0);
  // 11 MHz / (10999 + 1): 1000 scans per second.
  ASSERT_EQ(_CvDIAsyncInit(h, 0, kThousandPerSecond, eDataReady, 1, 0), 0);
  ASSERT_EQ(_CvDIAsyncStart(h), 0);
  cv::emu::advance_clock(10ms);
  // The pins change exactly between scan 10 and scan 11. Since the ring is read only at 20 ms, the
  // first ten samples keep the old value only if each was taken at its own scan time.
  ASSERT_TRUE(cv::emu::set_digital_input(kMf, 0, 0x00F0));
  cv::emu::advance_clock(10ms);
  EXPECT_EQ(events(h, DigitalIn), eDataReady);
  Run run;
  // Two complete frames of 10 lie next to each other, so one call returns them as a single run of
  // 20.
  ASSERT_EQ(_CvDIGetBufState(h, 100, 0, &run.index, &run.valid), 0);
  ASSERT_EQ(run.valid, 20u);
  const auto* v = static_cast<const std::uint16_t*>(ring);
  EXPECT_TRUE(std::all_of(v, v + 10, [](std::uint16_t x) { return x == 0x1234; }));
  EXPECT_TRUE(std::all_of(v + 10, v + 20, [](std::uint16_t x) { return x == 0x00F0; }));

  // A digital board reads the banks its list names.
  ASSERT_TRUE(cv::emu::set_digital_input(kDio, 2, 0xAAAA));
  ASSERT_TRUE(cv::emu::set_digital_input(kDio, 3, 0x5555));
  const int d = open(kDio, DigitalIn);
  ASSERT_EQ(_CvRegisterBuffer(d, &ring, DigitalIn, 2, 5, 2, cv::bufmode::kContinuous), 0);
  // The last two arguments are the count and the first entry: 2 from 2 names banks 2 and 3, which
  // then alternate in the ring.
  ASSERT_EQ(_CvDIAsyncInit(d, 0, kThousandPerSecond, 0, 2, 2), 0);
  ASSERT_EQ(_CvDIAsyncStart(d), 0);
  cv::emu::advance_clock(5ms);
  const Run banks = scans(d, 100);
  ASSERT_EQ(banks.valid, 5u);
  const auto* b = static_cast<const std::uint16_t*>(ring);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(b[i], i % 2 == 0 ? 0xAAAA : 0x5555) << i;
}

TEST_F(Buffered, DigitalOutputTransferWritesTheListedBanksScanByScan) {
  const int h = open(kDio, DigitalOut);
  void* ring = nullptr;
  ASSERT_EQ(_CvRegisterBuffer(h, &ring, DigitalOut, 1, 3, 2, 0), 0);
  const std::uint16_t values[] = {0x11, 0x61, 0x12, 0x62, 0x13, 0x63};
  std::copy(std::begin(values), std::end(values), static_cast<std::uint16_t*>(ring));
  const std::uint32_t banks[] = {1, 6};
  // 33 MHz (0x40) / (32999 + 1): 1000 scans per second.
  ASSERT_EQ(_CvDOAsyncInit(h, 0x40, 32999, eAcqStopped, 2, banks), 0);
  ASSERT_EQ(_CvDOAsyncStart(h), 0);
  cv::emu::advance_clock(2ms);
  // The output log has one entry for each bank of each scan, so two scans at 2 ms make 4 entries
  // and the third scan at 3 ms completes the 6.
  EXPECT_EQ(cv::emu::transfer_output(kDio, DigitalOut).size(), 4u);
  cv::emu::advance_clock(1ms);
  EXPECT_EQ(cv::emu::transfer_output(kDio, DigitalOut), (std::vector<std::uint32_t>(std::begin(values), std::end(values))));
  const cv::emu::DigitalProbe d = cv::emu::digital_state(kDio).value();
  EXPECT_EQ(d.bank_output[1], 0x13);
  EXPECT_EQ(d.bank_output[6], 0x63);
  EXPECT_EQ(events(h, DigitalOut), eAcqStopped);
}

TEST_F(Buffered, CounterTransferSamplesTheCountAtEachScan) {
  const int h = open(kMf, CounterTimer);
  // Counter 0 counts the timebase down from 60000 (mode 2); counter 1 is stopped at 777.
  ASSERT_EQ(_CvUctSetCfg(h, 0x1), 0);
  // The count sits above the low byte, and that byte addresses the counter: 0x34 and 0x74 differ
  // only in the bits selecting counter 0 or 1. 60000 is 0xEA60, so this word is 0xEA6034.
  ASSERT_EQ(_CvUctWrite(h, 60000u << 8 | 0x34), 0);
  ASSERT_EQ(_CvUctWrite(h, 777u << 8 | 0x74), 0);
  void* ring = nullptr;
  ASSERT_EQ(_CvRegisterBuffer(h, &ring, CounterTimer, 2, 8, 2, cv::bufmode::kContinuous), 0);
  ASSERT_EQ(_CvCTAsyncInit(h, 0, kThousandPerSecond, eDataReady, 2), 0);
  ASSERT_EQ(_CvCTAsyncStart(h), 0);
  cv::emu::advance_clock(8ms);
  EXPECT_EQ(events(h, CounterTimer), eDataReady);
  const Run run = scans(h, 100);
  ASSERT_EQ(run.valid, 8u);
  const auto* v = static_cast<const std::uint16_t*>(ring);
  for (int s = 0; s < 8; ++s) {
    // In mode 2 an 82C54 counts from its initial value down to 1 and reloads, so 0 must not
    // appear.
    EXPECT_GE(v[2 * s], 1);
    EXPECT_LE(v[2 * s], 60000);
    if (s > 0) {
      // Only inequality is checked, because a reload between two scans makes the later count the
      // higher one.
      EXPECT_NE(v[2 * s], v[2 * s - 2]) << "counter 0 moves between scans";
    }
    EXPECT_EQ(v[2 * s + 1], cv::emu::counter_state(kMf, 1)->count) << "counter 1 holds still";
  }
  EXPECT_EQ(cv::emu::counter_state(kMf, 1)->initial, 777u);
}

// Each digital and counter transfer runs at the base clock its configuration word selects
// (11 MHz, or 33 MHz with 0x400 in input words and 0x40 in output words) divided by divisor + 1:
// at 1000 scans a second, scan 20 is due at 20 ms and not a nanosecond before.
TEST_F(Buffered, DigitalAndCounterTransfersRunAtTheClockTheirConfigurationSelects) {
  constexpr std::uint32_t kPerFrame = 10, kThousandAt33MHz = 32999;
  const std::uint32_t port0[] = {0};
  const struct {
    const char* name;
    int board;
    std::uint32_t kind;
    // A std::function holds both the plain lambdas and those capturing port0, which must outlive
    // the loop that calls them.
    std::function<int(int)> init;
  } cases[] = {
      {"digital input, 11 MHz", kDio, DigitalIn, [](int h) { return _CvDIAsyncInit(h, 0x8, kThousandPerSecond, 0, 1, 0); }},
      {"digital input, 33 MHz", kDio, DigitalIn, [](int h) { return _CvDIAsyncInit(h, 0x608, kThousandAt33MHz, 0, 1, 0); }},
      {"input word of a multifunction board", kMf, DigitalIn,
       [](int h) { return _CvDIAsyncInit(h, 0x8, kThousandPerSecond, 0, 1, 0); }},
      {"82C54 counts, 11 MHz", kMf, CounterTimer, [](int h) { return _CvCTAsyncInit(h, 0x8, kThousandPerSecond, 0, 1); }},
      {"DSP timer counts, 33 MHz", kDio, DSPCounter, [](int h) { return _CvCTAsyncInit(h, 0x6C8, kThousandAt33MHz, 0, 1); }},
      {"digital output, 33 MHz", kDio, DigitalOut,
       [&](int h) { return _CvDOAsyncInit(h, 0x41, kThousandAt33MHz, 0, 1, port0); }},
      {"digital output, 11 MHz", kDio, DigitalOut,
       [&](int h) { return _CvDOAsyncInit(h, 0x1, kThousandPerSecond, 0, 1, port0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UseBoards(kBoards);
    // With 1 as the last argument the first is a board number; with 0, at the end of the loop
    // body, it is the handle to give back. Each case thus releases its own subsystem.
    const int h = CvAcquireSubsystem(c.board, c.kind, 1);
    ASSERT_GT(h, 0);
    void* ring = nullptr;
    ASSERT_EQ(_CvRegisterBuffer(h, &ring, c.kind, 4, kPerFrame, 1, cv::bufmode::kContinuous), 0);
    ASSERT_EQ(c.init(h), 0);
    const bool output = c.kind == DigitalOut;
    // The analog input start also serves the digital and counter inputs here; only the output
    // direction needs a different one.
    ASSERT_EQ(output ? _CvDOAsyncStart(h) : _CvAInAsyncStart(h), 0);
    // Input frames become visible whole; output scans leave the buffer one by one.
    auto scans_by_now = [&] {
      // The two branches count differently: the output log is a running total, while an input call
      // returns only frames not handed out before.
      return output ? cv::emu::transfer_output(c.board, DigitalOut).size() : std::size_t{scans(h, 100).valid};
    };
    // One nanosecond early, scan 20 is still missing: an output has sent 19, and an input shows
    // just the frame completed at 10 ms.
    cv::emu::advance_clock(20ms - 1ns);
    EXPECT_EQ(scans_by_now(), output ? 19u : kPerFrame);
    cv::emu::advance_clock(1ns);
    EXPECT_EQ(scans_by_now(), output ? 20u : kPerFrame);  // the second frame
    EXPECT_GE(CvAcquireSubsystem(h, c.kind, 0), 0);
  }
}

}  // namespace
