// The five workers on emulated boards, driven by the manual clock and manual pacers: their board
// words and geometry, the scope's trace of a known signal, the time-out and the board's event
// errors, failures that leave nothing reserved, and stops that return at once.
#include <cmath>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "corvane/corvane32.h"
#include "emulated_boards.h"
#include "wait_until.h"
#include "workers/TAnalogInput.h"
#include "workers/TAnalogOutput.h"
#include "workers/TCounter.h"
#include "workers/TDigitalWorkers.h"

namespace probex::test {
namespace {

using namespace std::chrono_literals;
using test_support::WaitUntil;

// Gathers the messages a worker reports, so that a test can compare the whole list. The handler
// may run on the worker's thread, hence the lock. It captures this object, so each test declares
// its Failures before the worker and lets it outlive the worker.
class Failures {
 public:
  std::function<void(const std::string&)> Handler() {
    return [this](const std::string& text) {
      std::lock_guard lock(mutex_);
      texts_.push_back(text);
    };
  }
  // Returns a copy made under the lock, so the caller can compare it while a worker is still able
  // to add to the list.
  std::vector<std::string> Texts() const {
    std::lock_guard lock(mutex_);
    return texts_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
};

class Workers : public test_support::EmulatedBoards {
 protected:
  // Settings shared by the analog input tests. The type bits 0x2 and range bits 0x4 turn up again
  // in the expected configuration words, and the 200 by 100 scope is the base of the frame length
  // and the pixel sums in the trace test.
  static AnalogInputParams Params(HANDLE adapter, std::uint32_t boardClass, std::uint32_t rate, std::uint32_t channels) {
    AnalogInputParams p;
    p.adapter = adapter;
    p.boardClass = boardClass;
    p.fifoSize = 1024;
    p.rate = rate;
    p.channels = channels;
    p.typeBits = 0x2;
    p.rangeBits = 0x4;
    p.scope = {0, 0, 200, 100};
    return p;
  }
  // A manual pacer for a worker, kept by the test.
  template <class Worker>
  static ManualPacer& ManualFor(Worker& worker) {
    // Moving the unique_ptr hands over ownership but leaves the pacer where it is, so the
    // reference stays usable for as long as the worker keeps this pacer. It must not be used once
    // the worker is gone.
    auto pacer = std::make_unique<ManualPacer>();
    ManualPacer& kept = *pacer;
    worker.SetPacer(std::move(pacer));
    return kept;
  }
  Failures failures_;
};

TEST_F(Workers, AnalogInputWordsAndGeometryOnAMultiplexedBoard) {
  UseBoards("0x111");
  TAnalogInput ai(Params(Open(0), 0x1, 50000, 4));
  ai.SetOnFailure(failures_.Handler());
  ASSERT_TRUE(ai.Resume());
  // The set-up runs on the worker's thread after Resume has returned. Once the start request 544
  // is recorded, the earlier requests are there to be examined.
  ASSERT_TRUE(WaitUntil([] { return !Requests(544).empty(); }));
  EXPECT_TRUE(Held(0, 1));
  const auto lent = Requests(1453);  // the client buffer: scan size, scans per frame, frames
  ASSERT_EQ(lent.size(), 1u);
  EXPECT_EQ(lent[0].words[0], 4u);
  EXPECT_EQ(lent[0].words[1], 625u);
  EXPECT_EQ(lent[0].words[2], 8u);
  const auto init = Requests(542);
  ASSERT_EQ(init.size(), 1u);
  EXPECT_EQ(init[0].words[1], 0xC8u | 0x2 | 0x4 | 0x600) << "configuration";
  EXPECT_EQ(init[0].words[2], kAnalogInEventMask);
  // On this board the divisor covers conversions, not scans: 50,000 scans of 4 channels are
  // 200,000 a second, and (164 + 1) * 200,000 = 33,000,000. The simultaneous board below reaches
  // the same product from its scan rate alone.
  EXPECT_EQ(ai.Geometry().divisor, 164u);
  // The divisor as the board runs it: 625 scans of 4 channels take 12.5 ms at 200,000 conversions a second.
  cv::emu::advance_clock(12400us);
  // 12.4 ms at 50,000 scans a second is 620 scans, five short of the frame of 625, so nothing may
  // be handed over yet. The next 100 us bring exactly those five.
  EXPECT_TRUE(Requests(553).empty());
  cv::emu::advance_clock(100us);
  ASSERT_TRUE(WaitUntil([] { return !Requests(553).empty(); }));
  ai.Stop();
  // Checked without waiting, because Stop has to return only after the worker has released the
  // subsystem.
  EXPECT_FALSE(Held(0, 1));
  EXPECT_TRUE(failures_.Texts().empty());
  EXPECT_EQ(Requests(524).size(), 1u) << "the buffer was given back";
}

TEST_F(Workers, TheScopeFollowsTheBoardsSignalFromTheRisingMiddle) {
  UseBoards("0x121");  // a simultaneous board: the scan clock is the rate
  cv::emu::AnalogSignal signal;
  // Starting at its peak with a period of 200 scans, the sine falls through zero at scan 50,
  // reaches its lowest point at 100 and rises through zero at 150. A trigger that ignored
  // direction would stop at 50.
  signal.waveform = cv::emu::Waveform::Sine;
  signal.amplitude = 2.0;
  signal.period = 200.0;
  signal.phase = 0.25;  // the peak at scan 0
  ASSERT_TRUE(cv::emu::set_analog_signal(0, 1, signal));
  AnalogInputParams p = Params(Open(0), 0x2, 10000, 2);
  p.activeChannel = 1;
  p.fifoSize = 512;
  TAnalogInput ai(p);
  // Drawing has a pacer of its own, so the test decides when a trace is made, apart from when
  // frames arrive on the board's clock.
  auto visual = std::make_unique<ManualPacer>();
  ManualPacer& draw = *visual;
  ai.SetVisualPacer(std::move(visual));
  ai.SetOnFailure(failures_.Handler());
  std::mutex mutex;
  std::vector<ScopeFrame> frames;
  ai.SetOnTrace([&](const ScopeFrame& f) {
    std::lock_guard lock(mutex);
    frames.push_back(f);
  });
  ASSERT_TRUE(ai.Resume());
  EXPECT_EQ(ai.Geometry().clockBits, 0x58u);
  // (3299 + 1) * 10,000 = 33,000,000: the two channels do not enter the divisor, since a
  // simultaneous board takes them in one scan.
  EXPECT_EQ(ai.Geometry().divisor, 3299u);
  // The double width leaves room for the trigger: with a trigger below 400 - 200 = 200, the 201
  // points from it onward end at scan 399 at the latest.
  ASSERT_EQ(ai.Geometry().scansPerFrame, 400u);  // twice the scope's width
  ASSERT_TRUE(draw.Reached());
  ASSERT_EQ(Requests(542).size(), 1u);
  EXPECT_EQ(Requests(542)[0].words[1], 0x58u | 0x2 | 0x4 | 0x600) << "continuous conversions, internal scan clock";
  ASSERT_TRUE(draw.Round());
  EXPECT_TRUE(frames.empty()) << "nothing to draw before the first frame";
  cv::emu::advance_clock(40ms);  // one frame of 400 scans
  // The round is let through only after both requests for the frame are recorded; an earlier round
  // could still find nothing to draw.
  ASSERT_TRUE(WaitUntil([] { return !Requests(553).empty() && !Requests(532).empty(); }));
  ASSERT_TRUE(draw.Round());
  ASSERT_EQ(frames.size(), 1u);
  const ScopeFrame& f = frames[0];
  EXPECT_EQ(f.channel, 1u);
  EXPECT_EQ(f.scanNumber, 0u);
  ASSERT_EQ(f.trace.points.size(), 201u);
  auto volts = [](std::size_t scan) { return cv::emu::analog_signal_volts(0, 1, scan); };
  // The trigger: the first scan near the middle that rises, before n - width.
  const std::size_t t = f.trace.trigger;
  EXPECT_GT(t, 140u);
  EXPECT_LT(t, 152u);
  // Near zero this sine moves about 0.063 V a scan, so the limit of 0.11 V admits only a scan or
  // so on either side of 150.
  EXPECT_LT(std::abs(volts(t)), 0.11);
  EXPECT_LT(volts(t), volts(t + 2));
  // No earlier scan may qualify. The limit of 0.09 V is a little tighter than the 0.11 V above,
  // which leaves a margin for the rounding of volts to board codes.
  for (std::size_t k = 1; k < t; ++k) EXPECT_FALSE(std::abs(volts(k)) < 0.09 && volts(k) < volts(k + 2)) << k;
  // Bipolar 10-V range on a 100-pixel scope: 5 pixels a volt around the middle line.
  for (int x = 0; x <= 200; ++x) {
    // Pixels count downwards, so a positive voltage lies above the middle line: 2 V gives 50 - 10
    // = 40. The tolerance of just over one pixel covers rounding to whole pixels.
    const double expected = 50 - 5.0 * volts(t + static_cast<std::size_t>(x));
    ASSERT_NEAR(f.trace.points[static_cast<std::size_t>(x)].y, expected, 1.01) << x;
  }
  // The next frame continues the signal; the channel switches on the next run.
  ai.SetActiveChannel(7);
  EXPECT_EQ(ai.ActiveChannel(), 1u) << "at most the last channel";
  ai.SetActiveChannel(0);
  // Both counts must pass this number before drawing, so the round sees the second frame and not
  // the first one again.
  const std::size_t handed = Requests(553).size();
  cv::emu::advance_clock(40ms);
  ASSERT_TRUE(WaitUntil([&] { return Requests(553).size() > handed && Requests(532).size() > handed; }));
  ASSERT_TRUE(draw.Round());
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1].scanNumber, 400u);
  EXPECT_EQ(frames[1].channel, 0u);
  ai.Stop();
  EXPECT_TRUE(failures_.Texts().empty());
}

TEST_F(Workers, TimeOutsAndTheBoardsErrorsEndTheRunAndGiveEverythingBack) {
  // Each case ends the run from the board's side, without a call to Stop, and must leave exactly
  // one message.
  struct Case {
    std::uint32_t events;  // raised on the board; 0: nothing comes at all
    const char* message;
  };
  const Case cases[] = {
      {0, "Time-out detected. Acquisition stopped"},
      {0x14000, "Buffer error detected"},
  };
  for (const Case& c : cases) {
    UseBoards("0x111");
    Failures failures;
    TAnalogInput ai(Params(Open(0), 0x1, 20000, 1));
    ai.SetOnFailure(failures.Handler());
    // With a time-out of 0 the wait expires at once, so the case needs neither real time nor the
    // emulated clock.
    if (c.events == 0) ai.SetEventTimeout(0);
    ASSERT_TRUE(ai.Resume());
    if (c.events != 0) {
      // Events are raised only once the worker has got as far as waiting or starting.
      ASSERT_TRUE(WaitUntil([] { return cv::emu::waiting_threads(0) > 0 || !Requests(544).empty(); }));
      ASSERT_TRUE(cv::emu::raise_user_events(0, 1, c.events));
    }
    ASSERT_TRUE(WaitUntil([&] { return ai.Finished(); })) << c.message;
    EXPECT_EQ(failures.Texts(), std::vector<std::string>{c.message});
    EXPECT_FALSE(Held(0, 1));
    // These counts are taken before Stop is called: the worker undoes its own set-up, each step
    // once, by the time it reports Finished.
    EXPECT_EQ(Requests(545).size(), 1u) << "stopped";
    EXPECT_EQ(Requests(543).size(), 1u) << "ended";
    EXPECT_EQ(Requests(524).size(), 1u) << "unregistered";
    ai.Stop();
    // Called by hand so that the next case starts with new boards and an empty record of requests;
    // the counts of one above depend on that.
    TearDown();
  }
}

TEST_F(Workers, AFailingStepIsShownAndOnlyWhatWasSetUpIsUndone) {
  struct Case {
    const char* boards;
    int faultCode;  // 0: none; the board itself refuses
    std::uint32_t boardClass;
    const char* message;
  };
  const Case cases[] = {
      {"0x111", 542, 0x1, "_CvAInAsyncInit failed with unknown error"},
      {"0x111", 1415, 0x1, "CvAdapterAcquireSubsystem failed with unknown error"},
      {"0x111", 544, 0x1, "_CvAInAsyncStart failed with unknown error"},
  };
  for (const Case& c : cases) {
    UseBoards(c.boards);
    cv::emu::inject_fault(c.faultCode, -9, 1);
    Failures failures;
    TAnalogInput ai(Params(Open(0), c.boardClass, 20000, 2));
    ai.SetOnFailure(failures.Handler());
    // Resume succeeds even in a run that is bound to fail, because it only starts the thread. The
    // failure arrives later through the handler.
    ASSERT_TRUE(ai.Resume());
    ASSERT_TRUE(WaitUntil([&] { return ai.Finished(); })) << c.message;
    EXPECT_EQ(failures.Texts(), std::vector<std::string>{c.message});
    EXPECT_FALSE(Held(0, 1)) << c.message;
    // Reserving the subsystem (1415) comes before the buffer is registered, so a failure there
    // leaves no buffer to give back. The other two steps fail after registration and need one
    // release.
    EXPECT_EQ(Requests(524).size(), c.faultCode == 1415 ? 0u : 1u) << c.message;
    TearDown();
  }
  // A digital board has no analog input: its refusal is shown and nothing stays reserved.
  UseBoards("0x14B");
  Failures failures;
  const HANDLE adapter = Open(0);
  TAnalogInput ai(Params(adapter, 0x20, 20000, 2));
  ai.SetOnFailure(failures.Handler());
  ai.SetEventTimeout(0);  // it may run, but nothing ever comes
  ASSERT_TRUE(ai.Resume());
  ASSERT_TRUE(WaitUntil([&] { return ai.Finished(); }));
  // Whether the board refuses a step or the zero time-out ends the wait, there must be one message
  // and no second one from the undoing.
  EXPECT_EQ(failures.Texts().size(), 1u);
  EXPECT_FALSE(Held(0, 1));
  // Parameters the bars never give are refused before the board is touched.
  for (const auto& [rate, channels] : {std::pair{0u, 1u}, std::pair{1000u, 0u}, std::pair{1000u, 65u}}) {
    Failures refused;
    TAnalogInput bad(Params(adapter, 0x1, rate, channels));
    bad.SetOnFailure(refused.Handler());
    ASSERT_TRUE(bad.Resume());
    ASSERT_TRUE(WaitUntil([&] { return bad.Finished(); }));
    EXPECT_EQ(refused.Texts(), std::vector<std::string>{"Sample rate or channel count out of range"});
    EXPECT_FALSE(Held(0, 1));
  }
  // Nor does a worker on no board at all.
  Failures none;
  TDigitalInput di(nullptr);
  di.SetOnFailure(none.Handler());
  ASSERT_TRUE(di.Resume());
  ASSERT_TRUE(WaitUntil([&] { return di.Finished(); }));
  EXPECT_EQ(none.Texts(), std::vector<std::string>{"CvAdapterAcquireSubsystem failed with unknown error"});
}

TEST_F(Workers, AStopDuringAQuietAcquisitionReturnsAtOnce) {
  UseBoards("0x111");
  TAnalogInput ai(Params(Open(0), 0x1, 1000, 1));
  ai.SetOnFailure(failures_.Handler());
  ASSERT_TRUE(ai.Resume());
  // The clock never moves, so no frame can complete and the worker stays in its wait until Stop. A
  // requested stop must not be reported as a failure either.
  ASSERT_TRUE(WaitUntil([] { return !Requests(544).empty(); }));
  ai.Stop();  // the 10 s wait is cut short by the stop event
  EXPECT_TRUE(ai.Finished());
  EXPECT_TRUE(failures_.Texts().empty());
  EXPECT_FALSE(Held(0, 1));
}

TEST_F(Workers, TheGeneratorPlaysTheBufferAndPicksItsWordsByClass) {
  struct Case {
    const char* board;
    std::uint32_t boardClass;
    std::uint32_t configuration;
  };
  for (const Case& c : {Case{"0x111", 0x1, 0xA001}, Case{"0x14E", 0x10, 0x4000A001}}) {
    UseBoards(c.board);
    const WaveTables tables = BuildWaveTables();
    const OutputScale scale = OutputScaleFor(c.boardClass == 0x1 ? 12 : 16);
    // Different amplitudes and shapes make the two channels distinguishable when the output codes
    // are compared below.
    const OutputBuffer words = FillOutputBuffer(tables, c.boardClass, scale, {20, Wave::Sine}, {10, Wave::Triangle});
    OutputFeed feed;
    // Published before Resume so that the first write finds words. The worker holds only a pointer
    // to the feed, which is therefore declared first and destroyed last.
    feed.Publish(words);
    TAnalogOutput ao(Open(0));
    ManualPacer& pacer = ManualFor(ao);
    ao.SetOnFailure(failures_.Handler());
    ao.SetRate(100000);
    ao.SetBoardClass(c.boardClass);
    ao.SetFeed(&feed);
    ASSERT_TRUE(ao.Resume());
    ASSERT_TRUE(pacer.Reached());
    EXPECT_EQ(pacer.LastInterval(), 100ms);
    EXPECT_TRUE(ao.Started());
    EXPECT_TRUE(Held(0, 2));
    ASSERT_EQ(Requests(812).size(), 1u);
    EXPECT_EQ(Requests(812)[0].words[0], c.configuration);
    EXPECT_EQ(Requests(813)[0].words[0], 109u) << "11 MHz / 100,000 - 1";
    ASSERT_EQ(Requests(823).size(), 1u);
    EXPECT_EQ(Requests(823)[0].words[0], 2048u);
    // 100 updates in a millisecond; the outputs show the word (or the pair) last played.
    cv::emu::advance_clock(1ms);
    const std::vector<std::uint32_t> codes = cv::emu::analog_output_codes(0);
    ASSERT_GE(codes.size(), 2u);
    // Class 0x1 packs both channels into one word, channel 0 in the low 12 bits and channel 1
    // above them, so 100 updates end on word 99. The other class spends one word per channel, so
    // 100 words are 50 pairs and the last pair is 98 and 99.
    if (c.boardClass == 0x1) {
      EXPECT_EQ(codes[0], words[99] & 0xFFF);
      EXPECT_EQ(codes[1], words[99] >> 12);
    } else {
      EXPECT_EQ(codes[0], words[98]);
      EXPECT_EQ(codes[1], words[99] & 0xFFFF);
    }
    // New words are written at the next round, and only then.
    ASSERT_TRUE(pacer.Round());
    EXPECT_EQ(Requests(823).size(), 1u);
    // The same words count as new: the worker goes by the act of publishing, not by a comparison
    // of contents.
    feed.Publish(words);
    ASSERT_TRUE(pacer.Round());
    EXPECT_EQ(Requests(823).size(), 2u);
    ao.Stop();
    EXPECT_FALSE(Held(0, 2));
    // Both values lie at the middle of the code range: 0x800 is 2048 of 4096 codes, 0x7FFF is
    // 32,767 of 65,536.
    EXPECT_EQ(cv::emu::analog_output_codes(0)[0], c.boardClass == 0x1 ? 0x800u : 0x7FFFu) << "reset at the end";
    EXPECT_TRUE(failures_.Texts().empty());
    TearDown();
  }
}

TEST_F(Workers, DigitalPollersReadAndWriteAtTheirRate) {
  UseBoards("0x111");
  // With the loopback off, the input shows what the test sets rather than what the output writes.
  ASSERT_TRUE(cv::emu::set_digital_loopback(0, false));
  ASSERT_TRUE(cv::emu::set_digital_input(0, 0, 0xA5));
  // The start value lies outside the 8-bit patterns used here, so a callback that never came would
  // be noticed.
  std::atomic<std::uint32_t> seen{0xFFFF};
  TDigitalInput in(Open(0));
  ManualPacer& inPace = ManualFor(in);
  in.SetOnFailure(failures_.Handler());
  in.SetOnValue([&](std::uint16_t v) { seen.store(v); });
  ASSERT_TRUE(in.Resume());
  ASSERT_TRUE(inPace.Reached());
  EXPECT_EQ(seen.load(), 0xA5u);
  EXPECT_EQ(inPace.LastInterval(), 20ms) << "rate 500";
  // The new rate counts from the next round: the interval is 10,000 ms divided by the rate, 20 ms
  // at 500 and 10 ms at 1000.
  in.SetRate(1000);
  ASSERT_TRUE(cv::emu::set_digital_input(0, 0, 0x5A));
  ASSERT_TRUE(inPace.Round());
  EXPECT_EQ(seen.load(), 0x5Au);
  EXPECT_EQ(inPace.LastInterval(), 10ms);

  std::atomic<std::uint32_t> next{0x3C}, shown{0};
  TDigitalOutput out(Open(0));
  ManualPacer& outPace = ManualFor(out);
  out.SetOnFailure(failures_.Handler());
  out.SetRate(1000);
  out.SetSource([&] { return next.load(); });
  out.SetOnValue([&](std::uint32_t v) { shown.store(v); });
  ASSERT_TRUE(out.Resume());
  ASSERT_TRUE(outPace.Reached());
  EXPECT_EQ(outPace.LastInterval(), 10ms) << "a write every 10 ms at rate 1000";
  // The first word is written before the first wait, so it is already on the board when the pacer
  // is reached.
  EXPECT_EQ(cv::emu::digital_state(0)->output_word, 0x3Cu);
  next.store(0xC3);
  ASSERT_TRUE(outPace.Round());
  EXPECT_EQ(shown.load(), 0xC3u);
  EXPECT_EQ(Requests(1012).back().words[0], 0xC3u);
  in.Stop();
  out.Stop();
  EXPECT_FALSE(Held(0, 3));
  EXPECT_FALSE(Held(0, 4));
  EXPECT_TRUE(failures_.Texts().empty());
  // A rate of 0 gives the 100 ms that a rate of 100 would give, instead of a division by zero.
  EXPECT_EQ(DigitalInterval(0), 100ms);
}

TEST_F(Workers, CountersAreConfiguredWrittenReadAndResetAtTheEnd) {
  UseBoards("0x111");
  TCounter counter(Open(0));
  ManualPacer& pacer = ManualFor(counter);
  counter.SetOnFailure(failures_.Handler());
  counter.SetClock(0, ClockBits(0, false));
  counter.SetClock(1, ClockBits(1, true));
  counter.SetClock(2, ClockBits(2, false));
  counter.SetGate(0, GateBits(0, true));
  counter.SetGate(1, GateBits(1, false));
  counter.SetGate(2, GateBits(2, true));
  std::atomic<bool> configured{false};
  std::atomic<int> displays{0};
  counter.SetOnConfigured([&] { configured.store(true); });
  counter.SetOnDisplay([&](const std::array<std::uint32_t, kCounters>&) { displays.fetch_add(1); });
  ASSERT_TRUE(counter.Resume());
  ASSERT_TRUE(pacer.Reached());
  EXPECT_TRUE(configured.load());
  EXPECT_EQ(pacer.LastInterval(), 10ms);
  ASSERT_EQ(Requests(1112).size(), 1u);
  // The clock and gate choices made before Resume are joined into a single configuration word,
  // 0x55D.
  EXPECT_EQ(Requests(1112)[0].words[0], 0x1u | 0xC | 0x10 | 0x40 | 0x400 | 0x100);
  EXPECT_EQ(Requests(1118).size(), 1u);
  for (int c = 0; c < kCounters; ++c) counter.SetMode(c, kSquareWave);
  counter.WriteCounter(0, CounterDivisor(50));
  // The divisor for bar position 50 is 1310 and sits above the low eight bits, which carry the
  // mode. The mode is therefore set before the counter is written.
  EXPECT_EQ(Requests(1114).back().words[0], (1310u << 8) | kSquareWave);
  // Counter 0 counts the 1 MHz timebase through its open external gate.
  const std::uint32_t before = counter.ReadCounter(0);
  // 100 us of a 1 MHz timebase are 100 counts, enough for a second reading to differ from the
  // first.
  cv::emu::advance_clock(100us);
  EXPECT_NE(counter.ReadCounter(0), before);
  EXPECT_EQ(Requests(1115).back().words[0], CounterLatchWord(0));
  ASSERT_TRUE(pacer.Round());
  // One display after one round: unlike the digital input, the counter worker shows nothing before
  // its first wait.
  EXPECT_EQ(displays.load(), 1);
  counter.Stop();
  EXPECT_EQ(Requests(1118).size(), 2u) << "reset again at the end";
  EXPECT_FALSE(Held(0, 5));
  EXPECT_TRUE(failures_.Texts().empty());
}

}  // namespace
}  // namespace probex::test
