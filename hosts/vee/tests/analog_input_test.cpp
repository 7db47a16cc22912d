#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "corvane/emulator_control.h"
#include "driver_fixture.h"

namespace {

using AInInitFn = void (*)(std::int32_t, const VeeContainer*, const VeeContainer*, std::int32_t, std::int32_t,
                           std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                           std::int32_t, std::int32_t, std::int32_t);
using GetDataFn = VeeContainer* (*)(std::int32_t, std::int32_t, double*);
using GetWaveFn = VeeContainer* (*)(std::int32_t, std::int32_t, std::int32_t);

// An integer array as the host passes it.
struct HostArray {
  std::vector<std::int32_t> values;
  std::int32_t size;
  VeeContainer c{};
  explicit HostArray(std::vector<std::int32_t> v) : values(std::move(v)), size(std::int32_t(values.size())) {
    c.type = kVeeInteger;
    c.dimensions = 1;
    c.sizes = &size;
    c.data = values.data();
  }
};

class AnalogInputTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    cv::emu::use_manual_clock(true);
    handle_ = Open(0);
  }
  void TearDown() override {
    DriverTest::TearDown();
    cv::emu::use_manual_clock(false);
  }
  void Init(const HostArray& ch, const HostArray& gn, std::int32_t scanRate, std::int32_t convRate) {
    Get<AInInitFn>("AInInit")(handle_, &ch.c, &gn.c, scanRate, convRate, 0, 1, 1, 0, 0, 0, 0, 0, 0);
  }
  // Advances the board by `step` until the reader returns a block (the worker runs on its own).
  template <typename Read>
  VeeContainer* ReadWhenReady(Read read, std::chrono::milliseconds step) {
    for (int tries = 0; tries < 2000; ++tries) {
      if (VeeContainer* c = read()) return c;
      if (!vee::RaisedErrors().empty()) return nullptr;
      if (tries % 50 == 0) cv::emu::advance_clock(step);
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

TEST_F(AnalogInputTest, ReaderWithoutSetUpReportsTheStoppedMeasurement) {
  double span = 0;
  EXPECT_EQ(Get<GetDataFn>("GetAnalogData")(handle_, 10, &span), nullptr);
  EXPECT_EQ(Errors(), std::vector<std::int32_t>{2013});
}

}  // namespace
