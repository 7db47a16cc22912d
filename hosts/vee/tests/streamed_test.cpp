/*
 * Checks streaming to and from emulated boards: digital input, digital output and analog output. A
 * stream is configured first; input then needs StartMeas, while output gets going with the first
 * Put call. Emulator time stands still except in NextFrame, which moves it one frame and waits for
 * the worker, so each test knows which frame it is looking at. Input is checked against pins set
 * before each frame, output against the words the emulated board was sent. The set-up errors are
 * checked with one faulty value at a time.
 */
#include <gtest/gtest.h>

#include "driver_fixture.h"
#include "output_boards.h"
#include "wait_until.h"

namespace {

using ConfigFn = void (*)(std::int32_t, std::int32_t, const VeeContainer*, std::int32_t, std::int32_t, std::int32_t,
                          std::int32_t);
using GetStreamedFn = VeeContainer* (*)(std::int32_t, std::int32_t, double*);
using PutDigitalFn = void (*)(std::int32_t, const VeeContainer*);
using AoConfigFn = void (*)(std::int32_t, std::int32_t, std::int32_t);
using PutAnalogFn = void (*)(std::int32_t, const VeeContainer*, const VeeContainer*);

// Loopback on the digital board is emulator state that outlasts a test. It is off here so that the
// inputs show what the test sets, and TearDown turns it on again even after a failed assertion.
class StreamedTest : public ManualClockTest {
 protected:
  void SetUp() override {
    ManualClockTest::SetUp();
    cv::emu::set_digital_loopback(kDigital, false);
  }
  void TearDown() override {
    ManualClockTest::TearDown();
    cv::emu::set_digital_loopback(kDigital, true);
  }
  // Emulator time one frame on, then until the worker has taken the board's report of it.
  void NextFrame(std::chrono::nanoseconds frame, std::int32_t h) {
    // Counted before the clock moves: a report arriving right after the advance would otherwise
    // pass for an old one, and the wait would run to its limit.
    const std::size_t reports = Logged(553).size();
    cv::emu::advance_clock(frame);
    (void)test_support::WaitUntil([&] {
      if (Logged(553).size() != reports) return true;
      Get<FnV>("Idle")(h);
      return false;
    });
  }
};

// Two lines with a buffer of 16 words: 2 scans a frame, 4 frames. Each frame shows the pins as
// they were set before it; three passes through the ring read every frame once, in order.
TEST_F(StreamedTest, DigitalInputReadsConsecutiveScansLineByLine) {
  const std::int32_t h = Open(kDigital);
  const HostArray lines({1, 0});
  // Leaves only the requests of the configuration below in the log, so the checks of request 523
  // cannot match an earlier one.
  cv::emu::clear_request_log();
  Get<ConfigFn>("CVDIOConfig")(1000, 16, &lines.c, 0, h, 0, 0);
  ASSERT_TRUE(Errors().empty());
  ASSERT_FALSE(Logged(523).empty());
  EXPECT_EQ(Logged(523).back().words[1], 2u) << "scans per frame";
  EXPECT_EQ(Logged(523).back().words[2], 4u) << "frames";
  Get<FnV>("StartMeas")(h);
  double span = 0;
  // Twelve frames are three passes through a ring of four.
  for (std::uint32_t k = 0; k < 12; ++k) {
    // Values change with every frame, so one skipped, repeated or out of order shows: frame 3 must
    // read 103, 103, 203, 203.
    cv::emu::set_digital_input(kDigital, 0, 100 + k);
    cv::emu::set_digital_input(kDigital, 1, 200 + k);
    NextFrame(std::chrono::milliseconds(2), h);
    VeeContainer* c = nullptr;
    // Null without an error means the scans are not there yet, so the call is repeated; an error
    // ends the loop at once.
    for (int tries = 0; tries < 30000 && !c && Errors().empty(); ++tries)
      c = Get<GetStreamedFn>("GetStreamingDigitalData")(h, 2, &span);
    ASSERT_NE(c, nullptr) << "frame " << k << (Errors().empty() ? "" : " error");
    ASSERT_EQ(c->sizes[0], 2);
    const auto* v = static_cast<const double*>(c->data);
    // Lines from the first (0): line 0 then line 1, each scan by scan.
    EXPECT_EQ(std::vector<double>(v, v + 4), (std::vector<double>{100.0 + k, 100.0 + k, 200.0 + k, 200.0 + k}))
        << "frame " << k;
    // Two scans at 1000 Hz, which is also the 2 ms by which each frame moves the clock.
    EXPECT_DOUBLE_EQ(span, 0.002);
    vee::FreeContainer(c);
    // Even a single scan is refused, so the read before it used up the whole frame.
    EXPECT_EQ(Get<GetStreamedFn>("GetStreamingDigitalData")(h, 1, &span), nullptr) << "nothing read twice";
  }
  EXPECT_TRUE(Errors().empty());
}

TEST_F(StreamedTest, SetUpChecks) {
  const std::int32_t h = Open(kDigital);
  const HostArray lines({0}), empty({}), far({96});
  Get<ConfigFn>("CVDIOConfig")(1000, 16, &lines.c, 2, h, 0, 0);
  Get<ConfigFn>("CVDIOConfig")(1000, 16, &empty.c, 0, h, 0, 0);
  EXPECT_TRUE(Errors().empty()) << "direction 2 and no lines do nothing";
  struct Case {
    std::int32_t rate, words, direction;
    const HostArray* lines;
    std::int32_t error;
  };
  const HostArray wide({31, 32});
  for (const Case& c : {Case{1000, 7, 0, &lines, 2036}, Case{1000, 16, 0, &far, 2020}, Case{0, 16, 0, &lines, 2010},
                        Case{1000, 5, 1, &lines, 2036}, Case{1000, 600, 1, &wide, 2020}}) {
    // Starts each case with an empty record, so the comparison proves that exactly one error was
    // raised.
    vee::ClearRecord();
    Get<ConfigFn>("CVDIOConfig")(c.rate, c.words, &c.lines->c, c.direction, h, 0, 0);
    EXPECT_EQ(Errors(), std::vector<std::int32_t>{c.error}) << c.rate << " " << c.words << " " << c.direction;
  }
  vee::ClearRecord();
  const HostReals reals({0.0});
  // No AOConfig was made on this handle, so the data has no stream to go to.
  Get<PutAnalogFn>("PutStreamingAnalogdata")(h, &reals.c, &reals.c);
  EXPECT_EQ(Errors(), std::vector<std::int32_t>{2028}) << "no set-up";
}

// Lines 3 to 5 with a buffer of 36 words: 2 scans a frame, 6 frames (12 scans). The array holds
// 24 scans: the first call fills the buffer, each later one refills the frames the board sent.
class StreamedOutputTest : public StreamedTest, public ::testing::WithParamInterface<bool> {};

// 72 values are 24 scans of three lines, twice what the buffer holds, so the order is also checked
// across the refills. Both parameter values run the same steps and differ in the number of frames
// and in the ending.
TEST_P(StreamedOutputTest, DigitalOutputSendsTheArrayInOrderThenRepeatsOrEnds) {
  const bool repeat = GetParam();
  const std::int32_t h = Open(kDigital);
  const HostArray lines({4, 3, 5});
  std::vector<std::int32_t> values(72);
  // Every word is distinct, so a gap, a swap or a word sent twice changes the comparison.
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = std::int32_t(0x1000 + i);
  const HostArray data(values);
  Get<ConfigFn>("CVDIOConfig")(1000, 36, &lines.c, 1, h, repeat, 0);
  ASSERT_TRUE(Errors().empty());
  // Bits 3, 4 and 5 for the three lines: 8 + 16 + 32 = 0x38.
  EXPECT_EQ(cv::emu::digital_state(kDigital)->output_banks, 0x38);
  // Must come before the first Put call, so that the record begins with word 0x1000.
  cv::emu::clear_transfer_output(kDigital, 4);
  Get<PutDigitalFn>("PutStreamingDigitaldata")(h, &data.c);
  // 12 frames of 2 scans send the array exactly once; 20 frames send 120 words and so run 48 words
  // into a second pass.
  const int frames = repeat ? 20 : 12;
  for (int f = 0; f < frames; ++f) {
    NextFrame(std::chrono::milliseconds(2), h);
    Get<PutDigitalFn>("PutStreamingDigitaldata")(h, &data.c);
  }
  std::vector<std::uint32_t> expected;
  // The modulo matters only with repeat, where word 72 is 0x1000 again.
  for (int i = 0; i < frames * 2 * 3; ++i) expected.push_back(std::uint32_t(0x1000 + i % 72));
  EXPECT_EQ(cv::emu::transfer_output(kDigital, 4), expected);
  if (repeat) {
    EXPECT_TRUE(Errors().empty());
  } else {
    // The worker ended once the last scan was sent: the next call finds it gone.
    for (int tries = 0; tries < 30000 && Errors().empty(); ++tries)
      Get<PutDigitalFn>("PutStreamingDigitaldata")(h, &data.c);
    EXPECT_EQ(Errors(), std::vector<std::int32_t>{2013});
  }
}

INSTANTIATE_TEST_SUITE_P(Repeat, StreamedOutputTest, ::testing::Bool());

TEST_F(StreamedTest, AnalogOutputPacksBothChannels) {
  const std::int32_t h = Open(kMultifunction);
  Get<AoConfigFn>("AOConfig")(10000, 0, h);
  ASSERT_TRUE(Errors().empty());
  cv::emu::clear_transfer_output(kMultifunction, 2);
  // More scans than the 2048 of the first frame, so that frame is filled from the data alone.
  const HostReals one(std::vector<double>(9000, 1.0)), minusOne(std::vector<double>(9000, -1.0));
  Get<PutAnalogFn>("PutStreamingAnalogdata")(h, &one.c, &minusOne.c);
  ASSERT_TRUE(Errors().empty());
  NextFrame(std::chrono::microseconds(204'800), h);  // 2048 scans at 10 kHz
  const auto sent = cv::emu::transfer_output(kMultifunction, 2);
  ASSERT_GE(sent.size(), 2048u);
  // Channel 1 sits above the low 12 bits. The codes fit (volts + 10) * 4095 / 20 cut to whole
  // numbers: 2252.25 gives 2252 and 1842.75 gives 1842.
  EXPECT_EQ(sent[0], (1842u << 12) | 2252u);  // channel 1 at -1 V, channel 0 at 1 V
  EXPECT_EQ(sent[2047], (1842u << 12) | 2252u);

  // Only the first array has the wrong element type; the second is valid, so the error comes from
  // the integers.
  const HostArray integers({1});
  vee::ClearRecord();
  Get<AoConfigFn>("AOConfig")(10000, 0, h);
  Get<PutAnalogFn>("PutStreamingAnalogdata")(h, &integers.c, &one.c);
  EXPECT_EQ(Errors(), std::vector<std::int32_t>{2031});
}

}  // namespace
