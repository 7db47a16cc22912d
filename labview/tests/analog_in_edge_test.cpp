// Edge cases of the analog-input task in process, over the real board API and the emulated
// boards: block sizes, rates and divisors, clock codes, trigger settings, gains, fine tune, the
// buffered calls' clocks, control and status, and slow clocks whose whole-number scan rates are 0.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CLvDriver.h"
#include "LvErrors.h"
#include "corvane/cv_protocol.h"
#include "corvane/emulator_control.h"
#include "emulated_boards.h"
#include "wait_until.h"

namespace cvlv {
namespace {

// Gives each test a driver over emulated boards with a manual clock. A test that needs a board
// calls Board first, which sets task_, then Configure and Start or the buffered calls; the helpers
// dereference task_ without a check.
class AnalogInEdges : public test_support::EmulatedBoards {
 protected:
  AnalogInEdges() : EmulatedBoards(test_support::EmulatorClock::Manual) {}
  void TearDown() override {
    // The task is cleared while its driver still exists, and the driver goes before the emulated
    // boards under it.
    if (task_ != nullptr) (void)task_->Clear();
    driver_.reset();
    EmulatedBoards::TearDown();
  }
  CLvAnalogIn& Board(const char* boards) {
    // The boards are chosen before the driver is built, so that it comes up on them. A second call
    // replaces the driver and with it the task, so a reference from an earlier call must not be
    // used again.
    UseBoards(boards);
    driver_ = std::make_unique<CLvDriver>(nullptr);
    EXPECT_TRUE(driver_->Ready());
    task_ = driver_->Board(0)->AnalogIn();
    return *task_;
  }
  // Channels 0..channels-1 with one gain code.
  std::int32_t Configure(std::int32_t buffer, std::uint32_t channels, std::int16_t range = 3, std::int32_t gain = 0,
                         std::int16_t code = 0) {
    flags_.assign(64, 0);
    gains_.assign(64, gain);
    // The flag array holds 64 entries, so channels may be at most 64; with 0 no flag is set and
    // the scan list stays empty.
    for (std::uint32_t c = 0; c < channels; ++c) flags_[c] = 1;
    CLvAnalogIn::Configuration c;
    c.buffer_size = buffer;
    c.range = range;
    c.gains = gains_;
    c.use_flags = flags_;
    c.code = code;
    return task_->Configure(c);
  }
  // The rate goes in by address because a start writes the rate it settled on back into it; pass a
  // variable and read it afterwards.
  std::int32_t Start(float& rate, std::uint16_t conversion = 1, std::uint16_t scan = 4, float scan_rate = 0.0f) {
    return task_->Start({0, conversion, &rate, scan, scan_rate});
  }

  std::unique_ptr<CLvDriver> driver_;
  CLvAnalogIn* task_ = nullptr;
  std::vector<std::int32_t> flags_, gains_;
};

TEST_F(AnalogInEdges, ScansPerBlockFollowTheBufferFramesAndChannels) {
  Board("0x111");
  const struct {
    std::int32_t buffer;
    std::uint32_t channels, scans;
  } cases[] = {{100, 4, 4}, {60000, 16, 117}, {-5, 1, 16}, {2048, 4, 16}, {100, 16, 1}};
  for (const auto& c : cases) {
    ASSERT_EQ(Configure(c.buffer, c.channels), 0) << c.buffer;
    EXPECT_EQ(task_->ScansPerBlock(), c.scans) << c.buffer << " / " << c.channels;
    EXPECT_EQ(task_->ChannelCount(), c.channels);
    EXPECT_TRUE(task_->HasBuffer());
  }
  EXPECT_EQ(Configure(2048, 0), kErrScanList);
  ASSERT_EQ(Configure(2048, 2, 3, 0, CLvAnalogIn::kNoBufferCode), 0);
  EXPECT_FALSE(task_->HasBuffer());
  std::uint32_t scans = 16;
  EXPECT_EQ(task_->ReadAsync(&scans, 0.0f, 0, {}), kErrNoSetup);
  EXPECT_EQ(scans, 0u);
}

TEST_F(AnalogInEdges, RatesAreClampedAndWrittenBackAndGiveTheirDivisors) {
  const float kNan = std::numeric_limits<float>::quiet_NaN();
  // Each divisor is 33,000,000 over the written rate: 250,000 gives 132, 2.2 million gives 15. NaN
  // ends at the lower limit of 2, and with code 999 a rate of 1000 is raised to 125,000.
  const struct {
    const char* board;
    std::int16_t code;
    float rate, written;
    std::uint32_t divisor;
  } cases[] = {
      {"0x111", 0, 1.5f, 2.0f, 16500000},       {"0x111", 0, 1e9f, 250000.0f, 132},
      {"0x111", 0, kNan, 2.0f, 16500000},       {"0x111", 999, 1000.0f, 125000.0f, 264},
      {"0x16D", 0, 1e6f, 1e6f, 33},             {"0x16D", 0, 3e7f, 2.2e6f, 15},
      {"0x111", 0, 20000.0f, 20000.0f, 1650},
  };
  for (const auto& c : cases) {
    Board(c.board);
    ASSERT_EQ(Configure(2048, 1, 3, 0, c.code), 0);
    float rate = c.rate;
    // Without a ring (code 999) the scan clock 0 start sets the board's clocks directly.
    ASSERT_EQ(Start(rate, 1, c.code == CLvAnalogIn::kNoBufferCode ? 0 : 4), 0) << c.rate;
    EXPECT_EQ(rate, c.written) << c.board << " " << c.rate;
    EXPECT_EQ(task_->ConversionDivisor(), c.divisor) << c.board << " " << c.rate;
    EXPECT_EQ(task_->Clear(), 0);
  }
}

TEST_F(AnalogInEdges, ClockCodesSelectTheirClocksAndAStartReplacesTheLastOnesBits) {
  Board("0x111");
  cv::emu::use_manual_clock(true);
  // The expected bits combine the conversion clock's (0x08, 0x18 or 0x10) with the list clock's
  // (0xC0, 0x80 or 0x40). A list divisor of 33000 is 33,000,000 / 1000; the last row divides by 10
  // instead and gives 3,300,000.
  const struct {
    std::uint16_t conversion, scan;
    float scan_rate;
    std::uint32_t bits, list_divisor;
  } cases[] = {
      {0xFFFF, 0xFFFF, 0.0f, 0x08 | 0xC0, 2},  // -1 read as 65535: internal, continuous list
      {4, 4, 0.0f, 0x18 | 0xC0, 2},
      {0, 2, 0.0f, 0x10 | 0x80, 2},
      {1, 1, 1000.0f, 0x08 | 0x40, 33000},
      {1, 1, 0.5f, 0x08 | 0x40, 3300000},  // a scan rate of 1 or less counts as 10
  };
  ASSERT_EQ(Configure(2048, 4, 3), 0);
  for (const auto& c : cases) {
    float rate = 20000.0f;
    ASSERT_EQ(task_->Start({0, c.conversion, &rate, c.scan, c.scan_rate}), 0);
    // The whole word is compared, so a clock bit left from the previous row fails the test. The
    // first row gives 0x606 | 0xC8 = 0x6CE.
    EXPECT_EQ(task_->ConfigWord(), 0x600u | 0x6 | c.bits) << c.conversion << "/" << c.scan;
    EXPECT_EQ(task_->ChannelListDivisor(), c.list_divisor);
    ASSERT_EQ(task_->Clear(), 0);
    ASSERT_EQ(Configure(2048, 4, 3), 0);
  }
}

TEST_F(AnalogInEdges, TriggerSettingsTakeTheirTokensAndRefuseLevelsOutsideTheRange) {
  Board("0x111");
  ASSERT_EQ(Configure(2048, 4, 0), 0);  // unipolar 5 V
  // The tokens are start and stop, parted by a comma or semicolon. 3 and an empty string give no
  // bits, while 5 and 6 give the same as 1 and 2.
  const struct {
    const char* tokens;
    std::uint32_t start, stop;
  } hardware[] = {{"3,3", 0, 0}, {"1,2", 0x800, 0x6000}, {"2;1", 0x1800, 0x2000}, {"", 0, 0}, {"5,6", 0x800, 0x6000}};
  for (const auto& h : hardware) {
    float level = 1.0f, hysteresis = 0.5f, delay = 0.0f;
    CLvAnalogIn::TriggerArguments t;
    t.type = 4;
    t.tokens = h.tokens;
    t.level = &level;
    t.hysteresis = &hysteresis;
    t.delay = &delay;
    t.timeout_seconds = 1.0f;
    ASSERT_EQ(task_->SetTrigger(t), 0);
    EXPECT_EQ(task_->StartTriggerBits(), h.start) << h.tokens;
    EXPECT_EQ(task_->StopTriggerBits(), h.stop) << h.tokens;
  }
  // The rows build on each other: a refused level is written back as 0 but leaves the stored one
  // alone. So 7.5 keeps the 1.0 set just before the loop, 4.0 replaces it, and -1.0 keeps that
  // 4.0.
  const struct {
    float level, written, stored;
    float hysteresis, hysteresis_written;
    float delay, delay_written;
  } levels[] = {
      {7.5f, 0.0f, 1.0f, 0.05f, 0.0f, 2.0f, 0.0f},  // above 5 V, hysteresis below 0.1, delay past the time-out
      {4.0f, 4.0f, 4.0f, 0.2f, 0.2f, 0.5f, 0.5f},
      {-1.0f, 0.0f, 4.0f, 5.0f, 0.0f, -0.1f, 0.0f},  // unipolar: nothing below 0
  };
  float first = 1.0f, h0 = 0.2f, d0 = 0.0f;
  CLvAnalogIn::TriggerArguments t;
  // With type 1 the token names a channel, and the position is its index in the scan list;
  // channels 0 to 3 are listed, so channel 2 is at 2.
  t.type = 1;
  t.tokens = "2";
  t.level = &first;
  t.hysteresis = &h0;
  t.delay = &d0;
  t.timeout_seconds = 1.0f;
  ASSERT_EQ(task_->SetTrigger(t), 0);
  EXPECT_EQ(task_->TriggerPosition(), 2);
  for (const auto& l : levels) {
    // Copies, because SetTrigger writes its results through the pointers, and the table is const.
    float level = l.level, hysteresis = l.hysteresis, delay = l.delay;
    t.level = &level;
    t.hysteresis = &hysteresis;
    t.delay = &delay;
    ASSERT_EQ(task_->SetTrigger(t), 0);
    EXPECT_EQ(level, l.written) << l.level;
    EXPECT_EQ(task_->TriggerLevel(), l.stored) << l.level;
    EXPECT_EQ(hysteresis, l.hysteresis_written) << l.hysteresis;
    EXPECT_EQ(delay, l.delay_written) << l.delay;
  }
  // The pointers still aim at the loop's locals, which are gone, and must be set again before the
  // next call.
  t.level = &first;
  t.hysteresis = &h0;
  t.delay = &d0;
  t.tokens = "9";  // channel 9 is not in the list: the first position
  ASSERT_EQ(task_->SetTrigger(t), 0);
  EXPECT_EQ(task_->TriggerPosition(), 0);
}

TEST_F(AnalogInEdges, GainCodesGiveTheirEntryBitsAndScalingGains) {
  // Several codes share the same bits, such as 1 and 4 with gains 2 and 10, so the gain can't be
  // had back from the entry. Codes outside 0 to 8 count as gain 1.
  const struct {
    std::int32_t code;
    std::uint32_t bits;
    float gain;
  } cases[] = {{0, 0, 1}, {1, 0x40, 2}, {2, 0x80, 4}, {3, 0xC0, 8}, {4, 0x40, 10}, {5, 0x80, 100},
               {6, 0xC0, 1000}, {7, 0x80, 5}, {8, 0xC0, 10}, {9, 0, 1}, {-1, 0, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(CLvAnalogIn::GainBits(c.code), c.bits) << c.code;
    EXPECT_EQ(CLvAnalogIn::GainOf(c.code), c.gain) << c.code;
  }
}

TEST_F(AnalogInEdges, FineTuneKeepsTheChannelsAndSizesItsFrames) {
  Board("0x111");
  flags_.assign(64, 0);
  gains_.assign(64, 0);
  flags_[2] = flags_[5] = 1;
  CLvAnalogIn::Configuration c;
  c.buffer_size = 2048;
  c.range = 3;
  c.gains = gains_;
  c.use_flags = flags_;
  ASSERT_EQ(task_->Configure(c), 0);
  const std::vector<std::int32_t> codes{3, -1};
  CLvAnalogIn::FineTuning f;
  f.stop_mode = 1;
  f.gains = codes;
  ASSERT_EQ(task_->FineTune(f), 0);
  // Code 3 adds 0xC0 to channel 2, giving 0xC2 and a gain of 8; code -1 leaves channel 5 without
  // gain bits.
  EXPECT_EQ(task_->Entry(0), 2u | 0xC0);
  EXPECT_EQ(task_->Entry(1), 5u);
  EXPECT_EQ(task_->Gain(0), 8.0f);

  // 2048 bytes over two channels: blocks of 256 scans leave 2 frames, which become 4.
  f.gains = {};
  f.scans_per_block = 256;
  ASSERT_EQ(task_->FineTune(f), 0);
  EXPECT_EQ(task_->Frames(), 4u);
  EXPECT_EQ(task_->ScansPerBlock(), 256u);
  // Sixteen scans would divide the buffer into 2048 / (2 x 2 x 16) = 32 frames; with stop mode 3 a
  // single frame is expected instead.
  f.scans_per_block = 16;
  f.stop_mode = 3;
  ASSERT_EQ(task_->FineTune(f), 0);
  EXPECT_EQ(task_->Frames(), 1u);
  EXPECT_EQ(task_->StopMode(), 3u);
  EXPECT_TRUE(task_->HasBuffer());
}

// At 2 Hz over 16 channels the whole-number scan rate the waits divide by is 0.
TEST_F(AnalogInEdges, SlowClocksOverManyChannelsNeitherDivideByZeroNorHang) {
  Board("0x111");
  cv::emu::use_manual_clock(true);
  ASSERT_EQ(Configure(2048, 16), 0);
  ASSERT_EQ(task_->SetOccurrence(3, 0), 0);
  float rate = 2.0f;
  ASSERT_EQ(Start(rate), 0);
  std::uint32_t scans = 4;
  EXPECT_EQ(task_->ReadAsync(&scans, 0.0f, 0, {}), kErrNotYetAcquired);
  EXPECT_EQ(scans, 0u);
  EXPECT_EQ(task_->Clear(), 0);  // the worker's wait ends with the transfer
}

// A stage of the synchronous read whose board request fails answers the stage's code, never the
// board's own -1, which no table of the library holds.
TEST_F(AnalogInEdges, AFailedStageEndsTheReadWithItsStageCode) {
  struct Case {
    const char* stage;
    cv::Request request;
    std::uint32_t raised;  // events the board raises before the read
    std::int32_t code;
  };
  const Case cases[] = {
      {"get scans", cv::Request::BufferState, 0, kErrNotYetAcquired},
      {"event check", cv::Request::GetUserEvents, 0, kErrOverwritten},
      {"re-arm", cv::Request::SetUserEvents, 0, kErrNotArmed},
      {"the restart after a buffer error", cv::Request::InputAsyncStop, 0x4000, kErrReserved},
  };
  Board("0x111");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage);
    ASSERT_EQ(Configure(2048, 4), 0);
    float rate = 40000.0f;
    ASSERT_EQ(Start(rate), 0);
    // 5 ms at 40,000 / 4 = 10,000 scans a second is 50 scans, more than the 16 asked for, so
    // missing data isn't what ends the read.
    cv::emu::advance_clock(std::chrono::milliseconds(5));
    // The buffer-error event sends the read into its restart, whose stop request is the one that
    // fails.
    if (c.raised != 0) {
      ASSERT_TRUE(cv::emu::raise_user_events(0, 1, c.raised));
    }
    // Set after the start, so that the start's own requests don't meet the fault.
    cv::emu::inject_fault(static_cast<int>(c.request), -1, 1);
    std::vector<float> volts(64);
    CLvAnalogIn::ReadResult r;
    EXPECT_EQ(task_->Read(16, 1.0f, 0, {volts.data(), nullptr}, r), c.code);
    EXPECT_EQ(r.delivered, 0u);
    // Removed before Clear, which must succeed and whose requests could otherwise meet it.
    cv::emu::clear_faults();
    EXPECT_EQ(task_->Clear(), 0);
  }
}

TEST_F(AnalogInEdges, BufferedClocksControlAndTheStatusOfAFiniteReader) {
  Board("0x16D");
  const std::vector<std::int32_t> none(4, 0);
  std::int32_t handle = 0, channels = 0;
  EXPECT_EQ(task_->Control(4, 0, 0), 0);  // idle: nothing to do
  ASSERT_EQ(task_->GroupConfig(none, &handle, &channels), 0);
  EXPECT_EQ(channels, 4);  // no flag: every channel of the board
  EXPECT_EQ(task_->Control(1, 0, 0), kErrNotArmed);  // a pause before any start
  EXPECT_EQ(task_->Control(4, 0, 0), kErrNotArmed);  // configured, never started
  EXPECT_EQ(task_->Control(5, 0, 0), kErrInvalidNumeric);

  CLvAnalogIn::ClockResult out;
  ASSERT_EQ(task_->ClockConfig(1, 0, 0.0f, out), 0);  // continuous list and conversion clocks
  // 0xD8 is 0xC0 | 0x18, the list and conversion bits that clock codes 4 and 4 give in the clock
  // test above.
  EXPECT_EQ(task_->ConfigWord() & 0xD8, 0xD8u);
  EXPECT_EQ(task_->ConversionDivisor(), 2u);
  const struct {
    float rate;
    std::int32_t divisor;
  } conversions[] = {{1e6f, 33}, {300000.0f, 110}, {5e6f, 15}};
  for (const auto& c : conversions) {
    ASSERT_EQ(task_->ClockConfig(2, 0, c.rate, out), 0);
    EXPECT_EQ(out.divisor, c.divisor) << c.rate;
    EXPECT_EQ(out.base_clock, 33e6f);
  }
  EXPECT_EQ(task_->ClockConfig(2, 2, 1000.0f, out), kErrInvalidNumeric);

  // Two reads of 16 scans, then the reader ends: status 2 while scans remain, 4 once read.
  cv::emu::use_manual_clock(true);
  ASSERT_EQ(task_->ClockConfig(2, 0, 40000.0f, out), 0);
  ASSERT_EQ(task_->BufferConfig(16, 0), 0);
  ASSERT_EQ(task_->Control(0, 16, 2), 0);
  cv::emu::advance_clock(std::chrono::microseconds(3200));  // 32 scans at 10,000 a second
  // The reader's state may change some time after the clock moves, so it's polled; the assertion
  // after it reports a state that never came.
  test_support::WaitUntil([&] { return task_->BufferedState() == 64; });
  ASSERT_EQ(task_->BufferedState(), 64u);
  std::vector<float> volts(16 * 4);
  CLvAnalogIn::BufferReadResult r;
  ASSERT_EQ(task_->BufferRead(16, 1.0f, 0, {volts.data(), nullptr}, r), 0);
  // 16 scans of 4 channels are 64 values; 32 scans were acquired, so 16 remain.
  EXPECT_EQ(r.values, 64);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.backlog, 16);
  ASSERT_EQ(task_->BufferRead(16, 1.0f, 0, {volts.data(), nullptr}, r), 0);
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.backlog, 0);
  EXPECT_EQ(task_->Control(1, 0, 0), 0);  // a finished reader pauses
  EXPECT_EQ(task_->BufferedState(), 14u);
}

TEST_F(AnalogInEdges, ABufferedReadOfNoScansWaitsForAHundred) {
  Board("0x16D");
  cv::emu::use_manual_clock(true);
  const std::vector<std::int32_t> one{1};
  std::int32_t handle = 0, channels = 0;
  ASSERT_EQ(task_->GroupConfig(one, &handle, &channels), 0);
  CLvAnalogIn::ClockResult out;
  ASSERT_EQ(task_->ClockConfig(2, 0, 10000.0f, out), 0);
  ASSERT_EQ(task_->ClockConfig(1, 0, 0.0f, out), 0);
  ASSERT_EQ(task_->BufferConfig(16, 0), 0);
  ASSERT_EQ(task_->Control(0, -1, 0), 0);
  // The request for 0 scans is met by 100; blocks of 16 make 7 x 16 = 112 the first whole number
  // of blocks that covers it, where 6 give 96.
  cv::emu::advance_clock(std::chrono::microseconds(11200));  // 112 scans
  std::vector<float> volts(100);
  CLvAnalogIn::BufferReadResult r;
  ASSERT_EQ(task_->BufferRead(0, 5.0f, 0, {volts.data(), nullptr}, r), 0);
  EXPECT_EQ(r.values, 100);
  EXPECT_EQ(r.status, 0);
}


// One software-started scan after an unbuffered start: each list position's value, by selector.
TEST_F(AnalogInEdges, ASingleScanConvertsEachListPositionOnce) {
  Board("0x111");
  ASSERT_EQ(Configure(2048, 4, 3), 0);
  float rate = 20000.0f;
  ASSERT_EQ(Start(rate, 1, 0), 0);  // scan clock 0: the board's registers, no transfer
  // Selectors 0 and 3 fill both arrays, 1 the volts, 2 the raw codes; 7 fills neither and still
  // returns 0.
  const struct {
    std::int16_t selector;
    bool volts, raw;
  } cases[] = {{0, true, true}, {1, true, false}, {2, false, true}, {3, true, true}, {7, false, false}};
  const std::uint64_t scan = 0;  // each software start counts the board's scans from 0
  for (const auto& c : cases) {
    // Two slots past the list and marker values tell a written element from an untouched one and
    // show a write beyond position 3.
    std::vector<float> volts(4 + 2, -99.0f);
    std::vector<std::uint16_t> raw(4 + 2, 0xBEEF);
    ASSERT_EQ(task_->SingleScan(c.selector, 0.0f, {volts.data(), raw.data()}), 0);
    for (std::size_t p = 0; p < 4; ++p) {
      EXPECT_EQ(volts[p] != -99.0f, c.volts) << c.selector << " " << p;
      EXPECT_EQ(raw[p] != 0xBEEF, c.raw) << c.selector << " " << p;
      if (c.volts) {
        // The position serves as the channel number, since channels 0 to 3 fill the list in order.
        EXPECT_NEAR(volts[p], cv::emu::analog_signal_volts(0, static_cast<int>(p), scan), 0.02) << c.selector;
      }
    }
    EXPECT_EQ(volts[4], -99.0f);  // nothing past the list
    EXPECT_EQ(raw[4], 0xBEEF);
  }
}

}  // namespace
}  // namespace cvlv
