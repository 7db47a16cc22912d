// The Corvane digital and counter subsystems over the emulated boards: Dev0 a multifunction board
// (one input and one output word, 82C54 counters), Dev1 a digital board (ports, DSP timers).
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <corvane/cv_protocol.h>
#include <oxadaq/OxaChannels.h>
#include <oxadaq/OxaError.h>
#include <oxadaq/OxaSessionImpl.h>

#include "OxaCorvaneDriver.h"
#include "corvane/emulator_control.h"
#include "emulated_boards.h"
#include "request_codes.h"
#include "wait_until.h"

namespace {

using namespace OxaDaq;
using namespace OxaCorvane;

// The same number picks the board in the driver's device list and in the emulator's calls, so both
// sides must list the two boards in the same order.
constexpr int kMultifunction = 0;
constexpr int kDigital = 1;

// The events a session hears, with the first input word of each change.
class ChangeLog : public IOxaEventListener {
 public:
  // Looks into the data only for a change event; for other events the pointer is left alone, as
  // its meaning depends on the event. Both lists grow under one lock, so a change that Count
  // reports already has its word in Inputs.
  void OnEvent(int event, void* data) override {
    const std::lock_guard<std::mutex> hold(lock_);
    events_.push_back(event);
    if (event == OxaEventDigitalInputChanged) inputs_.push_back(static_cast<const std::uint32_t*>(data)[0]);
  }
  int Count(int event) const {
    const std::lock_guard<std::mutex> hold(lock_);
    int n = 0;
    for (int e : events_) n += e == event ? 1 : 0;
    return n;
  }
  // Returns a copy made under the lock, so the caller can compare it while further events still
  // arrive.
  std::vector<std::uint32_t> Inputs() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return inputs_;
  }
  // Polls Count, which takes the lock anew at each look, so OnEvent can get in between. The count
  // runs from the log's creation and is not reset by waiting: to wait for the third change, pass
  // 3, not 1.
  bool WaitFor(int event, int count) const {
    return test_support::WaitUntil([&] { return Count(event) >= count; });
  }

 private:
  mutable std::mutex lock_;
  std::vector<int> events_;
  std::vector<std::uint32_t> inputs_;
};

// A session with the channels it refers to. The implementation keeps raw pointers in its channel
// list while this struct owns the objects, so a channel lives just as long as the session around
// it.
struct ChannelSession {
  COxaSessionImpl impl;
  std::vector<std::unique_ptr<COxaChannel>> owned;

  // The order of the calls is the order of the samples in a scan, whatever the indices. The index
  // is not checked here, which lets a test build a session with channel -1 or 8 and see the
  // subsystem refuse it. The returned pointer is for further settings and stays valid while the
  // session lives.
  template <typename Channel>
  Channel* Add(int index) {
    auto channel = std::make_unique<Channel>();
    channel->SetIndex(index);
    Channel* raw = channel.get();
    impl.channels.push_back(raw);
    // Updated after each channel, so that after three calls a scan is 3 samples wide.
    impl.dataStream.SetScanSize(static_cast<std::int32_t>(impl.channels.size()));  // as the core binds it
    owned.push_back(std::move(channel));
    return raw;
  }
  // Continuous clocked I/O on the internal clock, in frames of the given number of scans. Call it
  // before Configure. With 10 scans and 2 frames the session spans 20 scans, which is what the
  // output tests write to prime it.
  void Buffered(double rate, int scans, int frames) {
    impl.timing.SetMode(OxaTimingModeBufferedIO);
    impl.timing.SetScanClockSource(OxaTimingClockSourceInternal);
    impl.timing.SetScanRate(rate);
    impl.timing.SetDuration(OxaTimingDurationContinuous);
    impl.dataStream.SetNumberOfScans(scans);
    impl.dataStream.SetNumberOfFrames(frames);
  }
};

// Puts the real driver on two emulated boards. The clock runs in real time unless a test switches
// to the manual one, and each test starts with its own driver object.
class CorvaneDigitalCounter : public test_support::EmulatedBoards {
 protected:
  CorvaneDigitalCounter() : EmulatedBoards("0x111,0x24B", test_support::EmulatorClock::Real) {}
  void SetUp() override {
    EmulatedBoards::SetUp();
    // The emulated boards have to be up before this call, because the driver looks for its devices
    // here.
    ASSERT_EQ(driver_.Begin(std::make_unique<CCorvaneWinAPI>()), 0);
  }
  void TearDown() override {
    // Runs through the kinds by value, so it relies on the digital and counter kinds being
    // consecutive, from DI to CO. The results are dropped because a test may have cleaned up
    // already or ended halfway. It must come before the boards are torn down, as the clean-up
    // still talks to them.
    for (int board = 0; board < 2; ++board)
      for (int kind = OxaSubsystemKindDI; kind <= OxaSubsystemKindCO; ++kind) (void)Of(board, kind)->CleanUp();
    // The clock mode belongs to the emulator and not to this fixture, so it is put back for
    // whatever test runs next.
    cv::emu::use_manual_clock(false);
    EmulatedBoards::TearDown();
  }
  // The casts are unchecked: pass only a board that was found and a kind that it has.
  COxaCorvaneSubsystem* Of(int board, int kind) {
    auto* device = static_cast<COxaCorvaneDevice*>(driver_.GetDevice(0, board));
    return static_cast<COxaCorvaneSubsystem*>(device->Subsystem(kind));
  }
  // Moves the manual clock, so a test calls use_manual_clock(true) first. The time is cut to whole
  // nanoseconds: 0.12 s becomes 120,000,000 ns.
  static void Advance(double seconds) {
    cv::emu::advance_clock(std::chrono::nanoseconds(static_cast<std::int64_t>(seconds * 1e9)));
  }

  COxaCorvaneDriver driver_;
};

TEST_F(CorvaneDigitalCounter, MultifunctionOutputWordLoopsBackToTheInputWord) {
  COxaCorvaneSubsystem* out = Of(kMultifunction, OxaSubsystemKindDO);
  COxaCorvaneSubsystem* in = Of(kMultifunction, OxaSubsystemKindDI);
  ChannelSession so;
  so.Add<COxaDOChannel>(0);
  ChannelSession si;
  si.Add<COxaDIChannel>(0);
  ASSERT_EQ(out->Configure(&so.impl), 0);
  ASSERT_EQ(in->Configure(&si.impl), 0);
  ASSERT_EQ(out->Start(), 0);
  ASSERT_EQ(in->Start(), 0);
  // One channel makes a scan of one sample. The two values behind it are there to show up in the
  // output word if the write ran past the scan size.
  std::uint16_t scan[3] = {0x5A, 0x11, 0x22};
  ASSERT_EQ(out->WriteSingleScan(scan), 0);
  EXPECT_EQ(cv::emu::digital_state(kMultifunction)->output_word, 0x5Au);  // only the first sample goes out
  std::uint16_t read[1] = {0};
  ASSERT_EQ(in->ReadMultipleScans(1, read, nullptr), 0);
  EXPECT_EQ(read[0], 0x5A);
  EXPECT_EQ(in->GetTotalScans(), 0);  // no ring in simple I/O; the stream record counts instead
}

TEST_F(CorvaneDigitalCounter, DigitalBoardDrivesTheListedPortsAndReadsThemBack) {
  COxaCorvaneSubsystem* out = Of(kDigital, OxaSubsystemKindDO);
  COxaCorvaneSubsystem* in = Of(kDigital, OxaSubsystemKindDI);
  ChannelSession so;
  so.Add<COxaDOChannel>(1);
  so.Add<COxaDOChannel>(3);
  ChannelSession si;
  // Listed out of port order on purpose: the samples must come back as ports 3, 1, 0 and not
  // sorted by number.
  si.Add<COxaDIChannel>(3);
  si.Add<COxaDIChannel>(1);
  si.Add<COxaDIChannel>(0);
  ASSERT_EQ(out->Configure(&so.impl), 0);
  ASSERT_EQ(in->Configure(&si.impl), 0);
  ASSERT_EQ(out->Start(), 0);
  // Ports 1 and 3 give bits 1 and 3, 0x02 + 0x08 = 0x0A. Start alone has to turn these ports to
  // output, since nothing has been written yet.
  EXPECT_EQ(cv::emu::digital_state(kDigital)->output_banks, 0x0A);
  // Port 0 is not among the outputs, so the test can drive it from outside and tell it apart from
  // the two ports that are read back.
  ASSERT_TRUE(cv::emu::set_digital_input(kDigital, 0, 0x0F0F));
  std::uint16_t scan[2] = {0x1234, 0xBEEF};
  ASSERT_EQ(out->WriteSingleScan(scan), 0);
  ASSERT_EQ(in->Start(), 0);
  std::uint16_t read[3] = {};
  ASSERT_EQ(in->ReadSingleScan(read), 0);
  EXPECT_EQ(read[0], 0xBEEF);
  EXPECT_EQ(read[1], 0x1234);
  EXPECT_EQ(read[2], 0x0F0F);
}

TEST_F(CorvaneDigitalCounter, RefusesWhatTheBoardCannotServe) {
  struct Case {
    int board;
    int kind;
    int index;
    bool buffered;
    int expected;
  };
  // Each row is one session that Configure accepts and Start refuses. The buffered rows use
  // channels that are valid in themselves, so it is the clocked mode, or counter 1 in place of
  // counter 0, that brings the refusal.
  const Case cases[] = {
      {kDigital, OxaSubsystemKindDI, 8, false, OXADAQ_ERR_CHANNEL_NOT_FOUND},  // past the interrupt masks
      {kDigital, OxaSubsystemKindDO, -1, false, OXADAQ_ERR_CHANNEL_NOT_FOUND},
      {kMultifunction, OxaSubsystemKindDI, 0, true, OXADAQ_ERR_NOT_CAPABLE},  // no clocked digital data
      {kMultifunction, OxaSubsystemKindDO, 0, true, OXADAQ_ERR_NOT_CAPABLE},
      {kMultifunction, OxaSubsystemKindCI, 3, false, OXADAQ_ERR_CHANNEL_NOT_FOUND},
      {kDigital, OxaSubsystemKindCO, 5, false, OXADAQ_ERR_CHANNEL_NOT_FOUND},
      {kMultifunction, OxaSubsystemKindCI, 0, true, OXADAQ_ERR_NOT_CAPABLE},  // no clocked counter data
      {kDigital, OxaSubsystemKindCI, 1, true, OXADAQ_ERR_NOT_CAPABLE},        // the transfer samples counter 0
      {kDigital, OxaSubsystemKindCO, 0, true, OXADAQ_ERR_NOT_CAPABLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "board " << c.board << " kind " << c.kind << " index " << c.index);
    ChannelSession s;
    if (c.kind == OxaSubsystemKindDI) s.Add<COxaDIChannel>(c.index);
    else if (c.kind == OxaSubsystemKindDO) s.Add<COxaDOChannel>(c.index);
    else if (c.kind == OxaSubsystemKindCI) s.Add<COxaCIChannel>(c.index);
    else s.Add<COxaCOChannel>(c.index);
    if (c.buffered) s.Buffered(1000.0, 10, 2);
    COxaCorvaneSubsystem* subsystem = Of(c.board, c.kind);
    ASSERT_EQ(subsystem->Configure(&s.impl), 0);
    EXPECT_EQ(subsystem->Start(), c.expected);
    // A refused Start must leave the subsystem as Configure left it, neither running nor
    // unconfigured.
    EXPECT_EQ(subsystem->GetState(), OxaDriverSessionStateConfigured);
    // Releases the subsystem before the session goes out of scope, and frees it for a later row
    // that uses the same one.
    ASSERT_EQ(subsystem->CleanUp(), 0);
  }
}

TEST_F(CorvaneDigitalCounter, BufferedDigitalInputReadsTheDigitalBoardsPorts) {
  cv::emu::use_manual_clock(true);
  ASSERT_TRUE(cv::emu::set_digital_input(kDigital, 2, 0x4321));
  COxaCorvaneSubsystem* in = Of(kDigital, OxaSubsystemKindDI);
  ChannelSession s;
  s.Add<COxaDIChannel>(2);
  s.Buffered(1000.0, 50, 4);
  ASSERT_EQ(in->Configure(&s.impl), 0);
  ASSERT_EQ(in->Start(), 0);
  EXPECT_EQ(in->ConfigurationWord(), 0x8u);
  // The divisor is stored less one: 11 MHz / 1000 Hz = 11,000, so 10,999.
  EXPECT_EQ(in->ScanDivisor(), 10999u);
  std::vector<std::uint16_t> scans(100, 0);
  // With the manual clock no scan arrives until time is moved. The 120 scans cover the 100 read
  // below, so the read need not wait, and they stay within the 50 x 4 = 200 scans of the session.
  Advance(0.12);  // 120 scans: 11 MHz divided by 11,000
  ASSERT_EQ(in->ReadMultipleScans(100, scans.data(), nullptr), 0);
  for (std::uint16_t value : scans) ASSERT_EQ(value, 0x4321);
  ASSERT_EQ(in->Stop(), 0);
  ASSERT_EQ(in->Start(), 0);  // the driver buffer went back at Stop, so a new one can be taken
  ASSERT_EQ(in->Stop(), 0);
}

TEST_F(CorvaneDigitalCounter, BufferedDigitalOutputReachesTheBoard) {
  cv::emu::use_manual_clock(true);
  COxaCorvaneSubsystem* out = Of(kDigital, OxaSubsystemKindDO);
  ChannelSession s;
  s.Add<COxaDOChannel>(0);
  s.Buffered(1000000.0, 10, 2);
  ASSERT_EQ(out->Configure(&s.impl), 0);
  std::vector<std::uint16_t> scans(20);
  // Each scan gets its own value, 0x100 to 0x113, so that a lost, repeated or swapped scan shows.
  for (std::size_t i = 0; i < scans.size(); ++i) scans[i] = static_cast<std::uint16_t>(0x100 + i);
  ASSERT_EQ(out->WriteMultipleScans(20, scans.data(), nullptr), 0);  // primes and starts
  // Read by the same less-one rule as the input's divisor, 32 stands for a division by 33, so 1
  // MHz comes from 33 MHz here and not from the 11 MHz of the input.
  EXPECT_EQ(out->ScanDivisor(), 32u);
  EXPECT_EQ(out->ConfigurationWord(), 0x41u);
  // At 1 MHz this is the time of 10 scans, the first half of what was written.
  Advance(1e-5);
  const std::vector<std::uint32_t> sent = cv::emu::transfer_output(kDigital, DigitalOut);
  // A lower bound only, as the board may have taken more than the 10 scans that are compared.
  ASSERT_GE(sent.size(), 10u);
  // Only the low 16 bits are compared, which hold the one 16-bit sample of the scan.
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(sent[i] & 0xFFFFu, 0x100u + i) << i;
  ASSERT_EQ(out->Stop(), 0);
}

// Change detection on the multifunction board: the board's interrupt is raised by the test after
// it changed the input, as the board would.
class ChangeDetection : public CorvaneDigitalCounter {
 protected:
  // Brings the input to a known 0 and then starts the detection, so the first Change is measured
  // against that level. The listener is added before Start, so that it cannot miss an event. The
  // time-out is in milliseconds.
  void StartDetection(std::uint32_t edgeMask, _tOxaDigitalEdge edge, int timeoutMs) {
    // With the loopback on, the input word would follow the board's output word and not the value
    // set by the test.
    ASSERT_TRUE(cv::emu::set_digital_loopback(kMultifunction, false));
    ASSERT_TRUE(cv::emu::set_digital_input(kMultifunction, 0, 0));
    session_.impl.AddEventListener(&log_);
    session_.Add<COxaDIChannel>(0)->SetEdgeMask(edgeMask);
    session_.impl.timing.SetMode(OxaTimingModeChangeDetection);
    session_.impl.timing.SetScanEdge(edge);
    session_.impl.timing.SetTimeout(timeoutMs);
    in_ = Of(kMultifunction, OxaSubsystemKindDI);
    ASSERT_EQ(in_->Configure(&session_.impl), 0);
    ASSERT_EQ(in_->Start(), 0);
  }
  // The value is set before the interrupt is raised, because the input is read in answer to the
  // interrupt. Wait for the log before the next call: a second value set too early could replace
  // the first before it is read.
  void Change(std::uint32_t value) {
    ASSERT_TRUE(cv::emu::set_digital_input(kMultifunction, 0, value));
    ASSERT_TRUE(cv::emu::raise_user_events(kMultifunction, DigitalIn, 0x1));
  }

  // As fixture members, the session and the log are still alive when TearDown cleans up the
  // subsystem that was given them.
  ChannelSession session_;
  ChangeLog log_;
  COxaCorvaneSubsystem* in_ = nullptr;
};

TEST_F(ChangeDetection, EdgeMaskAndScanEdgeChooseTheLinesReported) {
  struct Case {
    _tOxaDigitalEdge edge;
    std::uint32_t config;
  };
  for (const Case c : {Case{OxaDigitalEdgeRising, 0x11}, Case{OxaDigitalEdgeFalling, 0x22}, Case{OxaDigitalEdgeBoth, 0x33}}) {
    ChannelSession s;
    s.Add<COxaDIChannel>(0)->SetEdgeMask(0x05);
    s.impl.timing.SetMode(OxaTimingModeChangeDetection);
    s.impl.timing.SetScanEdge(c.edge);
    COxaCorvaneSubsystem* in = Of(kMultifunction, OxaSubsystemKindDI);
    ASSERT_EQ(in->Configure(&s.impl), 0);
    ASSERT_EQ(in->Start(), 0);
    EXPECT_EQ(in->ConfigurationWord(), c.config);
    ASSERT_EQ(in->CleanUp(), 0);
  }
}

TEST_F(ChangeDetection, EveryChangeIsReportedInOrderAndSurvivesQuietPeriods) {
  StartDetection(0xFF, OxaDigitalEdgeBoth, 1);
  // Longer than the 1-ms time-out many times over: a quiet input must not end the detection.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // Each value differs from the one before it, starting from 0. The steps cover a line only rising
  // (0x01 to 0x03), only falling (0x03 to 0x02), both at once (0x02 to 0x80) and a return to all
  // lines low, which must be reported like any other change.
  const std::uint32_t values[] = {0x01, 0x03, 0x02, 0x80, 0x00, 0x7F};
  for (std::size_t i = 0; i < std::size(values); ++i) {
    Change(values[i]);
    // Waits for the running total, so each value has been reported before the next one replaces it
    // on the input.
    ASSERT_TRUE(log_.WaitFor(OxaEventDigitalInputChanged, static_cast<int>(i + 1)));
  }
  EXPECT_EQ(log_.Inputs(), std::vector<std::uint32_t>(std::begin(values), std::end(values)));
  // The synchronous reads take the same changes, oldest first, and none is lost.
  std::uint16_t scan[1] = {};
  // The listener has already heard all six changes. That must not use them up: the reads are
  // served from their own queue.
  for (std::uint32_t value : values) {
    ASSERT_EQ(in_->ReadSingleScan(scan), 0);
    EXPECT_EQ(scan[0], value);
  }
  EXPECT_EQ(log_.Count(OxaEventWorkerFailed), 0);
  // A normal stop is no failure.
  ASSERT_EQ(in_->Stop(), 0);
  EXPECT_EQ(log_.Count(OxaEventWorkerFailed), 0);
  EXPECT_EQ(in_->GetState(), OxaDriverSessionStateConfigured);
}

TEST_F(ChangeDetection, QueuedRequestIsCompletedWithItsOwnBuffer) {
  StartDetection(0xFF, OxaDigitalEdgeRising, 1000);
  // The listener handed over with one read, separate from the session's log. It records the last
  // event and its data, and counts the calls so that a double completion would show.
  struct Request : IOxaEventListener {
    void OnEvent(int e, void* data) override {
      const std::lock_guard<std::mutex> hold(lock);
      event = e;
      buffer = data;
      ++calls;
    }
    std::mutex lock;
    int event = -1;
    void* buffer = nullptr;
    int calls = 0;
  };
  static Request request;  // outlives the subsystem's hold on it, whatever fails
  static std::uint16_t scans[2] = {};
  // No change has happened yet, so success here only means that the request was queued. The buffer
  // has to stay valid until the request is completed.
  ASSERT_EQ(in_->ReadMultipleScans(2, scans, &request), 0);
  Change(0x04);
  ASSERT_TRUE(log_.WaitFor(OxaEventDigitalInputChanged, 1));
  Change(0x0C);
  ASSERT_TRUE(log_.WaitFor(OxaEventDigitalInputChanged, 2));
  ASSERT_EQ(in_->Stop(), 0);  // before the request goes
  const std::lock_guard<std::mutex> hold(request.lock);
  // One completion for the whole request, not one for each of the two changes. The data passed
  // along is the caller's own buffer.
  EXPECT_EQ(request.calls, 1);
  EXPECT_EQ(request.event, OxaEventTransferDone);
  EXPECT_EQ(request.buffer, scans);
  EXPECT_EQ(scans[0], 0x04);
  EXPECT_EQ(scans[1], 0x0C);
}

TEST_F(ChangeDetection, ReadWithoutAChangeTimesOutAndStops) {
  StartDetection(0xFF, OxaDigitalEdgeRising, 20);
  std::uint16_t scan[1] = {};
  // No change is raised, so the 20 ms run out. The time-out applies to a waiting read; a detection
  // that nobody reads from goes on through quiet periods.
  EXPECT_EQ(in_->ReadSingleScan(scan), OXADAQ_ERR_TIMEOUT);
  // The time-out also ends the acquisition: the subsystem is back in the configured state without
  // a call to Stop.
  EXPECT_EQ(in_->GetState(), OxaDriverSessionStateConfigured);
}

// --- Counters -----------------------------------------------------------------------------------

TEST_F(CorvaneDigitalCounter, UserCounterCountsAKnownInputFrequency) {
  cv::emu::use_manual_clock(true);
  ASSERT_TRUE(cv::emu::set_counter_input(kMultifunction, 1, 1000.0));
  COxaCorvaneSubsystem* ci = Of(kMultifunction, OxaSubsystemKindCI);
  ChannelSession s;
  auto* channel = s.Add<COxaCIChannel>(1);
  channel->SetCounterMode(OxaCounterModeCountEvents);
  channel->SetCounterSource(OxaCounterSourceInput);
  channel->SetCounterGate(OxaCounterGateInternal);
  ASSERT_EQ(ci->Configure(&s.impl), 0);
  ASSERT_EQ(ci->Start(), 0);
  Advance(0.25);
  std::uint16_t scan[1] = {};
  ASSERT_EQ(ci->ReadSingleScan(scan), 0);
  // 1000 Hz for 0.25 s gives 250 edges. The tolerance of one allows for where the first edge falls
  // relative to Start.
  EXPECT_NEAR(scan[0], 250, 1);
  ASSERT_EQ(ci->Stop(), 0);  // closes the software gate: the count stands
  // Lets time pass while the counter is stopped, then checks that the same configuration can be
  // started again.
  Advance(0.25);
  ASSERT_EQ(ci->Start(), 0);
  ASSERT_EQ(ci->Stop(), 0);
}

TEST_F(CorvaneDigitalCounter, UserCounterGeneratesAPulseTrainAndSharesTheReservation) {
  COxaCorvaneSubsystem* co = Of(kMultifunction, OxaSubsystemKindCO);
  COxaCorvaneSubsystem* ci = Of(kMultifunction, OxaSubsystemKindCI);
  ChannelSession so;
  auto* out = so.Add<COxaCOChannel>(2);
  out->SetCounterMode(OxaCounterModeGeneratePulseTrain);
  out->SetCounterSource(OxaCounterSourceClock);
  out->SetCounterGate(OxaCounterGateInternal);
  out->SetTick1(100);
  ChannelSession si;
  si.Add<COxaCIChannel>(0)->SetCounterMode(OxaCounterModeCountEvents);
  ASSERT_EQ(co->Configure(&so.impl), 0);
  ASSERT_EQ(ci->Configure(&si.impl), 0);  // the same reservation
  ASSERT_EQ(co->Start(), 0);
  // Taken from the emulated chip itself, so it shows what really reached counter 2 and not just
  // what the driver recorded.
  const auto state = cv::emu::counter_state(kMultifunction, 2);
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->mode, 3);  // square wave
  EXPECT_TRUE(state->gate);
  ASSERT_EQ(ci->CleanUp(), 0);  // the CO still holds the counters
  // Input and output hold the board's counter unit together. The first clean-up must not free it,
  // only the last one below.
  EXPECT_NE(cv::emu::reservation(kMultifunction, CounterTimer).holder, cv::emu::Holder::None);
  ASSERT_EQ(co->CleanUp(), 0);
  EXPECT_EQ(cv::emu::reservation(kMultifunction, CounterTimer).holder, cv::emu::Holder::None);
}

// The device's counter words are shared: the output's reset of the unit leaves the input's bits
// in them, so the output's set-up and stop write them back with its own.
TEST_F(CorvaneDigitalCounter, CounterOutputKeepsTheCounterInputsBits) {
  // The input is configured and started first, so that its bits already stand in the shared words
  // when the output begins its own set-up.
  COxaCorvaneSubsystem* ci = Of(kMultifunction, OxaSubsystemKindCI);
  COxaCorvaneSubsystem* co = Of(kMultifunction, OxaSubsystemKindCO);
  ChannelSession si;
  auto* in = si.Add<COxaCIChannel>(1);
  in->SetCounterMode(OxaCounterModeCountEvents);
  in->SetCounterSource(OxaCounterSourceClock);
  in->SetCounterGate(OxaCounterGateInternal);
  ChannelSession so;
  auto* out = so.Add<COxaCOChannel>(2);
  out->SetCounterMode(OxaCounterModeGeneratePulseTrain);
  out->SetCounterSource(OxaCounterSourceClock);
  out->SetCounterGate(OxaCounterGateExternal);
  out->SetTick1(100);
  ASSERT_EQ(ci->Configure(&si.impl), 0);
  ASSERT_EQ(ci->Start(), 0);
  // Picks the requests that touch the counters out of the log, in the order sent, each with its
  // first word. A reset is entered with 0, so its words play no part in the comparison.
  auto sent = [] {
    std::vector<std::pair<int, std::uint32_t>> seen;
    for (const cv::emu::LoggedRequest& r : cv::emu::request_log())
      if (r.code == static_cast<int>(cv::Request::UctSetCfg) || r.code == static_cast<int>(cv::Request::UctSwSetGate) ||
          r.code == static_cast<int>(cv::Request::UctReset) || r.code == static_cast<int>(cv::Request::UctWrite))
        seen.emplace_back(r.code, r.code == static_cast<int>(cv::Request::UctReset) ? 0u : r.words[0]);
    return seen;
  };
  constexpr int kCfg = static_cast<int>(cv::Request::UctSetCfg), kGate = static_cast<int>(cv::Request::UctSwSetGate),
                kReset = static_cast<int>(cv::Request::UctReset), kWrite = static_cast<int>(cv::Request::UctWrite);
  // Drops the input's own set-up from the log, so that only the output's requests are compared.
  cv::emu::clear_request_log();
  ASSERT_EQ(co->Configure(&so.impl), 0);
  ASSERT_EQ(co->Start(), 0);
  ASSERT_EQ(co->Stop(), 0);
  // The input's 0x404 with 0x10 for counter 2's clock gives 0x414, and 0x100 for its external gate
  // makes 0x514. The word written holds the count above the 82C54's control byte: 0x64 is the 100
  // ticks, and 0xB6 selects counter 2, low then high byte, mode 3, binary. In the gate word 0x2 is
  // bit 1, the input's counter 1.
  EXPECT_EQ(sent(), (std::vector<std::pair<int, std::uint32_t>>{
                        {kReset, 0},
                        {kCfg, 0x414},  // the input's 0x4 | 0x400 with counter 2's internal clock
                        {kWrite, 0x64B6},
                        {kCfg, 0x514},  // with the input's bits, counter 2's clock and external gate
                        {kGate, 0x2},   // the output's counter stopped, the input's gate left open
                        {kReset, 0},
                    }));
  ASSERT_EQ(co->CleanUp(), 0);
  ASSERT_EQ(ci->Stop(), 0);
}

TEST_F(CorvaneDigitalCounter, DspTimerCountsInputEdges) {
  COxaCorvaneSubsystem* ci = Of(kDigital, OxaSubsystemKindCI);
  ChannelSession s;
  auto* channel = s.Add<COxaCIChannel>(0);
  channel->SetCounterMode(OxaCounterModeCountEvents);
  channel->SetCounterSource(OxaCounterSourceClock);
  ASSERT_EQ(ci->Configure(&s.impl), 0);
  ASSERT_EQ(ci->Start(), 0);
  // The edges are given by hand and not by a frequency, so the count is exact although the clock
  // runs in real time.
  ASSERT_TRUE(cv::emu::pulse_dsp_timer_input(kDigital, 0, 25));
  std::uint16_t scan[1] = {};
  ASSERT_EQ(ci->ReadSingleScan(scan), 0);
  EXPECT_EQ(scan[0], 25);
  ASSERT_EQ(ci->Stop(), 0);
  EXPECT_EQ(*cv::emu::dsp_register(kDigital, 0xFFFF8F) & 0x1u, 0u);  // timer 0 disabled
}

TEST_F(CorvaneDigitalCounter, BufferedDspTimerSamplesAKnownInputFrequency) {
  cv::emu::use_manual_clock(true);
  ASSERT_TRUE(cv::emu::set_dsp_timer_input(kDigital, 0, 100000.0));
  COxaCorvaneSubsystem* ci = Of(kDigital, OxaSubsystemKindCI);
  ChannelSession s;
  auto* channel = s.Add<COxaCIChannel>(0);
  channel->SetCounterMode(OxaCounterModeCountEvents);
  channel->SetCounterSource(OxaCounterSourceClock);
  s.Buffered(50000.0, 50, 4);  // 11 MHz / 220: a scan each 20 us
  ASSERT_EQ(ci->Configure(&s.impl), 0);
  ASSERT_EQ(ci->Start(), 0);
  EXPECT_EQ(ci->ConfigurationWord(), 0x8u);
  EXPECT_EQ(ci->ScanDivisor(), 219u);
  // 2.1 ms at 50 kHz make 105 scans, a little more than the 100 read and well within the 50 x 4 =
  // 200 of the session.
  Advance(0.0021);
  // The DSP timers are 24 bits wide: the session's samples are 32-bit.
  std::vector<std::uint32_t> scans(100, 0);
  ASSERT_EQ(ci->ReadMultipleScans(100, scans.data(), nullptr), 0);
  // Two edges of the 100-kHz input per scan, counted from Start on.
  EXPECT_LE(scans[0], 3u);
  for (std::size_t i = 1; i < scans.size(); ++i) {
    // Taken in signed 64 bits, so that a count running backwards gives a negative step and not a
    // huge unsigned one. One to three edges are accepted, as the scan and the input edges need not
    // fall together.
    const auto step = static_cast<std::int64_t>(scans[i]) - static_cast<std::int64_t>(scans[i - 1]);
    ASSERT_TRUE(step >= 1 && step <= 3) << "scan " << i << ": " << scans[i - 1] << " then " << scans[i];
  }
  // 99 intervals of two edges each make 198. This catches a slow drift that the tolerance on the
  // single steps would let through.
  EXPECT_NEAR(static_cast<double>(scans[99] - scans[0]), 198.0, 2.0);
  ASSERT_EQ(ci->Stop(), 0);
  EXPECT_EQ(*cv::emu::dsp_register(kDigital, 0xFFFF8F) & 0x1u, 0u);  // timer 0 disabled
  ASSERT_EQ(ci->Start(), 0);  // the driver buffer and the transfer went back at Stop
  Advance(0.001);
  ASSERT_EQ(ci->ReadMultipleScans(10, scans.data(), nullptr), 0);
  EXPECT_LE(scans[0], 3u);  // counted anew from the second Start
  ASSERT_EQ(ci->Stop(), 0);
  ASSERT_EQ(ci->CleanUp(), 0);
  // Stop gives back the buffer and the transfer; the reservation of the timers is held until
  // CleanUp.
  EXPECT_EQ(cv::emu::reservation(kDigital, DSPCounter).holder, cv::emu::Holder::None);
}

TEST_F(CorvaneDigitalCounter, DspTimerPulseSetUpAndRefusedSources) {
  COxaCorvaneSubsystem* co = Of(kDigital, OxaSubsystemKindCO);
  {
    ChannelSession s;
    auto* channel = s.Add<COxaCOChannel>(0);
    channel->SetCounterMode(OxaCounterModeGeneratePulse);
    channel->SetCounterSource(OxaCounterSourceClock);
    ASSERT_EQ(co->Configure(&s.impl), 0);
    ASSERT_EQ(co->Start(), 0);
    EXPECT_EQ(*cv::emu::dsp_register(kDigital, 0xFFFF8E), 0xFFFFFFu);  // load
    EXPECT_EQ(*cv::emu::dsp_register(kDigital, 0xFFFF8D), 0xFFFFFFu);  // compare
    // The mask leaves out the low four bits and all above bit 15, so the check does not depend on
    // them.
    EXPECT_EQ(*cv::emu::dsp_register(kDigital, 0xFFFF8F) & 0xFFF0u, 0x70u);
    ASSERT_EQ(co->CleanUp(), 0);
  }
  {
    ChannelSession s;
    auto* channel = s.Add<COxaCOChannel>(1);
    channel->SetCounterMode(OxaCounterModeGeneratePulse);
    channel->SetCounterSource(OxaCounterSourceCounter0Out);
    ASSERT_EQ(co->Configure(&s.impl), 0);
    // Configure accepts the source and Start refuses it. The subsystem is still configured after
    // that, so the clean-up below is needed as after a good start.
    EXPECT_EQ(co->Start(), OXADAQ_ERR_INVALID_PARAMETER);
    ASSERT_EQ(co->CleanUp(), 0);
  }
}

}  // namespace

namespace {

TEST_F(CorvaneDigitalCounter, ABufferErrorOfADigitalOrCounterTransferIsTheBufferError) {
  cv::emu::use_manual_clock(true);
  struct Case {
    const char* what;
    int kind;
    std::uint32_t boardKind;
  };
  // The two kinds are the same subsystem in two numberings: the first selects it in the driver,
  // the second in the emulator.
  for (const Case& c : {Case{"digital input", OxaSubsystemKindDI, DigitalIn}, Case{"counter input", OxaSubsystemKindCI, DSPCounter},
                        Case{"digital output", OxaSubsystemKindDO, DigitalOut}}) {
    COxaCorvaneSubsystem* subsystem = Of(kDigital, c.kind);
    // Declared before the session, so it is destroyed after the session that refers to it.
    ChangeLog log;
    ChannelSession s;
    s.impl.AddEventListener(&log);
    if (c.kind == OxaSubsystemKindDI) s.Add<COxaDIChannel>(0);
    if (c.kind == OxaSubsystemKindCI) s.Add<COxaCIChannel>(0)->SetCounterMode(OxaCounterModeCountEvents);
    if (c.kind == OxaSubsystemKindDO) s.Add<COxaDOChannel>(0);
    s.Buffered(1000.0, 10, 2);
    // Ten minutes, so that a time-out cannot be what ends the transfer or the call below.
    s.impl.timing.SetTimeout(600000);
    ASSERT_EQ(subsystem->Configure(&s.impl), 0) << c.what;
    // Digital samples are 16 bits wide and those of the DSP timers 32, so the counter needs a
    // buffer of its own.
    std::vector<std::uint16_t> narrow(20, 0);
    std::vector<std::uint32_t> wide(20, 0);
    if (c.kind == OxaSubsystemKindDO) {
      ASSERT_EQ(subsystem->WriteMultipleScans(20, narrow.data(), nullptr), 0) << c.what;  // primes and starts
    } else {
      ASSERT_EQ(subsystem->Start(), 0) << c.what;
    }
    ASSERT_TRUE(cv::emu::raise_user_events(kDigital, c.boardKind, eBufferError)) << c.what;
    // The error is handled in the background. Waiting for the report first makes sure that the
    // next call meets a transfer that has already failed.
    ASSERT_TRUE(log.WaitFor(OxaEventWorkerFailed, 1)) << c.what;
    // The clock has not been moved, so no data has come in. The call has to return the stored
    // cause of the failure, for input and output alike.
    const int result = c.kind == OxaSubsystemKindDO ? subsystem->WriteMultipleScans(1, narrow.data(), nullptr)
                       : c.kind == OxaSubsystemKindCI ? subsystem->ReadMultipleScans(1, wide.data(), nullptr)
                                                      : subsystem->ReadMultipleScans(1, narrow.data(), nullptr);
    EXPECT_EQ(result, OXADAQ_ERR_BUFFER) << c.what;
    ASSERT_EQ(subsystem->CleanUp(), 0) << c.what;
  }
}

TEST_F(CorvaneDigitalCounter, ReservingTheCountersResetsTheUnitAndEveryStopStopsThem) {
  struct Case {
    const char* what;
    int board;
    int kind;
    cv::Request stopRequest;  // what stopping a counter sends
  };
  for (const Case& c : {Case{"82C54 input", kMultifunction, OxaSubsystemKindCI, cv::Request::UctSwSetGate},
                        Case{"82C54 output", kMultifunction, OxaSubsystemKindCO, cv::Request::UctSwSetGate},
                        Case{"DSP timer input", kDigital, OxaSubsystemKindCI, cv::Request::DspRegWrite}}) {
    COxaCorvaneSubsystem* counter = Of(c.board, c.kind);
    ChannelSession s;
    if (c.kind == OxaSubsystemKindCI) {
      auto* channel = s.Add<COxaCIChannel>(1);
      channel->SetCounterMode(OxaCounterModeCountEvents);
      channel->SetCounterGate(OxaCounterGateInternal);
    } else {
      auto* channel = s.Add<COxaCOChannel>(1);
      channel->SetCounterMode(OxaCounterModeGeneratePulseTrain);
      channel->SetCounterGate(OxaCounterGateInternal);
      channel->SetTick1(10);
    }
    // Cleared just before Configure, so that the first acquire and the first reset found are its
    // own.
    cv::emu::clear_request_log();
    ASSERT_EQ(counter->Configure(&s.impl), 0) << c.what;
    const std::vector<int> reserved = CodesAmong(cv::emu::request_log(), {cv::Request::AcquireSubsystem, cv::Request::UctReset});
    // Only this board has the 82C54 unit, so the order is checked for its two rows: the unit must
    // be reserved before it is reset.
    if (c.board == kMultifunction) {
      ASSERT_GE(reserved.size(), 2u) << c.what;
      EXPECT_EQ(reserved[0], static_cast<int>(cv::Request::AcquireSubsystem)) << c.what;
      EXPECT_EQ(reserved[1], static_cast<int>(cv::Request::UctReset)) << c.what;  // the unit starts from its reset state
    }
    ASSERT_EQ(counter->Start(), 0) << c.what;
    ASSERT_EQ(counter->Stop(), 0) << c.what;
    if (c.board == kMultifunction && c.kind == OxaSubsystemKindCI) {
      EXPECT_FALSE(cv::emu::counter_state(kMultifunction, 1)->gate) << c.what;  // the software gate closed
    }
    // The first Stop has sent its requests already; clearing them leaves just those of the second
    // one.
    cv::emu::clear_request_log();
    ASSERT_EQ(counter->Stop(), 0) << c.what;  // Configured: the counters are stopped all the same
    // Exactly one request: a Stop in the configured state must not be skipped as having nothing to
    // do, nor send the stop twice.
    EXPECT_EQ(CodesAmong(cv::emu::request_log(), {c.stopRequest}).size(), 1u) << c.what;
    ASSERT_EQ(counter->CleanUp(), 0) << c.what;
  }
}

}  // namespace
