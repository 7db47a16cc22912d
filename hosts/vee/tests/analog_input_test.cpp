#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "corvane/emulator_control.h"
#include "driver_fixture.h"
#include "wait_until.h"

namespace {

using AInInitFn = void (*)(std::int32_t, const VeeContainer*, const VeeContainer*, std::int32_t, std::int32_t,
                           std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                           std::int32_t, std::int32_t, std::int32_t);
using GetDataFn = VeeContainer* (*)(std::int32_t, std::int32_t, double*);
using GetWaveFn = VeeContainer* (*)(std::int32_t, std::int32_t, std::int32_t);

class AnalogInputTest : public ManualClockTest {
 protected:
  void SetUp() override {
    ManualClockTest::SetUp();
    handle_ = Open(0);
  }
  void Init(const HostArray& ch, const HostArray& gn, std::int32_t scanRate, std::int32_t convRate,
            std::int32_t overflowTolerant = 0, std::int32_t autoRestart = 0) {
    Get<AInInitFn>("AInInit")(handle_, &ch.c, &gn.c, scanRate, convRate, 0, 1, 1, 0, 0, 0, 0, overflowTolerant,
                              autoRestart);
  }
  // Polls the buffer usage (each call pauses a millisecond) until the worker has taken the
  // frames that give `percent`.
  bool UsageReaches(std::int32_t percent) {
    for (int tries = 0; tries < 30000; ++tries)
      if (Get<FnI>("GetInputBufferUsage")(handle_) == percent) return true;
    return false;
  }
  static int Count(int code) {
    int n = 0;
    for (const auto& entry : cv::emu::request_log()) n += entry.code == code;
    return n;
  }
  // Whether a worker took board 0's analog input since the last look (the log cleared): seen
  // whenever the watchdog ends that worker after it started, which its current holder is not.
  static bool BoardTaken() {
    bool taken = false;
    for (const auto& entry : cv::emu::request_log())
      taken |= entry.code == static_cast<int>(cv::Request::AcquireSubsystem) && entry.board == 0 && entry.result == 0;
    cv::emu::clear_request_log();
    return taken;
  }
  // Advances the board by `step` until the reader returns a block (the worker runs on its own):
  // a step every 50 tries (each read that finds too little pauses a millisecond), 40 steps at
  // most, then the tries go on for the worker, which a busy machine may hold up for seconds.
  template <typename Read>
  VeeContainer* ReadWhenReady(Read read, std::chrono::milliseconds step) {
    for (int tries = 0; tries < 30000; ++tries) {
      if (VeeContainer* c = read()) return c;
      if (!vee::RaisedErrors().empty()) return nullptr;
      if (tries % 50 == 0 && tries < 2000) cv::emu::advance_clock(step);
    }
    return nullptr;
  }
  std::int32_t handle_ = -1;
};

TEST_F(AnalogInputTest, SlowRateRunsAtTheMinimumAndDecimates) {
  // One channel at 100 Hz: the board runs 5000 scans/s and every 50th scan is returned.
  Init(HostArray({1}), HostArray({0}), 100, 100);
  ASSERT_TRUE(Errors().empty());
  double span = 0;
  VeeContainer* c = ReadWhenReady([&] { return Get<GetDataFn>("GetAnalogData")(handle_, 10, &span); },
                                  std::chrono::milliseconds(100));
  ASSERT_NE(c, nullptr) << (Errors().empty() ? 0 : Errors()[0]);
  EXPECT_EQ(c->type, kVeeReal);
  EXPECT_EQ(c->dimensions, 2);
  EXPECT_EQ(c->sizes[0], 1);
  EXPECT_EQ(c->sizes[1], 10);
  EXPECT_DOUBLE_EQ(span, 0.1);
  const auto* v = static_cast<const double*>(c->data);
  for (int i = 0; i < 10; ++i)
    EXPECT_NEAR(v[i], cv::emu::analog_signal_volts(0, 1, std::uint64_t(50 * i)), 0.01) << "scan " << i;
  vee::FreeContainer(c);

  // The waveform of the next scans joins on in time.
  VeeContainer* w = ReadWhenReady([&] { return Get<GetWaveFn>("GetAnalogWave")(handle_, 0, 4); },
                                  std::chrono::milliseconds(100));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->type, kVeeWaveform);
  ASSERT_NE(w->mapping, nullptr);
  EXPECT_DOUBLE_EQ(w->mapping->start, 0.0);
  EXPECT_DOUBLE_EQ(w->mapping->end, 0.04);
  EXPECT_NEAR(static_cast<const double*>(w->data)[0], cv::emu::analog_signal_volts(0, 1, 500), 0.01);
  vee::FreeContainer(w);
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(vee::Counts().live, 0u) << "the arrays made ahead for the reads that found too little go back";
  Get<FnV>("StopMeas")(handle_);
}

// Two channels decimated by 25 in a ring of 1071 scans (3 frames of 357): the step that passes
// the ring's end goes on at scan 0, which the board has meanwhile filled with scan 1071 on.
TEST_F(AnalogInputTest, DecimatedReadAcrossTheRingsEndStartsAgainAtScanZero) {
  Get<FnII>("SetInputBufferParams")(3, 7);
  Init(HostArray({1, 2}), HostArray({0, 0}), 100, 100);
  ASSERT_TRUE(Errors().empty());
  Get<FnV>("StartMeas")(handle_);
  // Three frames of 142.8 ms, and not yet the first scan of the next lap.
  cv::emu::advance_clock(std::chrono::microseconds(428'500));
  ASSERT_TRUE(UsageReaches(100));
  double span = 0;
  auto expect = [&](VeeContainer* c, const std::vector<std::uint64_t>& scans) {
    ASSERT_NE(c, nullptr) << (Errors().empty() ? 0 : Errors()[0]);
    const auto* v = static_cast<const double*>(c->data);
    const std::size_t n = scans.size();
    for (std::size_t ch = 0; ch < 2; ++ch)
      for (std::size_t i = 0; i < n; ++i)
        EXPECT_NEAR(v[ch * n + i], cv::emu::analog_signal_volts(0, int(ch) + 1, scans[i]), 0.01) << ch << " " << i;
    vee::FreeContainer(c);
  };
  std::vector<std::uint64_t> first;
  for (std::uint64_t i = 0; i < 40; ++i) first.push_back(25 * i);
  expect(Get<GetDataFn>("GetAnalogData")(handle_, 40, &span), first);
  cv::emu::advance_clock(std::chrono::milliseconds(150));
  ASSERT_TRUE(UsageReaches(39)) << "71 scans before the end and the 357 of the fourth frame";
  expect(Get<GetDataFn>("GetAnalogData")(handle_, 8, &span), {1000, 1025, 1050, 1071, 1096, 1121, 1146, 1171});
  // The reader stands at ring scan 125, the writer at 357.
  EXPECT_EQ(Get<FnI>("GetInputBufferUsage")(handle_), 21);
  EXPECT_TRUE(Errors().empty());
  Get<FnV>("StopMeas")(handle_);
}

TEST_F(AnalogInputTest, SetUpErrors) {
  struct Case {
    const char* what;
    std::vector<std::int32_t> channels, gains;
    std::int32_t scanRate, convRate;
    std::int32_t error;
  };
  const Case cases[] = {
      {"4 channels, 3 gains", {0, 1, 2, 3}, {0, 0, 0}, 1000, 100000, 2011},
      {"no channels", {}, {}, 1000, 100000, 2011},
      {"scan rate 0", {0}, {0}, 0, 100000, 2010},
      {"conversion rate 0", {0}, {0}, 1000, 0, 2010},
      {"above the board's maximum", {0, 1}, {0, 0}, 100'000'000, 100000, 2010},
  };
  for (const auto& c : cases) {
    vee::ClearRecord();
    Init(HostArray(c.channels), HostArray(c.gains), c.scanRate, c.convRate);
    EXPECT_EQ(Errors(), std::vector<std::int32_t>{c.error}) << c.what;
  }
  // A real array where integers belong.
  vee::ClearRecord();
  HostArray ints({0});
  VeeContainer real = ints.c;
  real.type = kVeeReal;
  Get<AInInitFn>("AInInit")(handle_, &real, &ints.c, 1000, 100000, 0, 1, 1, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(Errors(), std::vector<std::int32_t>{2020});
}

// 300 pairs load a list of 256 entries, more than the board holds (64): the set-up is
// accepted, the worker's board call fails, and the failure shows at the next read, every time.
TEST_F(AnalogInputTest, WorkerFailureShowsAtTheNextRead) {
  std::vector<std::int32_t> channels(300), gains(300, 0);
  for (int i = 0; i < 300; ++i) channels[std::size_t(i)] = i % 16;
  Init(HostArray(channels), HostArray(gains), 100, 100000);
  EXPECT_TRUE(Errors().empty());
  Get<FnV>("StartMeas")(handle_);
  EXPECT_TRUE(Errors().empty()) << "not at once";
  double span = 0;
  for (int i = 0; i < 2; ++i) {
    vee::ClearRecord();
    EXPECT_EQ(Get<GetDataFn>("GetAnalogData")(handle_, 1, &span), nullptr);
    EXPECT_EQ(Errors(), std::vector<std::int32_t>{2019});
  }
}

using TriggerFn = VeeContainer* (*)(std::int32_t, double, double, std::int32_t, std::int32_t, std::int32_t,
                                    std::int32_t, std::int32_t, std::int32_t, std::int32_t*);

TEST_F(AnalogInputTest, SoftwareTriggerWindowAndTimeOutFlag) {
  // Channel 1: a sine of 1.5 V peak, 200 samples a cycle; rising through 0.5 V.
  Init(HostArray({0, 1}), HostArray({0, 0}), 5000, 100000);
  ASSERT_TRUE(Errors().empty());
  std::int32_t timedOut = -7;
  VeeContainer* w = ReadWhenReady(
      [&] { return Get<TriggerFn>("AnalogTrigger")(1, 0.5, 0.0, 1, 10, 5, handle_, 1, 1000, &timedOut); },
      std::chrono::milliseconds(100));
  ASSERT_NE(w, nullptr) << (Errors().empty() ? 0 : Errors()[0]);
  EXPECT_EQ(w->sizes[0], 15);
  const auto* v = static_cast<const double*>(w->data);
  EXPECT_LT(v[4], 0.5);
  EXPECT_GE(v[5], 0.5 - 0.01);
  EXPECT_EQ(timedOut, 0);
  vee::FreeContainer(w);

  // A level never reached: no window; the flag by the time-out's sign.
  for (const auto& [timeOut, flag] : {std::pair{-1, 0}, std::pair{0, 1}}) {
    timedOut = -7;
    EXPECT_EQ(Get<TriggerFn>("AnalogTrigger")(1, 9.0, 0.0, 1, 10, 5, handle_, 1, timeOut, &timedOut), nullptr);
    EXPECT_EQ(timedOut, flag) << timeOut;
  }
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(vee::Counts().live, 0u) << "dropped windows go back to the host's memory";
  Get<FnV>("StopMeas")(handle_);
}

// A host whose memory service calls the driver again (here GetNumAdapters) gets every reader's
// block and the trigger's window whole: the containers are made once the driver's lock is let
// go, where the first such call hung on it.
// The host in a process of its own opens the board, which this one therefore leaves closed.
class HostOfItsOwnTest : public AnalogInputTest {
 protected:
  void SetUp() override { ManualClockTest::SetUp(); }
};

TEST_F(HostOfItsOwnTest, AHostMemoryServiceMayCallTheDriverFromEveryReader) {
  const auto count = Get<Fn0>("GetNumAdapters");
  const int code = AsHostInOwnProcess([&] {
    int adapters = 0;
    vee::OnAllocate([&] { adapters = count(); });
    handle_ = Open(0);
    Init(HostArray({0, 1}), HostArray({0, 0}), 5000, 100000);
    double span = 0;
    std::int32_t timedOut = -7;
    const auto step = std::chrono::milliseconds(100);
    VeeContainer* const data = ReadWhenReady([&] { return Get<GetDataFn>("GetAnalogData")(handle_, 10, &span); }, step);
    VeeContainer* const wave = ReadWhenReady([&] { return Get<GetWaveFn>("GetAnalogWave")(handle_, 1, 10); }, step);
    VeeContainer* const window = ReadWhenReady(
        [&] { return Get<TriggerFn>("AnalogTrigger")(1, 0.5, 0.0, 1, 10, 5, handle_, 1, 1000, &timedOut); }, step);
    vee::OnAllocate(nullptr);
    Get<FnV>("StopMeas")(handle_);
    if (!data || !wave || !window) return 1;
    bool right = data->sizes[0] == 2 && data->sizes[1] == 10 && wave->sizes[0] == 10 && window->sizes[0] == 15 &&
                 timedOut == 0 && std::abs(span - 0.001) < 1e-12;
    const auto* v = static_cast<const double*>(data->data);
    for (int ch = 0; ch < 2; ++ch)
      for (int i = 0; i < 10; ++i)
        right = right && std::abs(v[ch * 10 + i] - cv::emu::analog_signal_volts(0, ch, std::uint64_t(i))) < 0.01;
    for (VeeContainer* c : {data, wave, window}) vee::FreeContainer(c);
    if (!right) return 2;
    return adapters == 3 && Errors().empty() ? 0 : 3;
  });
  EXPECT_EQ(code, 0) << "1: no result; 2: wrong results; 3: not called or errors; -1: hung";
}

// A ring of 5 frames of 500 scans. A window of more scans than that can never be complete: it
// is answered as a window not found (the scans passed over, the time-out flag by its rule),
// with nothing allocated for it, also where pre + post passes 32 bits. A search that passes
// over the last frame before the ring's end leaves nothing unread.
TEST_F(AnalogInputTest, AWindowTheRingCannotHoldIsNeverFoundAndNothingIsAllocatedForIt) {
  Get<FnII>("SetInputBufferParams")(5, 10);
  Init(HostArray({0, 1}), HostArray({0, 0}), 5000, 100000);
  ASSERT_TRUE(Errors().empty());
  Get<FnV>("StartMeas")(handle_);
  struct Case {
    std::int32_t pre, post, timeOut, flag;
    double level;
  };
  for (const Case c : {Case{1'500'000'000, 1'500'000'000, 0, 1, 0.5}, Case{1'000'000'000, 1'000'000'000, -1, 0, 0.5},
                       Case{1250, 1251, 0, 1, 0.5}, Case{2'147'483'647, 1, 0, 1, 0.5}, Case{5, 10, 0, 1, 9.0}}) {
    SCOPED_TRACE(testing::Message() << c.pre << " + " << c.post);
    cv::emu::advance_clock(std::chrono::milliseconds(100));
    ASSERT_TRUE(UsageReaches(20));
    const std::size_t allocations = vee::Counts().allocations;
    std::int32_t timedOut = -7;
    EXPECT_EQ(Get<TriggerFn>("AnalogTrigger")(1, c.level, 0.0, 1, c.post, c.pre, handle_, 1, c.timeOut, &timedOut), nullptr);
    if (c.pre > 5) {
      EXPECT_EQ(vee::Counts().allocations, allocations);
    }
    EXPECT_EQ(timedOut, c.flag);
    EXPECT_EQ(Get<FnI>("GetInputBufferUsage")(handle_), 0) << "the frame is passed over";
    EXPECT_TRUE(Errors().empty());
  }
  EXPECT_EQ(vee::Counts().live, 0u);
  Get<FnV>("StopMeas")(handle_);
}

// A read of more scans than are unread gets no block and asks the host for no memory, however
// large the count (2 channels x 2^31 - 1 scans asked it for 34 GB on every poll); a count they
// cover is built in the container made ahead.
TEST_F(AnalogInputTest, AReadTheRingCannotServeAsksTheHostForNoMemory) {
  Get<FnII>("SetInputBufferParams")(5, 10);
  Init(HostArray({0, 1}), HostArray({0, 0}), 5000, 100000);
  ASSERT_TRUE(Errors().empty());
  Get<FnV>("StartMeas")(handle_);
  cv::emu::advance_clock(std::chrono::milliseconds(100));
  ASSERT_TRUE(UsageReaches(20)) << "one frame of 500 scans in a ring of 2500";
  const std::size_t allocations = vee::Counts().allocations;
  double span = -1;
  for (const std::int32_t count : {std::numeric_limits<std::int32_t>::max(), 2501, 501}) {
    EXPECT_EQ(Get<GetDataFn>("GetAnalogData")(handle_, count, &span), nullptr) << count;
  }
  EXPECT_EQ(vee::Counts().allocations, allocations);
  EXPECT_LE(vee::Counts().largest, sizeof(double) * 2 * 500);
  EXPECT_EQ(span, -1) << "no block, no span";
  VeeContainer* c = Get<GetDataFn>("GetAnalogData")(handle_, 500, &span);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->sizes[1], 500);
  EXPECT_NEAR(static_cast<const double*>(c->data)[500 + 499], cv::emu::analog_signal_volts(0, 1, 499), 0.01);
  vee::FreeContainer(c);
  EXPECT_EQ(Get<FnI>("GetInputBufferUsage")(handle_), 0);
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(vee::Counts().live, 0u);
  Get<FnV>("StopMeas")(handle_);
}

// A level or hysteresis that is not a number is a bad argument; finite ones beyond full scale
// act as full scale, so no threshold passes 32 bits.
TEST_F(AnalogInputTest, TriggerLevelsAreNumbersAndBeyondFullScaleActAsFullScale) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  struct Case {
    double level, hysteresis;
    std::int32_t slope;
    std::vector<std::int32_t> errors;
  };
  const Case cases[] = {
      {nan, nan, 1, {2020}},      {0.5, nan, 1, {2020}},    {inf, 0.0, 1, {2020}},     {0.5, -inf, 0, {2020}},
      {1e308, 0.0, 0, {}},        {-1e308, 0.0, 1, {}},     {0.5, 1e308, 1, {}},       {0.5, -1e308, 0, {}},
      {-1e308, 1e308, 1, {}},     {1e308, -1e308, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.level << " " << c.hysteresis << " slope " << c.slope);
    vee::ClearRecord();
    Init(HostArray({0, 1}), HostArray({0, 0}), 5000, 100000);
    ASSERT_TRUE(Errors().empty());
    cv::emu::advance_clock(std::chrono::milliseconds(100));
    std::int32_t timedOut = -7;
    EXPECT_EQ(Get<TriggerFn>("AnalogTrigger")(c.slope, c.level, c.hysteresis, 1, 10, 5, handle_, 1, -1, &timedOut), nullptr);
    EXPECT_EQ(Errors(), c.errors);
    Get<FnV>("StopMeas")(handle_);
  }
  EXPECT_EQ(vee::Counts().live, 0u);
}

// Channel 70 with gain 5 is list entry (1 << 6) | 6: channel 6 at the second gain. A DC level
// on channel 6 reads back as itself only when both the channel and the gain reached the board.
TEST_F(AnalogInputTest, ListEntriesKeepTheChannelAndGainBitsTheBoardTakes) {
  ASSERT_TRUE(cv::emu::set_analog_signal(0, 6, {cv::emu::Waveform::Dc, 0, 0.5}));
  Init(HostArray({70, 1}), HostArray({5, 0}), 5000, 100000);
  ASSERT_TRUE(Errors().empty());
  double span = 0;
  VeeContainer* c = ReadWhenReady([&] { return Get<GetDataFn>("GetAnalogData")(handle_, 20, &span); },
                                  std::chrono::milliseconds(100));
  ASSERT_NE(c, nullptr) << (Errors().empty() ? 0 : Errors()[0]);
  const auto* v = static_cast<const double*>(c->data);
  for (int i = 0; i < 20; ++i) {
    EXPECT_NEAR(v[i], 0.5, 0.001) << "scan " << i;  // gain 10: a tenth of the code step
    EXPECT_NEAR(v[20 + i], cv::emu::analog_signal_volts(0, 1, std::uint64_t(i)), 0.01) << "scan " << i;
  }
  vee::FreeContainer(c);
  Get<FnV>("StopMeas")(handle_);
  cv::emu::set_analog_signal(0, 6, cv::emu::default_signal(6));
}

// A driver buffer error stops the board's transfer: with auto-restart the worker starts it
// again and the readers go on; without, the next read reports it.
TEST_F(AnalogInputTest, DriverBufferErrorRestartsOrReports) {
  constexpr std::uint32_t kStoppedWithBufferError = 0x10000 | 0x4000;
  for (const std::int32_t autoRestart : {1, 0}) {
    vee::ClearRecord();
    Init(HostArray({1}), HostArray({0}), 5000, 100000, 0, autoRestart);
    ASSERT_TRUE(Errors().empty());
    double span = 0;
    VeeContainer* c = ReadWhenReady([&] { return Get<GetDataFn>("GetAnalogData")(handle_, 10, &span); },
                                    std::chrono::milliseconds(100));
    ASSERT_NE(c, nullptr);
    vee::FreeContainer(c);
    cv::emu::clear_request_log();
    ASSERT_TRUE(cv::emu::raise_user_events(0, 1, kStoppedWithBufferError));
    if (autoRestart) {
      for (int tries = 0; tries < 30000 && Count(544) == 0; ++tries) Get<FnI>("GetInputBufferUsage")(handle_);
      EXPECT_EQ(Count(542), 1) << "initialised again";
      EXPECT_EQ(Count(544), 1) << "started again";
      c = ReadWhenReady([&] { return Get<GetDataFn>("GetAnalogData")(handle_, 10, &span); },
                        std::chrono::milliseconds(100));
      EXPECT_NE(c, nullptr);
      vee::FreeContainer(c);
      EXPECT_TRUE(Errors().empty());
    } else {
      c = ReadWhenReady([&] { return Get<GetDataFn>("GetAnalogData")(handle_, 1'000'000, &span); },
                        std::chrono::milliseconds(100));
      EXPECT_EQ(c, nullptr);
      EXPECT_EQ(Errors(), std::vector<std::int32_t>{2014});
      EXPECT_EQ(Count(542), 0);
    }
    Get<FnV>("StopMeas")(handle_);
  }
}

// A ring of 4 frames of 500 scans (1 channel at 5000 scans/s, 10 blocks a second). The reader
// takes 600 scans, then lets the board run a whole ring on: the block that passes the reader
// is an overflow, reported at the next read, or with overflow tolerated the reader moves to
// the start of that block and reads on from there.
TEST_F(AnalogInputTest, WriterPassingTheReaderIsAnOverflowUnlessTolerated) {
  for (const std::int32_t tolerant : {0, 1}) {
    vee::ClearRecord();
    Get<FnII>("SetInputBufferParams")(4, 10);
    Init(HostArray({1}), HostArray({0}), 5000, 100000, tolerant, 0);
    ASSERT_TRUE(Errors().empty());
    Get<FnV>("StartMeas")(handle_);
    cv::emu::advance_clock(std::chrono::milliseconds(200));
    ASSERT_TRUE(UsageReaches(50)) << "two frames of a ring of 2000 scans";
    double span = 0;
    VeeContainer* c = Get<GetDataFn>("GetAnalogData")(handle_, 600, &span);
    ASSERT_NE(c, nullptr);
    vee::FreeContainer(c);
    // The writer goes on to 1500, 2000, then past the ring's end to 500 and 1000.
    for (const std::int32_t usage : {45, 70, 95, 20}) {
      cv::emu::advance_clock(std::chrono::milliseconds(100));
      ASSERT_TRUE(UsageReaches(usage)) << usage;
    }
    c = Get<GetDataFn>("GetAnalogData")(handle_, 100, &span);
    if (!tolerant) {
      EXPECT_EQ(c, nullptr);
      EXPECT_EQ(Errors(), std::vector<std::int32_t>{2017});
    } else {
      ASSERT_NE(c, nullptr) << (Errors().empty() ? 0 : Errors()[0]);
      // Ring slot 0 now holds scan 2000 of the acquisition.
      const auto* v = static_cast<const double*>(c->data);
      for (int i = 0; i < 100; ++i)
        EXPECT_NEAR(v[i], cv::emu::analog_signal_volts(0, 1, std::uint64_t(2000 + i)), 0.01) << i;
      vee::FreeContainer(c);
      EXPECT_TRUE(Errors().empty());
    }
    Get<FnV>("StopMeas")(handle_);
  }
}

// The watchdog on its own timer: a host that stops calling has its measurement stopped and
// the board released, while another adapter whose program calls Idle goes on; the next read
// of the first reports the stopped measurement. The watchdogs start switched off, so the
// limit set while they run must reach them.
TEST_F(AnalogInputTest, WatchdogStopsOnlyTheAdapterTheHostNoLongerCalls) {
  const std::int32_t other = Open(1);
  Get<FnI>("SetTimeOut")(0);
  const HostArray ch({1}), gn({0});
  // The adapter kept alive counts from its start (its watchdog's first reading) and from each
  // call after it. A call holds the host's calls' lock, which an expiry waits for; what may let
  // it run out is the span from one call's start to the end of the next, which a loaded machine
  // may stretch past the limit: then it may stop, as it should.
  using Clock = std::chrono::steady_clock;
  Clock::time_point called{};
  Clock::duration longest{0};
  const auto call = [&](const char* name) {
    const Clock::time_point start = Clock::now();
    Get<FnV>(name)(other);
    if (called != Clock::time_point{}) longest = std::max(longest, Clock::now() - called);
    called = start;
  };
  Get<AInInitFn>("AInInit")(handle_, &ch.c, &gn.c, 5000, 100000, 0, 1, 1, 0, 0, 0, 0, 0, 0);
  Get<FnV>("StartMeas")(handle_);
  Get<AInInitFn>("AInInit")(other, &ch.c, &gn.c, 5000, 100000, 0, 1, 1, 0, 0, 0, 0, 0, 0);
  call("StartMeas");
  ASSERT_TRUE(Errors().empty());
  ASSERT_EQ(cv::emu::reservation(0, 1).holder, cv::emu::Holder::ThisProcess) << "no limit yet";
  // A limit well above a loaded machine's usual scheduling delays. The watchdog runs on real
  // time, which no manual clock advances: a bounded wait.
  Get<FnI>("SetTimeOut")(250);
  EXPECT_TRUE(test_support::WaitUntil([&] {
    if (cv::emu::reservation(0, 1).holder == cv::emu::Holder::None) return true;
    call("Idle");
    return false;
  }));
  EXPECT_TRUE(cv::emu::reservation(1, 1).holder == cv::emu::Holder::ThisProcess ||
              longest >= std::chrono::milliseconds(250))
      << "the adapter kept alive runs on";
  // The worker gives the board back as the last step before it ends.
  double span = 0;
  (void)test_support::WaitUntil([&] {
    if (!Errors().empty()) return true;
    EXPECT_EQ(Get<GetDataFn>("GetAnalogData")(handle_, 100'000, &span), nullptr);
    return false;
  });
  EXPECT_EQ(Errors(), std::vector<std::int32_t>{2013});
  Get<FnI>("SetTimeOut")(500);
}

// The watchdog goes on after its first expiry: a worker set up and read once after it is
// stopped too once the host falls silent again.
TEST_F(AnalogInputTest, WatchdogStopsAgainAfterItsFirstExpiry) {
  const HostArray ch({1}), gn({0});
  Get<FnI>("SetTimeOut")(50);
  const auto boardReleased = [] {
    return test_support::WaitUntil([] { return cv::emu::reservation(0, 1).holder == cv::emu::Holder::None; });
  };
  // The worker is seen to have taken the board, not to hold it: a thread held up for the limit
  // after the start finds it ended already.
  Init(ch, gn, 5000, 100000);
  cv::emu::clear_request_log();
  Get<FnV>("StartMeas")(handle_);
  ASSERT_TRUE(BoardTaken());
  ASSERT_TRUE(boardReleased()) << "first expiry";
  Init(ch, gn, 5000, 100000);
  Get<FnV>("StartMeas")(handle_);
  double span = 0;
  EXPECT_EQ(Get<GetDataFn>("GetAnalogData")(handle_, 100'000, &span), nullptr);
  ASSERT_TRUE(Errors().empty()) << Errors()[0];
  ASSERT_TRUE(BoardTaken()) << "the read started the new worker";
  EXPECT_TRUE(boardReleased()) << "second expiry";
  Get<FnV>("StopMeas")(handle_);
  Get<FnI>("SetTimeOut")(500);
}

// Expiries of a limit of a few ticks among set-ups, starts and stops on the host's one thread:
// an expiry never stops a worker that a set-up is replacing.
TEST_F(AnalogInputTest, ExpiriesAmongSetUpsStartsAndStops) {
  const HostArray ch({1}), gn({0});
  std::uint32_t seed = 12345;
  const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int i = 0; i < 400; ++i) {
    Get<FnI>("SetTimeOut")(std::int32_t(1 + next() % 3));
    switch (next() % 4) {
      case 0: Get<FnV>("StartMeas")(handle_); break;
      case 1: Get<FnV>("StopMeas")(handle_); break;
      default: Init(ch, gn, 5000, 100000); break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(next() % 2000));
  }
  Get<FnV>("StopMeas")(handle_);
  EXPECT_TRUE(Errors().empty());
  Get<FnI>("SetTimeOut")(500);
}

TEST_F(AnalogInputTest, ReaderWithoutSetUpReportsTheStoppedMeasurement) {
  double span = 0;
  EXPECT_EQ(Get<GetDataFn>("GetAnalogData")(handle_, 10, &span), nullptr);
  EXPECT_EQ(Errors(), std::vector<std::int32_t>{2013});
}

}  // namespace
