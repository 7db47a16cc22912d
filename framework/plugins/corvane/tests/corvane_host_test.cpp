// The Corvane plug-in as a host meets it: loaded by the core from its own folder and driven
// through the flat functions, over an emulated multifunction board (Dev0, 0x111) and a
// simultaneous-sampling one (Dev1, 0x16D, 2.2 MS/s).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <oxadaq/OxaDaqFlat.h>
#include <oxadaq/OxaError.h>
#include <oxadaq/OxaTiming.h>

#include "corvane/cv_protocol.h"
#include "corvane/emulator_control.h"
#include "wait_until.h"

// The heap in use, where a sanitizer counts it (its allocator sees every thread's blocks).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace {

using namespace OxaDaq;

constexpr std::int32_t kInternal = OxaTimingClockSourceInternal;
constexpr std::int32_t kContinuous = OxaTimingDurationContinuous;

class CorvaneHost : public ::testing::Test {
 protected:
  void TearDown() override {
    if (session_ != nullptr) {
      (void)OxaDaqCleanUpSession(session_);
      EXPECT_EQ(OxaDaqCloseSession(session_), 0);
    }
    cv::emu::use_manual_clock(false);
  }
  void NewSession() {
    if (session_ != nullptr) {
      (void)OxaDaqCleanUpSession(session_);
      ASSERT_EQ(OxaDaqCloseSession(session_), 0);
    }
    ASSERT_EQ(OxaDaqCreateSession(&session_), 0);
  }
  OxaDaqHandle Stream() {
    OxaDaqHandle stream = nullptr;
    EXPECT_EQ(OxaDaqGetDataStreamHandle(session_, &stream), 0);
    return stream;
  }
  OxaDaqHandle Timing() {
    OxaDaqHandle timing = nullptr;
    EXPECT_EQ(OxaDaqGetTimingHandle(session_, &timing), 0);
    return timing;
  }
  static void Advance(std::chrono::nanoseconds step) { cv::emu::advance_clock(step); }
  // Until the stream has counted `scans` (or its count fails).
  bool WaitForTotal(std::int32_t scans) {
    std::int32_t total = 0;
    test_support::WaitUntil([&] { return OxaDaqGetDataStreamTotalScans(Stream(), &total) != 0 || total >= scans; });
    return total >= scans;
  }

  OxaDaqHandle session_ = nullptr;
};

// The board's rate is in samples per second, which the four channels of a scan share on a
// simultaneous-sampling board too: a rate the board cannot deliver is refused when the session
// is configured; one it can is delivered, on the board's 11 MHz clock divided by a whole number.
TEST_F(CorvaneHost, RatesBeyondTheBoardAreRefusedWhenConfiguredAndOthersAreDelivered) {
  struct Case {
    double rate;
    std::int32_t result;
  } cases[] = {
      {1'000'000.0, OXADAQ_ERR_INVALID_PARAMETER},  // 4 MS/s
      {550'001.0, OXADAQ_ERR_INVALID_PARAMETER},
      {550'000.0, 0},  // 2.2 MS/s: 11 MHz / 20
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    NewSession();
    ASSERT_EQ(OxaDaqCreateAIChannel(session_, "corvane://Dev1/ai0:3", -10, 10, 1), 0);
    EXPECT_EQ(OxaDaqConfigureTimingForBufferedIO(session_, 550, kInternal, c.rate, 0, kContinuous), c.result);
  }
  // The accepted rate runs at that rate: a frame of 550 scans is there after 1 ms of board time.
  cv::emu::use_manual_clock(true);
  ASSERT_EQ(OxaDaqStartSession(session_), 0);
  Advance(std::chrono::microseconds(1000));
  EXPECT_TRUE(WaitForTotal(550));
  std::vector<std::uint16_t> scans(550 * 4);
  EXPECT_EQ(OxaDaqReadRawData16(session_, 0, 550, scans.data()), 0);
  EXPECT_EQ(OxaDaqStopSession(session_), 0);
}

// A host that runs session after session keeps running in the memory of one: nothing of a
// finished session stays behind (the board's private events among them). The emulator's request
// log, a probe of its own bounded size, is emptied before each count.
TEST_F(CorvaneHost, SessionCyclesKeepNothingOnceEachIsDone) {
  if (__sanitizer_get_current_allocated_bytes == nullptr) GTEST_SKIP() << "no allocator that counts every thread's heap";
  cv::emu::use_manual_clock(true);
  std::vector<std::uint16_t> scans(100 * 4);
  const auto cycles = [&](int n) {
    for (int i = 0; i < n; ++i) {
      NewSession();
      ASSERT_EQ(OxaDaqCreateAIChannel(session_, "corvane://Dev0/ai0:3", -10, 10, 1), 0);
      ASSERT_EQ(OxaDaqConfigureTimingForBufferedIO(session_, 100, kInternal, 10000.0, 0, kContinuous), 0);
      ASSERT_EQ(OxaDaqStartSession(session_), 0);
      Advance(std::chrono::milliseconds(10));
      ASSERT_EQ(OxaDaqReadRawData16(session_, 0, 100, scans.data()), 0);
      ASSERT_EQ(OxaDaqStopSession(session_), 0);
      ASSERT_EQ(OxaDaqCleanUpSession(session_), 0);
      ASSERT_EQ(OxaDaqCloseSession(session_), 0);
      session_ = nullptr;
    }
    cv::emu::clear_request_log();
  };
  cycles(20);
  const std::size_t before = __sanitizer_get_current_allocated_bytes();
  constexpr int kCycles = 200;
  cycles(kCycles);
  const std::size_t after = __sanitizer_get_current_allocated_bytes();
  EXPECT_LT(after > before ? after - before : 0, std::size_t{kCycles} * 32) << before << " -> " << after;
}

// A buffered generation whose board reached a slot before the scans for it were written has
// stopped there: the write that comes too late says so, and its scans are never played.
TEST_F(CorvaneHost, TheWriteThatComesTooLateForTheBoardReportsTheUnderrun) {
  constexpr std::int32_t kScans = 100, kFrames = 4, kRing = kScans * kFrames;
  // The worker may look at the board before or after the late write: every order must report it.
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    cv::emu::use_manual_clock(true);
    (void)cv::emu::clear_transfer_output(0, AnalogOut);
    NewSession();
    ASSERT_EQ(OxaDaqCreateAOChannel(session_, "corvane://Dev0/ao0:1"), 0);
    ASSERT_EQ(OxaDaqSetDataStreamNumberOfFrames(Stream(), kFrames), 0);
    ASSERT_EQ(OxaDaqConfigureTimingForBufferedIO(session_, kScans, kInternal, 1000.0, 0, kContinuous), 0);
    ASSERT_EQ(OxaDaqSetTimingTimeout(Timing(), 600000), 0);
    std::vector<std::uint16_t> codes(static_cast<std::size_t>(kRing) * 2, 0x100);
    ASSERT_EQ(OxaDaqWriteRawData16(session_, 0, kRing, codes.data()), 0);  // primes, then starts
    // The board has played its buffer once and needs the next lap's first scan 1 ms from now.
    Advance(std::chrono::milliseconds(kRing));
    EXPECT_EQ(OxaDaqWriteRawData16(session_, 0, kScans, codes.data()), 0);
    // It plays those, then reaches the second slot of the lap unwritten.
    Advance(std::chrono::milliseconds(kScans + 1));
    EXPECT_EQ(OxaDaqWriteRawData16(session_, 0, kScans, codes.data()), OXADAQ_ERR_UNDERRUN);
    EXPECT_EQ(cv::emu::transfer_output(0, AnalogOut).size(), static_cast<std::size_t>(kRing + kScans));
    cv::emu::use_manual_clock(false);
  }
}

}  // namespace
