// The Corvane driver and its analog subsystems over the emulated boards, with the emulator's
// probes for what the board was given and what it shows.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <oxadaq/OxaChannels.h>
#include <oxadaq/OxaError.h>
#include <oxadaq/OxaSessionImpl.h>
#include <oxadaq/OxaTemperature.h>

#include "OxaCorvaneDriver.h"
#include "corvane/emulator_control.h"
#include "emulated_boards.h"
#include "request_codes.h"
#include "wait_until.h"

namespace {

using namespace OxaDaq;
using namespace OxaCorvane;

class EventLog : public IOxaEventListener {
 public:
  void OnEvent(int event, void*) override {
    const std::lock_guard<std::mutex> hold(lock_);
    events_.push_back(event);
  }
  int Count(int event) const {
    const std::lock_guard<std::mutex> hold(lock_);
    return static_cast<int>(std::count(events_.begin(), events_.end(), event));
  }

 private:
  mutable std::mutex lock_;
  std::vector<int> events_;
};

// A session record as the core fills it, with channels the test owns.
struct Session {
  COxaSessionImpl impl;
  std::vector<std::unique_ptr<COxaChannel>> owned;

  COxaAIChannel* AddInput(int number, double min, double max,
                          _tOxaAIChannelInputMode mode = OxaAIChannelInputModeSingleEnded) {
    auto channel = std::make_unique<COxaAIChannel>();
    channel->SetIndex(number);
    channel->SetMinimum(min);
    channel->SetMaximum(max);
    channel->SetInputMode(mode);
    Keep(channel.get());
    owned.push_back(std::move(channel));
    return static_cast<COxaAIChannel*>(owned.back().get());
  }
  void AddOutput(int number) {
    auto channel = std::make_unique<COxaAOChannel>();
    channel->SetIndex(number);
    Keep(channel.get());
    owned.push_back(std::move(channel));
  }
  // As the core binds a session: one sample per channel in a scan.
  void Keep(COxaChannel* channel) {
    impl.channels.push_back(channel);
    impl.dataStream.SetScanSize(static_cast<std::int32_t>(impl.channels.size()));
  }
  // One input, 100-scan frames at 1 kHz in a ring of two.
  void OneInputRing() {
    AddInput(0, -10, 10);
    Buffered(1000.0, 100, 2);
  }
  void Buffered(double rate, int scans, int frames, bool continuous = true) {
    impl.timing.SetMode(OxaTimingModeBufferedIO);
    impl.timing.SetScanClockSource(OxaTimingClockSourceInternal);
    impl.timing.SetConvertClockSource(OxaTimingClockSourceInternal);
    impl.timing.SetScanRate(rate);
    impl.timing.SetConvertRate(100000.0);
    impl.timing.SetDuration(continuous ? OxaTimingDurationContinuous : static_cast<_tOxaTimingDuration>(1));
    impl.dataStream.SetNumberOfScans(scans);
    impl.dataStream.SetNumberOfFrames(frames);
  }
};

class CorvaneBoard : public test_support::EmulatedBoards {
 protected:
  CorvaneBoard() : EmulatedBoards("0x111,0x24B", test_support::EmulatorClock::Real) {}
  void SetUp() override {
    EmulatedBoards::SetUp();
    ASSERT_EQ(driver_.Begin(std::make_unique<CCorvaneWinAPI>()), 0);
    ASSERT_EQ(driver_.GetNumberOfDevices(0), 2);
    device_ = static_cast<COxaCorvaneDevice*>(driver_.GetDevice(0, 0));
    ai_ = static_cast<COxaCorvaneSubsystem*>(device_->Subsystem(OxaSubsystemKindAI));
    ao_ = static_cast<COxaCorvaneSubsystem*>(device_->Subsystem(OxaSubsystemKindAO));
  }
  void TearDown() override {
    (void)ai_->CleanUp();
    (void)ao_->CleanUp();
    cv::emu::use_manual_clock(false);
    EmulatedBoards::TearDown();
  }

  static void Advance(double seconds) {
    cv::emu::advance_clock(std::chrono::nanoseconds(static_cast<std::int64_t>(seconds * 1e9)));
  }
  // Until the worker has taken `scans` from the board.
  static bool WaitForTotal(COxaCorvaneSubsystem* subsystem, int scans) {
    return test_support::WaitUntil([&] { return subsystem->GetTotalScans() >= scans; });
  }

  COxaCorvaneDriver driver_;
  COxaCorvaneDevice* device_ = nullptr;
  COxaCorvaneSubsystem* ai_ = nullptr;
  COxaCorvaneSubsystem* ao_ = nullptr;
};

TEST_F(CorvaneBoard, DevicesAreTheBoardsByNumberAndAreBuiltOnce) {
  EXPECT_EQ(device_->GetResourceName(), "corvane://Dev0");
  EXPECT_EQ(driver_.GetDevice(0, 1)->GetResourceName(), "corvane://Dev1");
  EXPECT_EQ(driver_.GetDevice(0, 1)->GetIndex(), 1);
  EXPECT_EQ(driver_.GetDevice(0, 2), nullptr);
  EXPECT_EQ(driver_.GetDevice(0, -1), nullptr);
  EXPECT_EQ(device_->GetDeviceName(), "CV2-MF-16-250/12L");
  EXPECT_EQ(driver_.Begin(std::make_unique<CCorvaneWinAPI>()), 0);
  EXPECT_EQ(driver_.GetNumberOfDevices(0), 2);  // a second start adds nothing

  UseBoards("");
  COxaCorvaneDriver empty;
  ASSERT_EQ(empty.Begin(std::make_unique<CCorvaneWinAPI>()), 0);
  EXPECT_EQ(empty.GetNumberOfDevices(0), 0);
  EXPECT_EQ(empty.GetDevice(0, 0), nullptr);
}

TEST_F(CorvaneBoard, TheBoardIsHeldWhileASubsystemIsConfigured) {
  Session in;
  in.AddInput(0, -10, 10);
  Session out;
  out.AddOutput(0);
  ASSERT_EQ(ai_->Configure(&in.impl), 0);
  ASSERT_EQ(ao_->Configure(&out.impl), 0);
  EXPECT_EQ(cv::emu::reservation(0, AnalogIn).holder, cv::emu::Holder::ThisProcess);
  EXPECT_EQ(cv::emu::reservation(0, AnalogOut).holder, cv::emu::Holder::ThisProcess);
  ASSERT_EQ(ai_->CleanUp(), 0);
  EXPECT_EQ(cv::emu::reservation(0, AnalogIn).holder, cv::emu::Holder::None);
  EXPECT_EQ(cv::emu::reservation(0, AnalogOut).holder, cv::emu::Holder::ThisProcess);  // the board stays open for it
  ASSERT_EQ(ao_->CleanUp(), 0);
  EXPECT_EQ(cv::emu::reservation(0, AnalogOut).holder, cv::emu::Holder::None);
}

TEST_F(CorvaneBoard, ARefusedReservationFailsConfigureAndLeavesTheBoardClosed) {
  Session in;
  in.AddInput(0, -10, 10);
  cv::emu::clear_request_log();
  cv::emu::inject_fault(static_cast<int>(cv::Request::AcquireSubsystem), -8, 1);
  EXPECT_EQ(ai_->Configure(&in.impl), OXADAQ_ERR_SUBSYSTEM_IN_USE);
  EXPECT_EQ(ai_->GetState(), OxaDriverSessionStateIdle);
  const auto log = cv::emu::request_log();
  const auto opens = std::count_if(log.begin(), log.end(), [](const auto& r) { return r.code == cv::emu::kOpenCode; });
  const auto closes = std::count_if(log.begin(), log.end(), [](const auto& r) { return r.code == cv::emu::kCloseCode; });
  EXPECT_GT(opens, 0);
  EXPECT_EQ(opens, closes);
  cv::emu::clear_faults();
  ASSERT_EQ(ai_->Configure(&in.impl), 0);  // nothing was left behind to stand in the way
  EXPECT_EQ(cv::emu::reservation(0, AnalogIn).holder, cv::emu::Holder::ThisProcess);
}

TEST_F(CorvaneBoard, StartTurnsChannelsAndTimingIntoTheBoardsWords) {
  Session s;
  s.AddInput(0, -10, 10, OxaAIChannelInputModeDifferential);
  s.AddInput(5, -0.05, 0.05);
  s.AddInput(3, 0, 5);
  s.Buffered(100.0, 10, 4);
  s.impl.timing.SetConvertRate(3000.0);
  s.impl.timing.SetTimeout(10000);
  ASSERT_EQ(ai_->Configure(&s.impl), 0);
  ASSERT_EQ(ai_->Start(), 0);
  // The last channel (0..5 V, single-ended) sets span and mode; each entry keeps its gain.
  EXPECT_EQ(ai_->ConfigurationWord(), 0x8u | 0x40u);
  const std::uint32_t* list = ai_->ChannelList();
  EXPECT_EQ(list[0], 0x00u);  // +-10 V at gain 1
  EXPECT_EQ(list[1], 0x85u);  // channel 5 at gain 100
  EXPECT_EQ(list[2], 0x03u);
  EXPECT_EQ(ai_->ConvertDivisor(), 3665u);
  EXPECT_EQ(ai_->ScanDivisor(), 109999u);
  EXPECT_EQ(ai_->Timeout(), 20980);  // half the 4096-sample FIFO at 100 scans/s: 20480 ms > 10000
  ASSERT_EQ(ai_->Stop(), 0);
}

TEST_F(CorvaneBoard, ABufferedAcquisitionDeliversTheBoardsSignalAcrossTheRingsEnd) {
  cv::emu::use_manual_clock(true);
  constexpr int kScans = 100, kFrames = 3, kChannels = 2;
  Session s;
  s.AddInput(0, -10, 10);
  s.AddInput(1, -10, 10);
  s.Buffered(1000.0, kScans, kFrames);
  ASSERT_EQ(ai_->Configure(&s.impl), 0);
  ASSERT_EQ(ai_->Start(), 0);
  std::vector<std::uint16_t> raw(kScans * kChannels);
  std::vector<double> volts(raw.size());
  for (int block = 0; block < 2 * kFrames; ++block) {  // twice round the ring
    Advance(0.1);
    ASSERT_EQ(ai_->ReadMultipleScans(kScans, raw.data(), nullptr), 0) << "block " << block;
    ASSERT_EQ(ai_->ConvertRawToScaled(raw.data(), volts.data(), kScans, kChannels), 0);
    for (int i = 0; i < kScans * kChannels; ++i) {
      const double expected = cv::emu::analog_signal_volts(0, i % kChannels, static_cast<std::uint64_t>(block * kScans + i / kChannels));
      ASSERT_NEAR(volts[static_cast<std::size_t>(i)], expected, 20.0 / 4096 * 1.5) << "block " << block << " sample " << i;
    }
  }
  EXPECT_EQ(ai_->GetTotalScans(), 2 * kFrames * kScans);
  EXPECT_EQ(ai_->GetAvailableScans(), 0);
  // A longer scan than the channels loaded at Start has no list entry to convert with.
  EXPECT_EQ(ai_->ConvertRawToScaled(raw.data(), volts.data(), 1, kChannels + 1), OXADAQ_ERR_INVALID_PARAMETER);
  ASSERT_EQ(ai_->CleanUp(), 0);
}

// Per frame the board is asked for its events, the frame (its last scan given back after the
// copy) and the events again: four requests, and no pass that finds nothing.
TEST_F(CorvaneBoard, EachFrameCostsOnePassOfFourBoardRequests) {
  cv::emu::use_manual_clock(true);
  constexpr int kFrames = 6;
  Session s;
  s.AddInput(0, -10, 10);
  s.Buffered(1000.0, 100, 8);
  ASSERT_EQ(ai_->Configure(&s.impl), 0);
  ASSERT_EQ(ai_->Start(), 0);
  cv::emu::clear_request_log();
  for (int frame = 1; frame <= kFrames; ++frame) {
    Advance(0.1);
    ASSERT_TRUE(WaitForTotal(ai_, frame * 100)) << "frame " << frame;
  }
  // Until the last pass has re-armed the events.
  test_support::WaitUntil([] { return CodesAmong(cv::emu::request_log(), {cv::Request::SetUserEvents}).size() >= std::size_t{kFrames}; });
  const std::vector<cv::emu::LoggedRequest> log = cv::emu::request_log();
  EXPECT_EQ(CodesAmong(log, {cv::Request::GetUserEvents}).size(), std::size_t{kFrames});
  EXPECT_EQ(CodesAmong(log, {cv::Request::BufferState}).size(), std::size_t{2 * kFrames});
  EXPECT_EQ(CodesAmong(log, {cv::Request::SetUserEvents}).size(), std::size_t{kFrames});
  EXPECT_EQ(log.size(), std::size_t{4 * kFrames});
  EXPECT_EQ(ai_->GetTotalScans(), kFrames * 100);
  ASSERT_EQ(ai_->Stop(), 0);
}

TEST_F(CorvaneBoard, ASingleShotStartReturnsOnceItsBlockIsIn) {
  Session s;
  s.AddInput(0, -10, 10);
  s.Buffered(100000.0, 500, 2, false);
  ASSERT_EQ(ai_->Configure(&s.impl), 0);
  ASSERT_EQ(ai_->Start(), 0);
  EXPECT_GE(ai_->GetTotalScans(), 500);
  EXPECT_EQ(ai_->GetState(), OxaDriverSessionStateRunning);
  std::vector<std::uint16_t> raw(500);
  EXPECT_EQ(ai_->ReadMultipleScans(500, raw.data(), nullptr), 0);
  ASSERT_EQ(ai_->Stop(), 0);
}

TEST_F(CorvaneBoard, AReaderThatFallsARingBehindIsToldOfTheOverrunUntilConfiguredAgain) {
  cv::emu::use_manual_clock(true);
  Session s;
  s.OneInputRing();
  ASSERT_EQ(ai_->Configure(&s.impl), 0);
  ASSERT_EQ(ai_->Start(), 0);
  for (int i = 0; i < 4; ++i) {
    Advance(0.1);
    ASSERT_TRUE(WaitForTotal(ai_, 100 * (i + 1)));
  }
  std::vector<std::uint16_t> raw(100);
  EXPECT_EQ(ai_->ReadMultipleScans(100, raw.data(), nullptr), OXADAQ_ERR_OVERRUN);
  ASSERT_EQ(ai_->Stop(), 0);
  ASSERT_EQ(ai_->Start(), 0);
  EXPECT_EQ(ai_->ReadMultipleScans(100, raw.data(), nullptr), OXADAQ_ERR_OVERRUN);  // survives a restart
  ASSERT_EQ(ai_->CleanUp(), 0);
  ASSERT_EQ(ai_->Configure(&s.impl), 0);
  ASSERT_EQ(ai_->Start(), 0);
  Advance(0.1);
  ASSERT_TRUE(WaitForTotal(ai_, 100));
  EXPECT_EQ(ai_->ReadMultipleScans(100, raw.data(), nullptr), 0);

  // Tolerated: the reader gets the newest data without an error.
  ASSERT_EQ(ai_->CleanUp(), 0);
  s.impl.dataStream.SetOverUnderRun(1);
  ASSERT_EQ(ai_->Configure(&s.impl), 0);
  ASSERT_EQ(ai_->Start(), 0);
  for (int i = 0; i < 4; ++i) {
    Advance(0.1);
    ASSERT_TRUE(WaitForTotal(ai_, 100 * (i + 1)));
  }
  EXPECT_EQ(ai_->ReadMultipleScans(100, raw.data(), nullptr), 0);
  ASSERT_EQ(ai_->CleanUp(), 0);  // before the session record goes
}

TEST_F(CorvaneBoard, StopEndsAWorkerWaitingOnAQuietBoardWithoutAFailure) {
  cv::emu::use_manual_clock(true);  // no data ever comes
  EventLog log;
  Session s;
  s.impl.AddEventListener(&log);
  s.AddInput(0, -10, 10);
  s.Buffered(1000.0, 100, 2);
  s.impl.timing.SetTimeout(600000);
  ASSERT_EQ(ai_->Configure(&s.impl), 0);
  ASSERT_EQ(ai_->Start(), 0);
  const auto before = std::chrono::steady_clock::now();
  ASSERT_EQ(ai_->Stop(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(60));  // bounds a hang only
  EXPECT_EQ(log.Count(OxaEventWorkerFailed), 0);
  EXPECT_EQ(ai_->GetState(), OxaDriverSessionStateConfigured);
}

TEST_F(CorvaneBoard, WaitsThatRunOutAreTimeOuts) {
  std::vector<std::uint16_t> raw(10);
  {
    // A start trigger that never comes ends the worker; the next read tells why.
    EventLog log;
    Session s;
    s.impl.AddEventListener(&log);
    s.AddInput(0, -10, 10);
    s.Buffered(50000.0, 10, 2);
    s.impl.timing.SetTimeout(50);
    s.impl.startTrigger.SetTriggerSource(OxaTriggerSourceExternal);
    ASSERT_EQ(ai_->Configure(&s.impl), 0);
    ASSERT_EQ(ai_->Start(), 0);
    test_support::WaitUntil([&] { return log.Count(OxaEventWorkerFailed) != 0; });
    EXPECT_EQ(log.Count(OxaEventWorkerFailed), 1);
    EXPECT_EQ(ai_->ReadMultipleScans(10, raw.data(), nullptr), OXADAQ_ERR_TIMEOUT);
    EXPECT_EQ(ai_->GetState(), OxaDriverSessionStateRunning);
    ASSERT_EQ(ai_->CleanUp(), 0);
  }
  {
    // A board whose time stands still: the read gives up after the time-out. Whichever wait runs
    // out first (the read's, which stops the subsystem, or the worker's, which ends the run with
    // the same code), every read answers the time-out and none hangs.
    cv::emu::use_manual_clock(true);
    Session s;
    s.AddInput(0, -10, 10);
    s.Buffered(50000.0, 10, 2);
    s.impl.timing.SetTimeout(50);
    ASSERT_EQ(ai_->Configure(&s.impl), 0);
    ASSERT_EQ(ai_->Start(), 0);
    EXPECT_EQ(ai_->ReadMultipleScans(10, raw.data(), nullptr), OXADAQ_ERR_TIMEOUT);
    EXPECT_EQ(ai_->ReadMultipleScans(10, raw.data(), nullptr), OXADAQ_ERR_TIMEOUT);
    ASSERT_EQ(ai_->CleanUp(), 0);
  }
}

TEST_F(CorvaneBoard, StartRefusesWhatTheBoardCannotTake) {
  struct Case {
    const char* what;
    int channels;
    double rate;
    int result;
  };
  const Case cases[] = {
      {"more channels than the board's list", 65, 1000.0, OXADAQ_ERR_INVALID_PARAMETER},
      {"a rate of zero", 1, 0.0, OXADAQ_ERR_INVALID_PARAMETER},
      {"a rate above the clock", 1, 2.0e7, OXADAQ_ERR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    Session s;
    for (int i = 0; i < c.channels; ++i) s.AddInput(i % 16, -10, 10);
    s.Buffered(c.rate, 10, 2);
    ASSERT_EQ(ai_->Configure(&s.impl), 0) << c.what;
    EXPECT_EQ(ai_->Start(), c.result) << c.what;
    EXPECT_EQ(ai_->GetState(), OxaDriverSessionStateConfigured) << c.what;
    ASSERT_EQ(ai_->CleanUp(), 0);
  }
  Session s;
  s.AddInput(16, -10, 10);
  ASSERT_EQ(ai_->Configure(&s.impl), 0);
  EXPECT_EQ(ai_->Start(), OXADAQ_ERR_CHANNEL_NOT_FOUND);
  ASSERT_EQ(ai_->CleanUp(), 0);
  Session tc;
  auto thermocouple = std::make_unique<COxaTCChannel>();
  thermocouple->SetIndex(0);
  thermocouple->SetCJCType(OxaCJCTypeBuiltIn);
  tc.Keep(thermocouple.get());
  ASSERT_EQ(ai_->Configure(&tc.impl), 0);
  EXPECT_EQ(ai_->Start(), OXADAQ_ERR_NOT_CAPABLE);
}

TEST_F(CorvaneBoard, SingleScansReadTheInputsAndWriteTheOutputs) {
  Session in;
  in.AddInput(0, -10, 10);
  in.AddInput(1, -10, 10);
  ASSERT_EQ(ai_->Configure(&in.impl), 0);
  ASSERT_EQ(ai_->Start(), 0);
  std::uint16_t scan[2] = {};
  ASSERT_EQ(ai_->ReadSingleScan(scan), 0);
  EXPECT_EQ(in.impl.dataStream.GetImpl()->totalScans.load(), 1);
  EXPECT_EQ(ai_->WriteMultipleScans(1, scan, nullptr), OXADAQ_ERR_INCOMPATIBLE);

  Session out;
  out.AddOutput(0);
  out.AddOutput(1);
  ASSERT_EQ(ao_->Configure(&out.impl), 0);
  std::uint16_t codes[2] = {0x123, 0x456};
  EXPECT_EQ(ao_->ReadMultipleScans(1, codes, nullptr), OXADAQ_ERR_INCOMPATIBLE);
  ASSERT_EQ(ao_->Start(), 0);
  ASSERT_EQ(ao_->WriteSingleScan(codes), 0);
  const std::vector<std::uint32_t> shown = cv::emu::analog_output_codes(0);
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown[0], 0x123u);
  EXPECT_EQ(shown[1], 0x456u);
  double volts[2] = {0.0, -10.0};
  std::uint16_t raw[2] = {};
  ASSERT_EQ(ao_->ConvertScaledToRaw(volts, raw, 1, 2), 0);
  EXPECT_EQ(raw[0], 2040);  // 204 codes per volt from -10 V
  EXPECT_EQ(raw[1], 0);
}

TEST_F(CorvaneBoard, ThermocoupleChannelsAreConvertedToTemperatureInTheirPlaceOnly) {
  Session s;
  s.AddInput(0, -10, 10);
  auto thermocouple = std::make_unique<COxaTCChannel>();
  thermocouple->SetIndex(1);
  thermocouple->SetMinimum(-0.05);
  thermocouple->SetMaximum(0.05);
  thermocouple->SetThermocoupleType(OxaThermocoupleTypeK);
  thermocouple->SetTemperatureScale(OxaTemperatureScaleCelsius);
  thermocouple->SetCJCType(OxaCJCTypeConstant);
  thermocouple->SetCJCConstant(25.0);
  s.Keep(thermocouple.get());
  s.AddInput(2, -10, 10);
  ASSERT_EQ(ai_->Configure(&s.impl), 0);
  ASSERT_EQ(ai_->Start(), 0);
  const std::uint16_t raw[6] = {0x800, 0x810, 0x900, 0x7F0, 0x820, 0xA00};
  double plain[6] = {};
  double converted[6] = {};
  ASSERT_EQ(ai_->ConvertRawToScaled(raw, converted, 2, 3), 0);
  ASSERT_EQ(ai_->Stop(), 0);
  ASSERT_EQ(ai_->CleanUp(), 0);
  Session volts;
  volts.AddInput(0, -10, 10);
  volts.AddInput(1, -0.05, 0.05);
  volts.AddInput(2, -10, 10);
  ASSERT_EQ(ai_->Configure(&volts.impl), 0);
  ASSERT_EQ(ai_->Start(), 0);
  ASSERT_EQ(ai_->ConvertRawToScaled(raw, plain, 2, 3), 0);
  for (int i : {0, 2, 3, 5}) EXPECT_EQ(converted[i], plain[i]) << i;
  for (int i : {1, 4}) {
    double expected = 0;
    ASSERT_EQ(OxaDaqConvertVoltToThermocoupleTemp(OxaThermocoupleTypeK, OxaTemperatureScaleCelsius, 25.0, plain[i], &expected), 0);
    EXPECT_DOUBLE_EQ(converted[i], expected) << i;
    EXPECT_NE(converted[i], plain[i]) << i;
  }
}

// Scan k of a two-channel output carries k: channel 0 its low 12 bits, channel 1 the next 12, so
// that the multifunction board's packed word is k itself.
std::vector<std::uint16_t> NumberedScans(std::int64_t first, int count) {
  std::vector<std::uint16_t> codes;
  for (std::int64_t k = first; k < first + count; ++k)
    codes.insert(codes.end(), {static_cast<std::uint16_t>(k & 0xFFF), static_cast<std::uint16_t>((k >> 12) & 0xFFF)});
  return codes;
}

// Until the output's free room is `room`.
bool WaitForRoom(COxaCorvaneSubsystem* output, int room) {
  return test_support::WaitUntil([&] { return output->GetAvailableScans() == room; });
}

TEST_F(CorvaneBoard, APrimedGenerationPlaysThePackedWordsAndNotMoreThanTheRing) {
  cv::emu::use_manual_clock(true);
  Session out;
  out.AddOutput(0);
  out.AddOutput(1);
  out.Buffered(1000.0, 100, 4);
  ASSERT_EQ(ao_->Configure(&out.impl), 0);
  std::vector<std::uint16_t> codes;
  for (int i = 0; i < 401; ++i) codes.insert(codes.end(), {0x123, 0x456});
  EXPECT_EQ(ao_->WriteMultipleScans(401, codes.data(), nullptr), OXADAQ_ERR_INVALID_PARAMETER);  // more than the ring
  EXPECT_EQ(ao_->GetState(), OxaDriverSessionStateConfigured);
  ASSERT_EQ(ao_->WriteMultipleScans(400, codes.data(), nullptr), 0);  // primes, then starts
  EXPECT_EQ(ao_->GetState(), OxaDriverSessionStateRunning);
  EXPECT_EQ(ao_->GetTotalScans(), 400);
  Advance(0.05);
  const std::vector<std::uint32_t> shown = cv::emu::analog_output_codes(0);
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown[0], 0x123u);
  EXPECT_EQ(shown[1], 0x456u);
  ASSERT_EQ(ao_->Stop(), 0);
  EXPECT_EQ(ao_->CleanUp(), 0);
}

// A client writes numbered scans, `perFrame` of them for every frame the board plays (or as many
// as there is room for), for `frames` frames after a full priming. Every scan the board plays
// must be the next one the client wrote; a scan not written when the board reaches it stops the
// board there and reaches the client as an underrun.
struct Pace {
  const char* name;
  int perFrame;
  int frames;
  std::int64_t played;  // scans the board plays in all
};

TEST_F(CorvaneBoard, TheBoardPlaysEveryWrittenScanOnceInOrderAndNothingElse) {
  constexpr int kScans = 100, kFrames = 4, kRing = kScans * kFrames;
  // Below the pace the client has written 850 scans when the board needs the 900th.
  for (const Pace& pace : {Pace{"at the pace", 100, 12, 1200}, Pace{"above the pace", 150, 12, 1200},
                           Pace{"below the pace", 50, 12, 800}}) {
    cv::emu::use_manual_clock(true);
    (void)cv::emu::clear_transfer_output(0, AnalogOut);
    EventLog log;
    Session out;
    out.impl.AddEventListener(&log);
    out.AddOutput(0);
    out.AddOutput(1);
    out.Buffered(1000.0, kScans, kFrames);
    out.impl.timing.SetTimeout(600000);
    ASSERT_EQ(ao_->Configure(&out.impl), 0) << pace.name;
    std::vector<std::uint16_t> codes = NumberedScans(0, kRing);
    ASSERT_EQ(ao_->WriteMultipleScans(kRing, codes.data(), nullptr), 0) << pace.name;
    std::int64_t written = kRing;
    std::int64_t played = 0;
    for (int frame = 0; frame < pace.frames; ++frame) {
      const int n = std::min(pace.perFrame, ao_->GetAvailableScans());
      codes = NumberedScans(written, n);
      ASSERT_EQ(ao_->WriteMultipleScans(n, codes.data(), nullptr), 0) << pace.name << " frame " << frame;
      written += n;
      // The worker refills what the board has played with what was written, and nothing more.
      const std::int64_t refilled = std::min(played, written - kRing);
      ASSERT_TRUE(WaitForRoom(ao_, kRing - static_cast<int>(written - kRing - refilled))) << pace.name << " frame " << frame;
      Advance(0.1);
      if (played + kScans > written) break;  // the board stops before this frame
      played += kScans;
    }
    EXPECT_EQ(played, pace.played) << pace.name;
    const std::vector<std::uint32_t> words = cv::emu::transfer_output(0, AnalogOut);
    ASSERT_EQ(static_cast<std::int64_t>(words.size()), played) << pace.name;
    for (std::size_t k = 0; k < words.size(); ++k) ASSERT_EQ(words[k], k) << pace.name << " scan " << k;
    if (played < std::int64_t{pace.frames} * kScans) {
      // Told at the frame the board could not play, not a ring later.
      test_support::WaitUntil([&] { return log.Count(OxaEventWorkerFailed) != 0; });
      EXPECT_EQ(log.Count(OxaEventWorkerFailed), 1) << pace.name;
      EXPECT_EQ(ao_->WriteMultipleScans(1, codes.data(), nullptr), OXADAQ_ERR_UNDERRUN) << pace.name;
    } else {
      EXPECT_EQ(log.Count(OxaEventWorkerFailed), 0) << pace.name;
    }
    ASSERT_EQ(ao_->CleanUp(), 0) << pace.name;
  }
}

// A read in the Configured state starts the subsystem again: while a Stop tears the board down on
// one thread, a read on another must not restart what is being released (ThreadSanitizer and the
// emulator's reservation tell).
TEST_F(CorvaneBoard, AReadOnAnotherThreadNeverRestartsATeardownInProgress) {
  Session s;
  s.AddInput(0, -10, 10);
  s.AddInput(1, -10, 10);
  s.Buffered(20000.0, 50, 8);
  s.impl.timing.SetTimeout(200);
  ASSERT_EQ(ai_->Configure(&s.impl), 0);
  std::atomic<bool> done{false};
  std::atomic<int> unexpected{0};
  std::thread reader([&] {
    std::vector<std::uint16_t> raw(2 * 50);
    while (!done.load()) {
      const int result = ai_->ReadMultipleScans(50, raw.data(), nullptr);
      if (result != 0 && result != OXADAQ_ERR_INVALID_STATE && result != OXADAQ_ERR_TIMEOUT && result != OXADAQ_ERR_OVERRUN)
        unexpected.fetch_add(1);
    }
  });
  ASSERT_EQ(ai_->Start(), 0);
  for (int cycle = 0; cycle < 40; ++cycle) {
    // The reader restarts each run this thread stops.
    test_support::WaitUntil([&] { return ai_->GetState() == OxaDriverSessionStateRunning; });
    EXPECT_EQ(ai_->Stop(), 0) << "cycle " << cycle;
  }
  done.store(true);
  reader.join();
  EXPECT_EQ(unexpected.load(), 0);
  ASSERT_EQ(ai_->Stop(), 0);
  EXPECT_EQ(ai_->GetState(), OxaDriverSessionStateConfigured);
  ASSERT_EQ(ai_->CleanUp(), 0);
  EXPECT_EQ(cv::emu::reservation(0, AnalogIn).holder, cv::emu::Holder::None);
}

TEST_F(CorvaneBoard, ABoardCallThatFailsInTheWorkerReachesTheClientAsAFrameworkCode) {
  cv::emu::use_manual_clock(true);
  struct Case {
    const char* step;
    cv::Request request;
  };
  for (const Case& c : {Case{"set-up", cv::Request::InputAsyncInit}, Case{"buffer", cv::Request::RegisterBuffer},
                        Case{"loop", cv::Request::BufferState}}) {
    EventLog log;
    Session s;
    s.impl.AddEventListener(&log);
    s.OneInputRing();
    s.impl.timing.SetTimeout(600000);
    ASSERT_EQ(ai_->Configure(&s.impl), 0) << c.step;
    cv::emu::inject_fault(static_cast<int>(c.request), cv::kDrvIoError);
    std::vector<std::uint16_t> raw(100);
    if (c.request == cv::Request::BufferState) {
      EXPECT_EQ(ai_->Start(), 0) << c.step;
      Advance(0.1);
      EXPECT_EQ(ai_->ReadMultipleScans(100, raw.data(), nullptr), OXADAQ_ERR_PLUGIN) << c.step;
    } else {
      // A transfer the board will not set up (a buffer beyond what it can hold, say) is refused by
      // Start itself, which leaves the session Configured.
      EXPECT_EQ(ai_->Start(), OXADAQ_ERR_PLUGIN) << c.step;
      EXPECT_EQ(ai_->GetState(), OxaDriverSessionStateConfigured) << c.step;
    }
    cv::emu::clear_faults();
    ASSERT_EQ(ai_->CleanUp(), 0) << c.step;
  }
}

TEST_F(CorvaneBoard, AStopTheBoardRefusesStillFreesTheTransferForTheNextStart) {
  cv::emu::use_manual_clock(true);
  Session s;
  s.OneInputRing();
  ASSERT_EQ(ai_->Configure(&s.impl), 0);
  ASSERT_EQ(ai_->Start(), 0);
  cv::emu::inject_fault(static_cast<int>(cv::Request::InputAsyncStop), cv::kDrvIoError, 1);
  EXPECT_EQ(ai_->Stop(), OXADAQ_ERR_PLUGIN);
  EXPECT_EQ(ai_->GetState(), OxaDriverSessionStateConfigured);
  ASSERT_EQ(ai_->Start(), 0);
  Advance(0.1);
  std::vector<std::uint16_t> raw(100);
  EXPECT_EQ(ai_->ReadMultipleScans(100, raw.data(), nullptr), 0);
  ASSERT_EQ(ai_->CleanUp(), 0);
}

}  // namespace

namespace {

int Code(cv::Request r) { return static_cast<int>(r); }

TEST_F(CorvaneBoard, AStopEndsATransferInItsStepsOrder) {
  cv::emu::use_manual_clock(true);
  const std::initializer_list<cv::Request> steps{cv::Request::InputAsyncStop,  cv::Request::OutputAsyncStop, cv::Request::ClearUserEvents,
                                                 cv::Request::InputAsyncTerm,  cv::Request::OutputAsyncTerm, cv::Request::DetachNotifier,
                                                 cv::Request::UnregisterBuffer};
  Session in;
  in.OneInputRing();
  ASSERT_EQ(ai_->Configure(&in.impl), 0);
  ASSERT_EQ(ai_->Start(), 0);
  cv::emu::clear_request_log();
  ASSERT_EQ(ai_->Stop(), 0);
  EXPECT_EQ(CodesAmong(cv::emu::request_log(), steps),
            (std::vector<int>{Code(cv::Request::InputAsyncStop), Code(cv::Request::ClearUserEvents), Code(cv::Request::InputAsyncTerm),
                              Code(cv::Request::DetachNotifier), Code(cv::Request::UnregisterBuffer)}));
  Session out;
  out.AddOutput(0);
  out.Buffered(1000.0, 10, 2);
  ASSERT_EQ(ao_->Configure(&out.impl), 0);
  std::vector<std::uint16_t> codes(20, 0x800);
  ASSERT_EQ(ao_->WriteMultipleScans(20, codes.data(), nullptr), 0);
  cv::emu::clear_request_log();
  ASSERT_EQ(ao_->Stop(), 0);
  EXPECT_EQ(CodesAmong(cv::emu::request_log(), steps),
            (std::vector<int>{Code(cv::Request::OutputAsyncStop), Code(cv::Request::ClearUserEvents), Code(cv::Request::OutputAsyncTerm),
                              Code(cv::Request::DetachNotifier), Code(cv::Request::UnregisterBuffer)}));
}

// When a generation stops, the board is given the time its last frame takes to play: scans per
// frame / rate x channels, in milliseconds.
TEST_F(CorvaneBoard, AStoppedGenerationGivesTheBoardItsDrainTime) {
  cv::emu::use_manual_clock(true);
  Session out;
  out.AddOutput(0);
  out.AddOutput(1);
  out.Buffered(1.0, 100, 2);  // 100 / 1 x 2 = 200 ms
  ASSERT_EQ(ao_->Configure(&out.impl), 0);
  std::vector<std::uint16_t> codes(2 * 200, 0x800);
  ASSERT_EQ(ao_->WriteMultipleScans(200, codes.data(), nullptr), 0);
  const auto before = std::chrono::steady_clock::now();
  ASSERT_EQ(ao_->Stop(), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(200));
  ASSERT_EQ(ao_->CleanUp(), 0);
}

// Tests on boards of their own, each started by the test.
class CorvaneOwnBoards : public test_support::EmulatedBoards {
 protected:
  CorvaneOwnBoards() : EmulatedBoards(test_support::EmulatorClock::Real) {}
};
using CorvaneAnalogOutputBoard = CorvaneOwnBoards;
using CorvaneRates = CorvaneOwnBoards;

// Simple output on an analog-output board: configured, converting and started at Start, as on the
// multifunction boards.
TEST_F(CorvaneAnalogOutputBoard, SimpleOutputConfiguresEnablesAndStartsTheBoard) {
  UseBoards("0x14E");
  COxaCorvaneDriver driver;
  ASSERT_EQ(driver.Begin(std::make_unique<CCorvaneWinAPI>()), 0);
  auto* device = static_cast<COxaCorvaneDevice*>(driver.GetDevice(0, 0));
  ASSERT_NE(device, nullptr);
  auto* ao = static_cast<COxaCorvaneSubsystem*>(device->Subsystem(OxaSubsystemKindAO));
  Session s;
  s.AddOutput(0);
  s.AddOutput(3);
  ASSERT_EQ(ao->Configure(&s.impl), 0);
  cv::emu::clear_request_log();
  ASSERT_EQ(ao->Start(), 0);
  EXPECT_EQ(CodesAmong(cv::emu::request_log(), {cv::Request::AOutSetCfg, cv::Request::AOutEnableConv, cv::Request::AOutSwStartTrig}),
            (std::vector<int>{Code(cv::Request::AOutSetCfg), Code(cv::Request::AOutEnableConv), Code(cv::Request::AOutSwStartTrig)}));
  std::uint16_t scan[2] = {0x1234, 0x4321};
  EXPECT_EQ(ao->WriteSingleScan(scan), 0);
  const std::vector<std::uint32_t> shown = cv::emu::analog_output_codes(0);
  ASSERT_GE(shown.size(), 4u);
  EXPECT_EQ(shown[0], 0x1234u);
  EXPECT_EQ(shown[3], 0x4321u);
  ASSERT_EQ(ao->CleanUp(), 0);
}

// Above the board's rate a run could only end in time-outs: refused while configuring, and at
// Start when the rate was raised after. The channels share the board's samples per second, on a
// multiplexed converter and a simultaneous-sampling board alike; an external scan clock is not
// the rate's to judge.
TEST_F(CorvaneRates, ARateAboveTheBoardsIsRefusedWhenConfigured) {
  UseBoards("0x111,0x12D");
  COxaCorvaneDriver driver;
  ASSERT_EQ(driver.Begin(std::make_unique<CCorvaneWinAPI>()), 0);
  struct Case {
    const char* what;
    int board;
    int channels;
    double share;  // of the board's rate, per scan
    _tOxaTimingClockSource clock;
    int result;
  };
  const Case cases[] = {
      {"multiplexed, at the rate", 0, 4, 0.25, OxaTimingClockSourceInternal, 0},
      {"multiplexed, above it", 0, 4, 0.2501, OxaTimingClockSourceInternal, OXADAQ_ERR_INVALID_PARAMETER},
      {"multiplexed, one channel above it", 0, 1, 1.0001, OxaTimingClockSourceInternal, OXADAQ_ERR_INVALID_PARAMETER},
      {"multiplexed, external clock", 0, 4, 2.0, OxaTimingClockSourceExternal, 0},
      {"simultaneous, at the rate", 1, 4, 0.25, OxaTimingClockSourceInternal, 0},
      {"simultaneous, above it", 1, 4, 0.2501, OxaTimingClockSourceInternal, OXADAQ_ERR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* device = static_cast<COxaCorvaneDevice*>(driver.GetDevice(0, c.board));
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->IsAISimultaneous(), c.board == 1);
    auto* ai = static_cast<COxaCorvaneSubsystem*>(device->Subsystem(OxaSubsystemKindAI));
    Session s;
    s.impl.device = device;
    s.impl.kind = OxaSubsystemKindAI;
    for (int i = 0; i < c.channels; ++i) s.AddInput(i, -10, 10);
    s.Buffered(device->GetMaxAIRate() * c.share, 100, 4);
    s.impl.timing.SetScanClockSource(c.clock);
    EXPECT_EQ(ai->Configure(&s.impl), c.result);
    EXPECT_EQ(ai->GetState(), c.result == 0 ? OxaDriverSessionStateConfigured : OxaDriverSessionStateIdle);
    ASSERT_EQ(ai->CleanUp(), c.result == 0 ? 0 : OXADAQ_ERR_INVALID_STATE);
  }
  auto* device = static_cast<COxaCorvaneDevice*>(driver.GetDevice(0, 0));
  auto* ai = static_cast<COxaCorvaneSubsystem*>(device->Subsystem(OxaSubsystemKindAI));
  Session s;
  s.impl.device = device;
  s.impl.kind = OxaSubsystemKindAI;
  s.AddInput(0, -10, 10);
  s.Buffered(1000.0, 100, 4);
  ASSERT_EQ(ai->Configure(&s.impl), 0);
  s.impl.timing.SetScanRate(device->GetMaxAIRate() * 1.01);
  EXPECT_EQ(ai->Start(), OXADAQ_ERR_INVALID_PARAMETER);
  EXPECT_EQ(ai->GetState(), OxaDriverSessionStateConfigured);
  ASSERT_EQ(ai->CleanUp(), 0);
}

}  // namespace
