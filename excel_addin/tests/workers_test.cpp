// The add-in's board workers: what they compute from their settings, and their runs on the
// emulated boards (board 0 a multifunction board, board 1 a digital-I/O board).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "AnalogInput.h"
#include "AnalogOutput.h"
#include "DigitalWorkers.h"
#include "corvane/corvane32.h"
#include "corvane/emulator_control.h"
#include "emulated_boards.h"
#include "registry/registry.h"
#include "vcl/Notifier.h"
#include "wait_until.h"
#include "win/winevent.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using cv::Request;
using test_support::WaitUntil;

TEST(AnalogInputRun, ClocksFramesAndTimeOuts) {
  // 999 Hz stays on the 11-MHz base; 1000 Hz takes 33 MHz and 0x600.
  AInRun slow = ComputeAInRun(999, 1, 0, 0, 0, 0, 0);
  EXPECT_EQ(slow.config, 0x58u);
  EXPECT_EQ(slow.baseClock, 11000000u);
  AInRun fast = ComputeAInRun(1000, 1, 0x1, 0x2, 0x4, 0, 0);
  EXPECT_EQ(fast.config, 0x65Fu);
  EXPECT_EQ(fast.baseClock, 33000000u);
  EXPECT_EQ(fast.listDivisor, 32999u);
  for (DWORD rate : {2'000'000u, 33'000'000u, 66'000'001u, 100'000'000u, 0xFFFFFFFFu})
    EXPECT_EQ(ComputeAInRun(rate, 1, 0, 0, 0, 0, 0).listDivisor, 26u) << "the clamp at " << rate;

  AInRun ten = ComputeAInRun(10, 1, 0, 0, 0, 0, 0);
  EXPECT_EQ(ten.scansPerFrame, 1u);
  EXPECT_EQ(ten.frames, 8192u);
  EXPECT_TRUE(ten.immediateUpdates);
  AInRun tenBusMaster = ComputeAInRun(10, 1, 0, 0, 0, 0, 2);
  EXPECT_EQ(tenBusMaster.scansPerFrame, 4096u);
  EXPECT_EQ(tenBusMaster.frames, 8u);

  AInRun four = ComputeAInRun(100000, 4, 0, 0, 0, 0, 0);
  EXPECT_EQ(four.scansPerFrame, 5000u);
  EXPECT_EQ(four.frames, 8u);
  EXPECT_EQ(four.timeoutMs, 4000u);
  EXPECT_FALSE(four.immediateUpdates);
  // 4096 scans a frame of 64 channels: the time-out's numerator passes 32 bits.
  EXPECT_EQ(ComputeAInRun(10, 64, 0, 0, 0, 0, 2).timeoutMs, 524288000u);
  AInRun triggered = ComputeAInRun(100000, 4, 0, 0, 0, 0x1800, 0);
  EXPECT_EQ(triggered.timeoutMs, INFINITE);
  EXPECT_TRUE(triggered.immediateUpdates);
}

TEST(AnalogInputRun, TransferModeFromEitherServiceKeyInAnyLetterCase) {
  using namespace corvane::registry;
  Store store;
  (void)store.DeleteTree(Root::LocalMachine, "SYSTEM\\CurrentControlSet\\Services");
  EXPECT_EQ(ReadTransferMode(), 0u);
  ASSERT_EQ(WriteDword(Root::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Corvane2k\\Parameters", "TransferMode", 2),
            Status::Ok);
  EXPECT_EQ(ReadTransferMode(), 2u);
  ASSERT_EQ(WriteDword(Root::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\corvane\\Parameters", "TransferMode", 3),
            Status::Ok);
  EXPECT_EQ(ReadTransferMode(), 3u);
  ASSERT_EQ(WriteString(Root::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\corvane\\Parameters", "TransferMode", "3"),
            Status::Ok);
  EXPECT_THROW(ReadTransferMode(), std::runtime_error);
  (void)store.DeleteTree(Root::LocalMachine, "SYSTEM\\CurrentControlSet\\Services");
}

TEST(AnalogOutputWords, BothBoardsWordFormats) {
  TFIFOBuffer fifo(64);
  auto put = [&](std::initializer_list<std::uint16_t> codes) {
    std::vector<std::uint16_t> v(codes);
    fifo.Put(v.data(), v.size());
  };
  DWORD block[kBlockWords];
  const DWORD list01[] = {0, 1};
  put({0x123, 0x456});
  ASSERT_EQ(PrepareOutputBlock(fifo, 2, true, list01, 2, block), 1u);
  EXPECT_EQ(block[0], 0x456123u);
  const DWORD list1[] = {1};
  put({0xFFF});
  ASSERT_EQ(PrepareOutputBlock(fifo, 1, true, list1, 1, block), 1u);
  EXPECT_EQ(block[0], 0xFFF800u);
  put({0x1000});  // above 12 bits: held at full scale, not spilled into the other output
  ASSERT_EQ(PrepareOutputBlock(fifo, 1, true, list1, 1, block), 1u);
  EXPECT_EQ(block[0], 0xFFF800u);

  const DWORD list35[] = {3, 5};
  put({0xAAAA, 0xBBBB, 0x0001});
  ASSERT_EQ(PrepareOutputBlock(fifo, 3, false, list35, 2, block), 3u);
  EXPECT_EQ(block[0], 0x230000u | 0xAAAA);
  EXPECT_EQ(block[1], 0x450000u | 0xBBBB);
  EXPECT_EQ(block[2], 0x230000u | 0x0001);
  EXPECT_EQ(fifo.Waiting(), 0);
}

TEST(CounterWords, ReadArithmeticAndConfiguration) {
  EXPECT_EQ(CounterReading(65535), 0u);
  EXPECT_EQ(CounterReading(1), 32767u);
  EXPECT_EQ(CounterReading(70000), 30535u);
  // External clock on counter 1, external gate on counter 2, the rest off.
  EXPECT_EQ(CounterConfiguration({0x1, 0xC, 0x10}, {0x200, 0x400, 0x100}), 0x71Du);
}

// ---- on the emulated boards ----

// The workers run on the real clock, unless a test holds it for its frames.
class BoardWorkers : public test_support::EmulatedBoards {
 protected:
  BoardWorkers() : EmulatedBoards("0x111,0x14B", test_support::EmulatorClock::Real) {}
  void SetUp() override {
    EmulatedBoards::SetUp();
    driver = OpenDriver(count);
    board0 = Open(0, Close::Checked);
    board1 = Open(1, Close::Checked);
    ASSERT_TRUE(driver && board0 && board1);
    cv::emu::clear_request_log();
  }
  void TearDown() override {
    cv::emu::use_manual_clock(false);
    EmulatedBoards::TearDown();
  }

  template <class Worker>
  static bool WaitReady(Worker& w) {
    return WaitUntil([&] { return w.IsReady(); });
  }

  vcl::RecordingNotifier notifier;
  HANDLE driver = nullptr, board0 = nullptr, board1 = nullptr;
  DWORD error = 0, count = 0;
};

TEST_F(BoardWorkers, DigitalOutputWritesFirstAlwaysAndChangesOnly) {
  {
    TDigitalOutput out(board0);
    out.WritePort(5);  // not ready: nothing
    out.Resume();
    ASSERT_TRUE(WaitReady(out));
    EXPECT_TRUE(Held(0, DigitalOut));
    out.WritePort(0);
    out.WritePort(0);
    out.WritePort(7);
    EXPECT_EQ(RequestCount(Request::DOutWrite), 2);
    EXPECT_EQ(cv::emu::digital_state(0)->output_word, 7u);
    out.Stop();
    out.WritePort(9);  // after the release: nothing reaches the board
    EXPECT_EQ(RequestCount(Request::DOutWrite), 2);
  }
  EXPECT_FALSE(Held(0, DigitalOut));
  EXPECT_TRUE(notifier.Messages().empty());
}

TEST_F(BoardWorkers, DigitalOutputGoesOnWithoutItsReservation) {
  ASSERT_TRUE(CvAdapterAcquireSubsystem(board0, &error, DigitalOut, 1));  // someone else holds it
  HANDLE other = nullptr;
  ASSERT_TRUE(_CvAdapterOpen(0, &error, &other));
  {
    TDigitalOutput out(other);
    out.Resume();
    ASSERT_TRUE(WaitReady(out));
    out.WritePort(3);
    EXPECT_EQ(RequestCount(Request::DOutWrite), 1);
  }
  EXPECT_TRUE(_CvAdapterClose(other, &error));
  EXPECT_TRUE(CvAdapterAcquireSubsystem(board0, &error, DigitalOut, 0));
}

TEST_F(BoardWorkers, BothDigitalWorkersShareTheDioBoardsOutputSubsystem) {
  {
    TDigitalInput in(board1);
    in.DioBoard = true;
    in.OutputMask = 0x1;
    TDigitalOutput out(board1);
    out.DioBoard = true;
    out.OutputMask = 0x1;
    in.Resume();
    ASSERT_TRUE(WaitReady(in));
    out.Resume();
    ASSERT_TRUE(WaitReady(out));
    EXPECT_TRUE(Held(1, DigitalIn));
    EXPECT_TRUE(Held(1, DigitalOut));
    ASSERT_TRUE(cv::emu::set_digital_loopback(1, false));
    ASSERT_TRUE(cv::emu::set_digital_input(1, 2, 0xBEEF));
    EXPECT_EQ(in.ReadDioPort(2), 0xBEEF);
    out.WriteDioPort(0, 0x1234);
    out.WriteDioPort(0, 0x1234);  // repeated values are written again
    EXPECT_EQ(RequestCount(Request::DioCmdWrite) >= 2, true);
    in.Stop();
    EXPECT_TRUE(Held(1, DigitalOut)) << "the output worker still uses it";
  }
  EXPECT_FALSE(Held(1, DigitalIn));
  EXPECT_FALSE(Held(1, DigitalOut));
  EXPECT_TRUE(notifier.Messages().empty());
}

TEST_F(BoardWorkers, CounterLoadsOnChangeAndReadsOnlyWhenReady) {
  TCounter counter(board0);
  EXPECT_EQ(counter.ReadCounter(0), 0u);
  EXPECT_EQ(RequestCount(Request::UctRead), 0) << "not ready: no board call";
  for (int i = 0; i < 3; ++i) {
    counter.SetMode(i, 0x36);
    counter.SetClock(i, 0x1u << (2 * i));
    counter.SetGate(i, 0x200u << i);
  }
  counter.Resume();
  ASSERT_TRUE(WaitReady(counter));
  counter.WriteCounter(1, 1000);
  counter.WriteCounter(1, 1000);
  EXPECT_EQ(RequestCount(Request::UctWrite), 1);
  (void)counter.ReadCounter(1);
  EXPECT_EQ(RequestCount(Request::UctRead), 1);
  EXPECT_EQ(RequestCount(Request::UctSwSetGate), 2);
  counter.Stop();
  EXPECT_FALSE(Held(0, CounterTimer));
  EXPECT_EQ(counter.ReadCounter(1), 0u);
}

TEST_F(BoardWorkers, AFailedReservationEndsTheInputWorkerWithItsMessage) {
  ASSERT_TRUE(CvAdapterAcquireSubsystem(board0, &error, DigitalIn, 1));
  HANDLE other = nullptr;
  ASSERT_TRUE(_CvAdapterOpen(0, &error, &other));
  {
    TDigitalInput in(other);
    in.Resume();
    in.Stop();
    EXPECT_FALSE(in.IsReady());
    EXPECT_EQ(in.ReadPort(), 0);
  }
  ASSERT_EQ(notifier.Messages().size(), 1u);
  // The refusal's own code, not the one the call before wrote.
  EXPECT_EQ(notifier.Messages()[0].text, "CvAdapterAcquireSubsystem failed with unknown error");
  EXPECT_TRUE(_CvAdapterClose(other, &error));
  EXPECT_TRUE(CvAdapterAcquireSubsystem(board0, &error, DigitalIn, 0));
}

// A buffered acquisition on the manual clock: every sample reaches the FIFO, in order.
TEST_F(BoardWorkers, AnalogInputHandsEverySampleToTheFifo) {
  constexpr DWORD kChannels = 4, kRate = 20000, kScans = 20000;
  for (int c = 0; c < int(kChannels); ++c)
    ASSERT_TRUE(cv::emu::set_analog_signal(0, c, {cv::emu::Waveform::Triangle, 9.0, 0.0, 997.0 + c, 0.1 * c}));
  cv::emu::use_manual_clock(true);
  TFIFOBuffer fifo(1 << 20);
  {
    TAnalogInput ai(board0);
    ai.Channels = kChannels;
    ai.ScanRate = kRate;
    ai.TypeBits = 0x2;
    ai.RangeBits = 0x4;
    for (DWORD c = 0; c < kChannels; ++c) ai.ChannelList[c] = c;
    ai.OnData = [&](const std::uint16_t* samples, DWORD n, DWORD step) {
      EXPECT_EQ(step, 1u);
      fifo.PutDroppingOnOverrun(samples, n);
    };
    ai.Resume();
    // The private event is taken after the start: a frame that came before it would only be
    // noticed at the time-out's restart, so the clock moves once the worker waits on it.
    ASSERT_TRUE(WaitUntil([&] { return RequestCount(Request::AttachNotifier) != 0; })) << "no notifier was attached";
    // Frames of 1000 scans, handed out one advance at a time so that the ring never overruns.
    for (DWORD scans = 0; scans < kScans; scans += 1000) {
      cv::emu::advance_clock(50ms);
      ASSERT_TRUE(WaitUntil([&] { return fifo.Waiting() >= std::int32_t((scans + 1000) * kChannels); }))
          << "the frames after " << scans << " scans";
    }
    ai.StopRun();
  }
  EXPECT_FALSE(Held(0, AnalogIn));
  EXPECT_EQ(RequestCount(Request::RegisterClientBuffer), RequestCount(Request::UnregisterBuffer));
  EXPECT_EQ(RequestCount(Request::AttachNotifier), RequestCount(Request::DetachNotifier));
  ASSERT_EQ(fifo.Waiting(), std::int32_t(kScans * kChannels));
  std::vector<std::uint16_t> raw(kScans * kChannels);
  ASSERT_EQ(fifo.Take(raw.data(), raw.size()), raw.size());
  std::vector<double> volts(raw.size());
  const DWORD list[] = {0, 1, 2, 3};
  ASSERT_TRUE(CvAInScanToVolts(board0, 0x6, kChannels, list, raw.data(), volts.data(), kScans));
  for (std::size_t i = 0; i < raw.size(); ++i)
    ASSERT_NEAR(volts[i], cv::emu::analog_signal_volts(0, int(i % kChannels), i / kChannels), 0.011) << "sample " << i;
  EXPECT_TRUE(notifier.Messages().empty()) << notifier.Messages()[0].text;
}

// No frame comes (the manual clock stands): the wait's time-out, 1000 ms for one channel at
// 1000 Hz, sets the transfer up again in the order the loop gives; a triggered run waits with no
// time-out until its stop event.
TEST_F(BoardWorkers, AnalogInputRestartsAfterATimeOutAndATriggeredOneWaitsForItsStop) {
  cv::emu::use_manual_clock(true);
  {
    TAnalogInput ai(board0);
    ai.Channels = 1;
    ai.ScanRate = 1000;
    ai.Resume();
    ASSERT_TRUE(WaitUntil([&] { return RequestCount(Request::InputAsyncInit) >= 2; }))
        << "no restart after the time-out";
    ai.StopRun();
  }
  std::vector<int> codes;
  for (const auto& r : cv::emu::request_log()) codes.push_back(r.code);
  auto at = [&](Request code, std::size_t from) {
    return std::size_t(std::find(codes.begin() + std::ptrdiff_t(from), codes.end(), int(code)) - codes.begin());
  };
  const std::size_t started = at(Request::AttachNotifier, 0);
  const std::size_t stop = at(Request::InputAsyncStop, started), term = at(Request::InputAsyncTerm, stop),
                    detach = at(Request::DetachNotifier, term), init = at(Request::InputAsyncInit, detach),
                    start = at(Request::InputAsyncStart, init), attach = at(Request::AttachNotifier, start);
  EXPECT_LT(attach, codes.size()) << "the restart's steps, in order";
  EXPECT_FALSE(Held(0, AnalogIn));

  {
    TAnalogInput ai(board0);
    ai.Channels = 1;
    ai.ScanRate = 1000;
    ai.TriggerBits = 0x1800;
    ai.Resume();
    ASSERT_TRUE(WaitUntil([&] { return RequestCount(Request::AttachNotifier) >= 3; }))
        << "the triggered run never waits";
    // The stop event wakes the wait at once; a stop that left it to a time-out would wait for
    // ever here, so the bound only has to be one a held-up test thread meets.
    const auto before = std::chrono::steady_clock::now();
    ai.StopRun();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 60s);
  }
  EXPECT_EQ(RequestCount(Request::InputAsyncInit), 3) << "no restart without a time-out";
  EXPECT_FALSE(Held(0, AnalogIn));
  EXPECT_TRUE(notifier.Messages().empty()) << notifier.Messages()[0].text;
}

// Each driver event writes the block prepared at the one before and prepares the next: every
// code reaches the board once, in order; an empty FIFO still re-arms and re-triggers.
TEST_F(BoardWorkers, AnalogOutputWritesEveryWordInOrder) {
  TFIFOBuffer fifo(8192);
  constexpr int kCodes = 3000;
  std::vector<std::uint16_t> codes(kCodes);
  for (int i = 0; i < kCodes; ++i) codes[std::size_t(i)] = static_cast<std::uint16_t>((i * 7) & 0xFFF);
  fifo.Put(codes.data(), codes.size());
  ASSERT_TRUE(cv::emu::clear_analog_output_blocks(0));
  {
    TAnalogOutput ao(board0);
    ao.ScanRate = 1000;
    ao.BoardClass = 0x1;
    ao.Channels = 2;
    ao.ChannelList[0] = 0;
    ao.ChannelList[1] = 1;
    ao.Fifo = &fifo;
    ao.Resume();
    // The software start trigger is the last call of the start and of each event's handling.
    auto triggered = [&] { return RequestCount(Request::AOutSwStartTrig); };
    ASSERT_TRUE(WaitUntil([&] { return triggered() != 0; })) << "no start trigger";
    ASSERT_EQ(triggered(), 1);
    for (int event = 1; event <= 5; ++event) {
      ASSERT_TRUE(cv::emu::raise_user_events(0, AnalogOut, eDataReady));
      ASSERT_TRUE(WaitUntil([&] { return triggered() != event; })) << "event " << event << " handled";
      ASSERT_EQ(triggered(), event + 1) << "event " << event;
      EXPECT_EQ(RequestCount(Request::SetUserEvents), event + 1) << "event " << event << " re-armed";
    }
    EXPECT_EQ(RequestCount(Request::AOutSwStartTrig), 6) << "the start and every event re-trigger";
    ao.Stop();
  }
  std::vector<std::uint32_t> words;
  for (const auto& block : cv::emu::analog_output_blocks(0)) words.insert(words.end(), block.words.begin(), block.words.end());
  ASSERT_EQ(words.size(), std::size_t(kCodes / 2));
  for (std::size_t s = 0; s < words.size(); ++s)
    ASSERT_EQ(words[s], std::uint32_t(codes[2 * s]) | std::uint32_t(codes[2 * s + 1]) << 12) << "scan " << s;
  EXPECT_FALSE(Held(0, AnalogOut));
  EXPECT_EQ(RequestCount(Request::AttachNotifier), RequestCount(Request::DetachNotifier));
  EXPECT_TRUE(notifier.Messages().empty()) << notifier.Messages()[0].text;
}

// In wave-generator mode only the first block goes out (the board replays it): after it the
// worker neither prepares nor re-arms.
TEST_F(BoardWorkers, WaveModeWritesOnlyTheFirstBlock) {
  TFIFOBuffer fifo(8192);
  std::vector<std::uint16_t> codes(3000, 0x321);
  fifo.Put(codes.data(), codes.size());
  ASSERT_TRUE(cv::emu::clear_analog_output_blocks(0));
  {
    TAnalogOutput ao(board0);
    ao.ScanRate = 1000;
    ao.BoardClass = 0x1;
    ao.WaveGenerator = true;
    ao.Channels = 2;
    ao.ChannelList[1] = 1;
    ao.Fifo = &fifo;
    ao.Resume();
    auto triggered = [&] { return RequestCount(Request::AOutSwStartTrig); };
    ASSERT_TRUE(WaitUntil([&] { return triggered() != 0; })) << "no start trigger";
    ASSERT_TRUE(cv::emu::raise_user_events(0, AnalogOut, eDataReady));
    ASSERT_TRUE(WaitUntil([&] { return triggered() != 1; })) << "the first event not handled";
    ASSERT_TRUE(cv::emu::raise_user_events(0, AnalogOut, eDataReady));
    ASSERT_TRUE(WaitUntil([] { return !cv::emu::analog_output_blocks(0).empty(); })) << "no block written";
    ao.Stop();
    EXPECT_EQ(ao.BlockSize, 2048u);
  }
  auto blocks = cv::emu::analog_output_blocks(0);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].words.size(), 1024u);
  EXPECT_EQ(blocks[0].words[0], 0x321321u);
  EXPECT_EQ(RequestCount(Request::AOutSwStartTrig), 2) << "no re-trigger after the first block";
  EXPECT_EQ(fifo.Waiting(), 3000 - 2048);
  for (const auto& r : cv::emu::request_log()) {
    if (r.code == int(Request::AOutSetCfg)) {
      EXPECT_EQ(r.words[0], 0x40002001u);
    }
  }
}

// The driver's stop or time-out fetches nothing, and the events are re-armed.
TEST_F(BoardWorkers, AnalogInputFetchesNothingWhenTheDriverStopped) {
  cv::emu::use_manual_clock(true);
  {
    TAnalogInput ai(board0);
    ai.Channels = 1;
    ai.ScanRate = 1000;
    ai.TriggerBits = 0x1800;  // no time-out: nothing but the raised events wakes it
    int handed = 0;
    ai.OnData = [&](const std::uint16_t*, DWORD, DWORD) { ++handed; };
    ai.Resume();
    ASSERT_TRUE(WaitUntil([] { return RequestCount(Request::AttachNotifier) != 0; })) << "no notifier was attached";
    ASSERT_TRUE(cv::emu::raise_user_events(0, AnalogIn, eAcqStopped | eDataReady));
    ASSERT_TRUE(WaitUntil([] { return RequestCount(Request::SetUserEvents) != 0; })) << "the events not re-armed";
    ai.StopRun();
    EXPECT_EQ(handed, 0);
  }
  EXPECT_EQ(RequestCount(Request::GetUserEvents), 1);
  EXPECT_EQ(RequestCount(Request::SetUserEvents), 1);
  EXPECT_EQ(RequestCount(Request::BufferState), 0) << "no scans fetched";
}

// A failure at any board call of the start leaves nothing held once the worker has ended.
TEST_F(BoardWorkers, AnalogInputStoppedAtAnyStepHoldsNothing) {
  const std::pair<Request, const char*> steps[] = {
      {Request::RegisterClientBuffer, "_CvRegisterBuffer failed with unknown error"},
      {Request::InputAsyncInit, "_CvAInAsyncInit failed with unknown error"},
      {Request::InputAsyncStart, "_CvAInAsyncStart failed with unknown error"},
      {Request::AttachNotifier, "_CvSetPrivateEvent failed with unknown error"},
      {Request::GetUserEvents, "_CvGetUserEvents failed with unknown error"},
      {Request::SetUserEvents, "_CvSetUserEvents failed with unknown error"},
  };
  for (auto [step, name] : steps) {
    cv::emu::clear_faults();
    cv::emu::clear_request_log();
    notifier.Clear();
    cv::emu::inject_fault(static_cast<int>(step), -13, 1);
    {
      TAnalogInput ai(board0);
      ai.Channels = 2;
      ai.ScanRate = 100000;
      ai.OnData = [](const std::uint16_t*, DWORD, DWORD) {};
      ai.Resume();
      // The first data come within a frame (50 ms of real time); the failure ends the run.
      EXPECT_TRUE(WaitUntil([&] { return !notifier.Messages().empty(); })) << "no failure reported at " << int(step);
      ai.StopRun();
    }
    ASSERT_FALSE(notifier.Messages().empty()) << int(step);
    EXPECT_EQ(notifier.Messages()[0].text, name);
    EXPECT_FALSE(Held(0, AnalogIn)) << int(step);
    EXPECT_EQ(RequestCount(Request::RegisterClientBuffer) - (step == Request::RegisterClientBuffer),
              RequestCount(Request::UnregisterBuffer))
        << int(step);
    EXPECT_EQ(RequestCount(Request::AttachNotifier) - (step == Request::AttachNotifier),
              RequestCount(Request::DetachNotifier))
        << int(step);
    EXPECT_EQ(RequestCount(Request::InputAsyncInit) - (step == Request::InputAsyncInit),
              RequestCount(Request::InputAsyncTerm))
        << int(step);
  }
}

}  // namespace
}  // namespace quillon
