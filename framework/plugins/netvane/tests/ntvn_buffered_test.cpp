// Buffered transfers of the Netvane plug-in on the emulator's manual clock: what reaches the
// module (argument words, filter coefficients, engine and connection counts), what the worker
// delivers, and how each failing step ends the run.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <netvane/NtvnLib.h>
#include <netvane/emulator.h>
#include <oxadaq/OxaException.h>
#include <oxadaq/OxaReaders.h>
#include <oxadaq/OxaSession.h>
#include <oxadaq/OxaWriters.h>

#include "CapturedTrace.h"
#include "DriverConformance.h"
#include "emu/layers.h"
#include "ntvn_test_support.h"
#include "wait_until.h"

using namespace OxaDaq;
namespace emu = ntvn::emu;
using conformance::ErrorOf;
using ntvn_test::Address;
using namespace std::chrono_literals;
using test_support::WaitUntil;

namespace {

// What the plug-in's worker delivers to the session.
class Recorder : public IOxaEventListener {
 public:
  void OnEvent(int event, void* data) override {
    const std::lock_guard<std::mutex> hold(lock_);
    events_.emplace_back(event, data);
  }
  std::vector<std::pair<int, void*>> Events() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return events_;
  }
  // The code of the first failure event, 0 while none came.
  int Failure() const {
    for (const auto& [event, data] : Events())
      if (event == OxaEventWorkerFailed) return static_cast<int>(reinterpret_cast<std::intptr_t>(data));
    return 0;
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::pair<int, void*>> events_;
};

class NtvnBuffered : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { emu::use_manual_clock(true); }

  emu::Module& Serve(int n, const char* layers) {
    module_ = std::make_unique<emu::Module>(emu::ModuleSetup{Address(n), 6334, *emu::parse_layers(layers)});
    address_ = n;
    return *module_;
  }
  std::string Resource(const std::string& rest) const { return "ntvn://" + Address(address_) + "/" + rest; }
  // A continuous run of frames of `scans` scans, `frames` to the ring, with the listener attached.
  void Buffered(COxaSession& session, std::int32_t scans, double rate, std::int32_t frames, bool tolerated = false,
                _tOxaTimingDuration duration = OxaTimingDurationContinuous) {
    session.GetDataStream()->SetNumberOfFrames(frames);
    session.GetDataStream()->SetOverUnderRun(tolerated ? 1 : 0);
    session.ConfigureTimingForBufferedIO(scans, OxaTimingClockSourceInternal, rate, OxaDigitalEdgeRising, duration);
    session.GetTiming()->SetConvertClockSource(OxaTimingClockSourceInternal);
    session.GetTiming()->SetTimeout(60000);  // emulator time: only what the test advances
    session.GetImpl()->AddEventListener(&recorder_);
  }
  // Emulator time moves on: the module has moved the frames due and answered the waits when this
  // returns, but the worker takes them on its own thread, so a test waits for what it delivers.
  static void Advance(std::chrono::nanoseconds step) { emu::advance_clock(step); }

  std::unique_ptr<emu::Module> module_;
  int address_ = 0;
  Recorder recorder_;
};

std::uint16_t Expected0x201(std::uint32_t entry, int channel, std::uint64_t scan) {
  const emu::ModelTraits& traits = *emu::traits_of(0x201);
  return static_cast<std::uint16_t>(emu::encode_input(traits, entry, emu::signal_volts(emu::default_signal(traits, channel), scan), 2, 0));
}

TEST_F(NtvnBuffered, InputFramesArriveInOrderWithTheColdJunctionStripped) {
  emu::Module& module = Serve(30, "0x201");
  ASSERT_TRUE(module.set_cold_junction(0, 25.0));
  ASSERT_TRUE(module.set_analog_signal(0, 1, {emu::Waveform::Dc, 0.0, 0.0, 100}));
  COxaSession session;
  session.CreateAIChannel(Resource("Dev0/ai0"), -10, 10, OxaAIChannelInputModeSingleEnded);
  session.CreateTCChannel(Resource("Dev0/ai1"), 0, 100, OxaThermocoupleTypeK, OxaTemperatureScaleCelsius, OxaCJCTypeBuiltIn, 0,
                          "", OxaAIChannelInputModeDifferential);
  Buffered(session, 10, 1000.0, 4);  // a ring of 40 scans
  session.Start();
  // The module scans the cold junction as a third channel; the caller's scans have two.
  const auto blocks = module.control_blocks();
  ASSERT_EQ(blocks.size(), 1u);
  ASSERT_EQ(blocks[0].channel_list.size(), 3u);
  EXPECT_EQ(blocks[0].channel_list[2] & 0xFFu, 24u);
  COxaAnalogRawReader reader(session.GetDataStream());
  std::vector<std::uint16_t> raw(15 * 2);
  std::uint64_t first = 0;
  // Reads of a frame and a half, the third across the ring's end. The clock moves only to the
  // frames each read needs: the scans not yet read stay within the ring whether the worker or the
  // reader comes first, so no overrun can depend on which thread runs.
  std::int64_t frames = 0;
  for (int read = 0; read < 4; ++read) {
    for (; frames * 10 < (read + 1) * 15; ++frames) Advance(10ms);
    ASSERT_EQ(ErrorOf([&] { reader.ReadMultipleScans(15, raw.data()); }), 0) << "read " << read;
    for (std::uint64_t s = 0; s < 15; ++s)
      ASSERT_EQ(raw[s * 2], Expected0x201(blocks[0].channel_list[0], 0, first + s)) << "scan " << first + s;
    first += 15;
  }
  EXPECT_EQ(session.GetDataStream()->GetTotalScans(), 60);
  // 0 V on the thermocouple reads the cold junction's temperature.
  std::vector<double> scaled(2);
  ASSERT_EQ(session.GetImpl()->driverSession->ConvertRawToScaled(raw.data(), scaled.data(), 1, 2), 0);
  EXPECT_NEAR(scaled[1], 25.0, 0.5);
  session.CleanUp();
  EXPECT_TRUE(module.control_blocks().empty());  // Stop destroyed the module's buffer
  EXPECT_EQ(recorder_.Failure(), 0);
}

TEST_F(NtvnBuffered, ArgumentWordsReachTheModule) {
  emu::Module& module = Serve(31, "0x202,0x301,0x205");
  struct Row {
    const char* what;
    std::string resource;
    bool input;
    bool tolerated;
    _tOxaTriggerSource trigger;
    _tOxaDigitalEdge edge;
    std::uint32_t config;
    std::uint32_t entry;  // the first channel-list entry
    std::uint32_t mode;
  };
  const Row rows[] = {
      {"differential input, ±1.5 V", Resource("Dev0/ai2"), true, true, OxaTriggerSourceImmediate, OxaDigitalEdgeRising,
       0x25417, 0x8000 | 0x100 | 2, 6},
      {"external start on the rising edge", Resource("Dev0/ai2"), true, false, OxaTriggerSourceExternal, OxaDigitalEdgeRising,
       0x25457, 0x8000 | 0x100 | 2, 2},
      {"external start on both edges", Resource("Dev0/ai2"), true, false, OxaTriggerSourceExternal, OxaDigitalEdgeBoth, 0x254D7,
       0x8000 | 0x100 | 2, 2},
      {"0x205 clock bits, ±1 V", Resource("Dev2/ai3"), true, false, OxaTriggerSourceImmediate, OxaDigitalEdgeRising, 0x25413,
       0x8000 | 0x200 | 3, 2},
      {"analog output", Resource("Dev1/ao3"), false, false, OxaTriggerSourceImmediate, OxaDigitalEdgeRising, 0x1A5413, 3, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    COxaSession session;
    if (row.input) {
      session.CreateAIChannel(row.resource, -1, 1, OxaAIChannelInputModeDifferential);
    } else {
      session.CreateAOChannel(row.resource);
    }
    Buffered(session, 20, 1000.0, 4, row.tolerated);
    session.ConfigureStartDigitalTrigger(row.trigger, row.edge);
    session.Start();
    const auto blocks = module.control_blocks();
    ASSERT_EQ(blocks.size(), 1u);
    const emu::ControlBlockProbe& b = blocks[0];
    EXPECT_EQ(b.direction, row.input ? 0 : 1);
    EXPECT_EQ(b.config, row.config);
    ASSERT_EQ(b.channel_list.size(), 1u);
    EXPECT_EQ(b.channel_list[0], row.entry);
    EXPECT_EQ(b.mode_flags, row.mode);
    EXPECT_EQ(b.event_mask, 0x3FFEu);
    EXPECT_EQ(b.scans_per_frame, 20);
    EXPECT_EQ(b.frames, 4);
    EXPECT_DOUBLE_EQ(b.rate, 1000.0);
    EXPECT_TRUE(b.enabled);
    EXPECT_EQ(b.awaiting_trigger, row.trigger == OxaTriggerSourceExternal);
    session.CleanUp();
  }
}

TEST_F(NtvnBuffered, AnExternalStartWaitsForTheTrigger) {
  emu::Module& module = Serve(32, "0x202");
  COxaSession session;
  session.CreateAIChannel(Resource("Dev0/ai0"), -10, 10, OxaAIChannelInputModeSingleEnded);
  Buffered(session, 10, 1000.0, 4);
  session.ConfigureStartDigitalTrigger(OxaTriggerSourceExternal, OxaDigitalEdgeFalling);
  session.Start();
  Advance(50ms);
  EXPECT_EQ(session.GetDataStream()->GetTotalScans(), 0);
  ASSERT_TRUE(module.fire_trigger(0));
  Advance(10ms);
  EXPECT_TRUE(WaitUntil([&] { return session.GetDataStream()->GetTotalScans() == 10; }));
  session.CleanUp();
}

TEST_F(NtvnBuffered, FilterStagesAreLoadedForEveryListedChannel) {
  emu::Module& module = Serve(33, "0x205");
  COxaSession session;
  session.CreateAIChannel(Resource("Dev0/ai0:1"), -10, 10, OxaAIChannelInputModeSingleEnded);
  Buffered(session, 10, 1000.0, 4);
  IOxaDaqDriverSession* driver = session.GetImpl()->driverSession;
  auto set = [&](const char* name, std::int32_t value) { return driver->SetCustomProperty(name, 4, &value); };
  double taps[4] = {0.5, 0.25, 0.125, 0.0625};
  struct Case {
    const char* what;
    std::function<int()> call;
    int result;
  };
  const Case cases[] = {
      {"channel", [&] { return set("Channel", 1); }, 0},
      {"channel past the layer's", [&] { return set("channel", 8); }, OXADAQ_ERR_OUT_OF_RANGE},
      {"stage 3", [&] { return set("stage", 3); }, OXADAQ_ERR_OUT_OF_RANGE},
      {"stage", [&] { return set("STAGE", 2); }, 0},
      {"decimation 33", [&] { return set("decimation", 33); }, OXADAQ_ERR_OUT_OF_RANGE},
      {"decimation", [&] { return set("decimation", 4); }, 0},
      {"decimation of two bytes", [&] { std::int16_t v = 1; return driver->SetCustomProperty("decimation", 2, &v); },
       OXADAQ_ERR_ATTRIBUTE_TYPE},
      {"1,032 bytes of taps", [&] { std::vector<double> many(129, 1.0); return driver->SetCustomProperty("tap", 1032, many.data()); },
       OXADAQ_ERR_OUT_OF_RANGE},
      {"a negative size", [&] { return driver->SetCustomProperty("tap", -8, taps); }, OXADAQ_ERR_ATTRIBUTE_TYPE},
      {"24 bytes of taps", [&] { return driver->SetCustomProperty("tap", 24, taps); }, 0},
      {"another name", [&] { return set("gain", 1); }, OXADAQ_ERR_ATTRIBUTE_NOT_FOUND},
  };
  for (const Case& c : cases) EXPECT_EQ(c.call(), c.result) << c.what;
  double back[4] = {-1, -1, -1, -1};
  EXPECT_EQ(driver->GetCustomProperty("tap", sizeof(back), back), 0);
  EXPECT_EQ(back[2], 0.125);
  EXPECT_EQ(back[3], -1);  // three taps were set: no more is copied
  session.Start();
  const auto loads = module.coefficients(0);
  ASSERT_EQ(loads.size(), 6u);  // each listed channel, each stage
  for (const emu::CoefficientLoad& load : loads) {
    SCOPED_TRACE(testing::Message() << "channel " << load.channel << " stage " << load.stage);
    if (load.channel == 1 && load.stage == 2) {
      EXPECT_EQ(load.decimation, 4);
      EXPECT_EQ(load.coefficients, (std::vector<double>{0.5, 0.25, 0.125}));
    } else {
      EXPECT_EQ(load.decimation, 0);
      EXPECT_EQ(load.coefficients, (std::vector<double>{1.0, 1.0, 1.0}));
    }
  }
  // A new configuration starts from nothing: the next run loads the defaults.
  session.CleanUp();
  COxaSession next;
  next.CreateAIChannel(Resource("Dev0/ai0:1"), -10, 10, OxaAIChannelInputModeSingleEnded);
  Buffered(next, 10, 1000.0, 4);
  next.Start();
  const auto all = module.coefficients(0);
  ASSERT_EQ(all.size(), 12u);  // the module keeps every load
  for (auto load = all.begin() + 6; load != all.end(); ++load) {
    EXPECT_EQ(load->decimation, 0);
    EXPECT_EQ(load->coefficients, (std::vector<double>{1.0, 1.0, 1.0}));
  }
  next.CleanUp();
}

TEST_F(NtvnBuffered, EngineAndConnectionCountsFollowTheSessions) {
  emu::Module& module = Serve(34, "0x202,0x301,0x301");
  auto input = std::make_unique<COxaSession>();
  input->CreateAIChannel(Resource("Dev0/ai0"), -10, 10, OxaAIChannelInputModeSingleEnded);
  Buffered(*input, 10, 1000.0, 4);
  auto output = std::make_unique<COxaSession>();
  output->CreateAOChannel(Resource("Dev1/ao0"));
  Buffered(*output, 10, 1000.0, 4, true);
  auto simple = std::make_unique<COxaSession>();
  simple->CreateAOChannel(Resource("Dev2/ao1"));
  simple->ConfigureTimingForSimpleIO();
  EXPECT_EQ(module.connections(), 1);  // one connection, shared by every session on the module
  input->Start();
  output->Start();
  EXPECT_EQ(module.engines(), 1);  // one engine serves both buffered sessions
  EXPECT_EQ(module.control_blocks().size(), 2u);
  input.reset();
  EXPECT_EQ(module.engines(), 1);
  output.reset();
  EXPECT_EQ(module.engines(), 0);  // a simple session holds no engine user
  EXPECT_EQ(module.connections(), 1);
  EXPECT_TRUE(module.control_blocks().empty());
  simple.reset();
  EXPECT_EQ(module.connections(), 0);
}

// The module would run its maximum in place of a faster rate, and say nothing: the session is
// refused instead, before anything reaches the module. Its maximum itself is taken.
TEST_F(NtvnBuffered, ARateAboveTheLayersMaximumIsRefused) {
  emu::Module& module = Serve(38, "0x202,0x301");
  COxaSession input, output;
  input.CreateAIChannel(Resource("Dev0/ai0"), -10, 10, OxaAIChannelInputModeSingleEnded);
  output.CreateAOChannel(Resource("Dev1/ao0"));
  EXPECT_EQ(ErrorOf([&] { Buffered(input, 100, 25000.0, 4); }), OXADAQ_ERR_INVALID_PARAMETER);
  EXPECT_EQ(ErrorOf([&] { Buffered(output, 100, 1000.5, 4); }), OXADAQ_ERR_INVALID_PARAMETER);
  EXPECT_EQ(module.connections(), 0);
  EXPECT_EQ(module.engines(), 0);
  ASSERT_EQ(ErrorOf([&] { Buffered(input, 100, 20000.0, 4); }), 0);
  EXPECT_EQ(module.connections(), 1);
}

TEST_F(NtvnBuffered, StopEndsAHeldWaitAtOnceAndTheNextRunStartsClean) {
  emu::Module& module = Serve(35, "0x202");
  COxaSession session;
  session.CreateAIChannel(Resource("Dev0/ai0"), -10, 10, OxaAIChannelInputModeSingleEnded);
  Buffered(session, 10, 1000.0, 4);
  session.Start();
  ASSERT_TRUE(WaitUntil([&] { return module.waiting() == 1; }));
  session.Stop();  // without the wake-up it would sit out a minute of emulator time
  EXPECT_EQ(module.waiting(), 0);
  EXPECT_TRUE(module.control_blocks().empty());
  EXPECT_EQ(recorder_.Failure(), 0);  // a stop is not a failure
  session.Start();
  Advance(10ms);
  std::vector<std::uint16_t> raw(10);
  COxaAnalogRawReader(session.GetDataStream()).ReadMultipleScans(10, raw.data());
  EXPECT_EQ(session.GetDataStream()->GetTotalScans(), 10);
  session.CleanUp();
}

TEST_F(NtvnBuffered, ASingleShotStartReturnsOnceItsFrameHasMoved) {
  emu::Module& module = Serve(36, "0x202");
  COxaSession session;
  session.CreateAIChannel(Resource("Dev0/ai0:1"), -10, 10, OxaAIChannelInputModeSingleEnded);
  Buffered(session, 10, 1000.0, 4, false, OxaTimingDurationSingleShot);
  auto started = std::async(std::launch::async, [&] { session.Start(); });
  ASSERT_TRUE(WaitUntil([&] { return module.waiting() == 1; }));
  EXPECT_EQ(started.wait_for(0s), std::future_status::timeout);
  Advance(10ms);
  ASSERT_EQ(started.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(session.GetImpl()->driverSession->GetState(), OxaDriverSessionStateRunning);
  std::vector<std::uint16_t> raw(20);
  COxaAnalogRawReader(session.GetDataStream()).ReadMultipleScans(10, raw.data());
  EXPECT_EQ(session.GetDataStream()->GetTotalScans(), 10);
  EXPECT_EQ(recorder_.Failure(), 0);
  session.CleanUp();
}

// Frames the module holds when the worker comes back are all taken, one move and one
// notification each: the session hears every frame, and a frame's worth of scans each time.
TEST_F(NtvnBuffered, AWorkerBehindCatchesUpWithOneNotificationPerFrame) {
  Serve(39, "0x202");
  COxaSession session;
  session.CreateAIChannel(Resource("Dev0/ai0"), -10, 10, OxaAIChannelInputModeSingleEnded);
  Buffered(session, 10, 1000.0, 8);
  struct Totals : IOxaEventListener {
    COxaDataStream* stream = nullptr;
    std::mutex lock;
    std::vector<std::int32_t> seen;
    void OnEvent(int event, void*) override {
      if (event != OxaEventTransferDone) return;
      const std::lock_guard<std::mutex> hold(lock);
      seen.push_back(stream->GetTotalScans());
    }
    std::vector<std::int32_t> Seen() {
      const std::lock_guard<std::mutex> hold(lock);
      return seen;
    }
  } totals;
  totals.stream = session.GetDataStream();
  session.GetImpl()->AddEventListener(&totals);
  session.Start();
  Advance(40ms);  // four frames at once
  ASSERT_TRUE(WaitUntil([&] { return totals.Seen().size() >= 4; }));
  Advance(10ms);
  ASSERT_TRUE(WaitUntil([&] { return totals.Seen().size() >= 5; }));
  EXPECT_EQ(totals.Seen(), (std::vector<std::int32_t>{10, 20, 30, 40, 50}));
  EXPECT_EQ(session.GetDataStream()->GetTotalScans(), 50);
  EXPECT_EQ(recorder_.Failure(), 0);
  session.CleanUp();
}

TEST_F(NtvnBuffered, PrimedScansPlayFirstAndWrittenOnesFollowThemOnce) {
  emu::Module& module = Serve(37, "0x301");
  COxaSession session;
  session.CreateAOChannel(Resource("Dev0/ao0"));
  Buffered(session, 10, 1000.0, 4);  // a ring of 40 scans
  COxaAnalogRawWriter writer(session.GetDataStream());
  std::vector<std::uint16_t> codes(41);
  for (std::size_t i = 0; i < codes.size(); ++i) codes[i] = static_cast<std::uint16_t>(i + 1);
  EXPECT_EQ(ErrorOf([&] { writer.WriteMultipleScans(41, codes.data()); }), OXADAQ_ERR_INVALID_PARAMETER);  // past the ring
  writer.WriteMultipleScans(20, codes.data());  // primes 1..20 and starts
  ASSERT_TRUE(session.IsRunning());
  EXPECT_EQ(module.control_blocks().at(0).buffered, 40);  // the whole ring, handed over once
  std::vector<std::uint16_t> more(40);
  for (std::size_t i = 0; i < more.size(); ++i) more[i] = static_cast<std::uint16_t>(101 + i);
  writer.WriteMultipleScans(40, more.data());
  for (int frame = 0; frame < 8; ++frame) {
    Advance(10ms);
    const int held = frame < 4 ? 40 : 40 - 10 * (frame - 3);  // refilled while written scans remain
    ASSERT_TRUE(WaitUntil([&] { return module.control_blocks().at(0).buffered == held; })) << "frame " << frame;
  }
  std::vector<std::uint16_t> expected(codes.begin(), codes.begin() + 20);
  expected.resize(40, 0);  // the ring's unprimed scans
  expected.insert(expected.end(), more.begin(), more.end());
  EXPECT_EQ(module.output_history(0), expected);
  EXPECT_EQ(recorder_.Failure(), 0);
  Advance(10ms);  // nothing left to play
  ASSERT_TRUE(WaitUntil([&] { return recorder_.Failure() != 0; }));
  EXPECT_EQ(recorder_.Failure(), OXADAQ_ERR_OVERRUN);
  EXPECT_EQ(ErrorOf([&] { writer.WriteMultipleScans(1, codes.data()); }), OXADAQ_ERR_OVERRUN);
  session.CleanUp();
}

// A transfer that must wait for the worker traces its wait, and the worker that serves it says
// so; a queued request, which the worker completes by itself, is no such wait.
TEST_F(NtvnBuffered, AWaitingTransferAndTheWorkerThatServesItAreTraced) {
  CapturedTrace trace("1");
  emu::Module& module = Serve(45, "0x202,0x301");
  COxaSession input;
  input.CreateAIChannel(Resource("Dev0/ai0"), -10, 10, OxaAIChannelInputModeSingleEnded);
  Buffered(input, 10, 1000.0, 4);
  input.Start();
  Advance(10ms);
  ASSERT_TRUE(WaitUntil([&] { return input.GetDataStream()->GetTotalScans() == 10; }));
  COxaAnalogRawReader reader(input.GetDataStream());
  std::vector<std::uint16_t> raw(15);
  auto read = std::async(std::launch::async, [&] { return ErrorOf([&] { reader.ReadMultipleScans(15, raw.data()); }); });
  ASSERT_TRUE(WaitUntil([&] { return trace.Count("ReadMultipleScans: WaitForEvent\n") == 1; }));
  // The count the read decides by is the subsystem's own, traced as every one is.
  EXPECT_NE(trace.Text().find("Ntvn Subsystem: Available scans = 10\nReadMultipleScans: available scans 10\n"
                              "ReadMultipleScans: WaitForEvent\n"),
            std::string::npos)
      << trace.Text();
  EXPECT_EQ(trace.Count("AIThread: SetEvent\n"), 0u);
  Advance(10ms);
  ASSERT_EQ(read.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(read.get(), 0);
  EXPECT_TRUE(WaitUntil([&] { return trace.Count("AIThread: SetEvent\n") == 1; }));
  Recorder queued;
  reader.AddEventListener(&queued);
  reader.ReadMultipleScansAsync(10, raw.data());
  Advance(10ms);
  ASSERT_TRUE(WaitUntil([&] { return !queued.Events().empty(); }));
  input.CleanUp();

  COxaSession output;
  output.CreateAOChannel(Resource("Dev1/ao0"));
  Buffered(output, 10, 1000.0, 4);
  COxaAnalogRawWriter writer(output.GetDataStream());
  std::vector<std::uint16_t> codes(40, 7);
  writer.WriteMultipleScans(40, codes.data());  // primes the ring and starts
  // Written until the room runs out and a write waits.
  auto write = std::async(std::launch::async, [&] {
    int result = 0;
    for (int i = 0; i < 4 && result == 0 && trace.Count("WriteMultipleScans: WaitForEvent\n") == 0; ++i)
      result = ErrorOf([&] { writer.WriteMultipleScans(40, codes.data()); });
    return result;
  });
  ASSERT_TRUE(WaitUntil([&] { return trace.Count("WriteMultipleScans: WaitForEvent\n") == 1; }));
  EXPECT_EQ(trace.Count("AOThread: SetEvent\n"), 0u);
  // A frame at a time, each taken by the worker (the module's ring refilled from the waiting
  // writer's) before the next moves, until the worker wakes the write. The wake comes after the
  // refill in the same frame, so a refilled frame gives the write its moment before the next.
  const auto refilled = [&] {
    for (const auto& block : module.control_blocks())
      if (block.direction == 1) return block.buffered == 40;
    return false;
  };
  for (int frame = 0; frame < 8 && trace.Count("AOThread: SetEvent\n") == 0 && write.wait_for(0s) != std::future_status::ready; ++frame) {
    Advance(10ms);
    ASSERT_TRUE(WaitUntil([&] { return refilled() || trace.Count("AOThread: SetEvent\n") != 0; })) << "frame " << frame;
    (void)write.wait_for(1s);
  }
  ASSERT_EQ(write.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(write.get(), 0);
  EXPECT_TRUE(WaitUntil([&] { return trace.Count("AOThread: SetEvent\n") == 1; })) << trace.Text();
  output.CleanUp();
  // Only the two waits, and only the waits the worker served.
  EXPECT_EQ(trace.Count("ReadMultipleScans: WaitForEvent\n"), 1u);
  EXPECT_EQ(trace.Count("AIThread: SetEvent\n"), 1u);
}

// A step of the worker that fails: the library function, the result it gives, and the code that
// reaches the session's listener and the next transfer.
struct Failing {
  const char* what;
  const char* layers;
  bool input;
  emu::Function function;
  int result;
  bool afterFrame;  // the step comes once a frame has moved
  std::uint32_t events;  // raised instead of a fault, when not 0
  int code;
};

void PrintTo(const Failing& f, std::ostream* os) { *os << f.what; }

class NtvnWorkerFailure : public NtvnBuffered, public ::testing::WithParamInterface<Failing> {};

TEST_P(NtvnWorkerFailure, EndsTheRunWithItsCode) {
  const Failing& f = GetParam();
  // The plug-in keeps the layers it found at an address: each layer set has an address of its own.
  const std::string layers = f.layers;
  emu::Module& module = Serve(layers == "0x202" ? 40 : layers == "0x205" ? 41 : 42, f.layers);
  COxaSession session;
  if (f.input) {
    session.CreateAIChannel(Resource("Dev0/ai0"), -10, 10, OxaAIChannelInputModeSingleEnded);
  } else {
    session.CreateAOChannel(Resource("Dev0/ao0"));
  }
  Buffered(session, 10, 1000.0, 4, !f.input);
  if (f.events == 0) module.inject_fault(f.function, f.result, 1);
  session.Start();
  if (f.events != 0) {
    ASSERT_TRUE(WaitUntil([&] { return module.waiting() == 1; }));
    ASSERT_TRUE(module.raise_events(0, f.events));
  }
  if (f.afterFrame) Advance(10ms);
  ASSERT_TRUE(WaitUntil([&] { return recorder_.Failure() != 0; }));
  EXPECT_EQ(recorder_.Failure(), f.code);
  std::vector<std::uint16_t> scans(10);
  std::vector<std::uint32_t> wide(10);
  const bool narrow = session.GetDataStream()->GetSampleSize() == 2;
  EXPECT_EQ(ErrorOf([&] {
              if (f.input) {
                COxaAnalogRawReader reader(session.GetDataStream());
                narrow ? reader.ReadMultipleScans(1, scans.data()) : reader.ReadMultipleScans(1, wide.data());
              } else {
                COxaAnalogRawWriter(session.GetDataStream()).WriteMultipleScans(1, scans.data());
              }
            }),
            f.code);
  // A time-out stops the subsystem; other failures leave it Running until Stop.
  EXPECT_EQ(session.GetImpl()->driverSession->GetState(),
            f.code == OXADAQ_ERR_TIMEOUT ? OxaDriverSessionStateConfigured : OxaDriverSessionStateRunning);
  session.CleanUp();
  EXPECT_TRUE(module.control_blocks().empty());
}

using F = emu::Function;
INSTANTIATE_TEST_SUITE_P(
    Steps, NtvnWorkerFailure,
    ::testing::Values(Failing{"AcbCreate", "0x202", true, F::AcbCreate, NV_ERR_REFUSED, false, 0, NV_ERR_REFUSED},
                      Failing{"AcbInitOps", "0x202", true, F::AcbInitOps, NV_ERR_REFUSED, false, 0, NV_ERR_REFUSED},
                      Failing{"LoadCoeff", "0x205", true, F::Adv205LoadCoeff, NV_ERR_REFUSED, false, 0, OXADAQ_ERR_DEVICE_ACCESS},
                      Failing{"SetEvent", "0x202", true, F::SetEvent, NV_ERR_NO_REPLY, false, 0, NV_ERR_NO_REPLY},
                      Failing{"Enable", "0x202", true, F::Enable, NV_ERR_REFUSED, false, 0, NV_ERR_REFUSED},
                      Failing{"WaitForEvent", "0x202", true, F::WaitForEvent, NV_ERR_HANDLE, false, 0, NV_ERR_HANDLE},
                      Failing{"InputWaitTimeout", "0x202", true, F::WaitForEvent, NV_ERR_WAIT_TIMEOUT, false, 0, OXADAQ_ERR_TIMEOUT},
                      Failing{"GetEvent", "0x202", true, F::GetEvent, NV_ERR_REFUSED, true, 0, NV_ERR_REFUSED},
                      Failing{"GetScansCopy", "0x202", true, F::GetScansCopy, NV_ERR_REFUSED, true, 0, NV_ERR_REFUSED},
                      Failing{"Overrun", "0x202", true, F::GetEvent, 0, false, NV_EVENT_XRUN, OXADAQ_ERR_OVERRUN},
                      Failing{"LinkFault", "0x202", true, F::GetEvent, 0, false, NV_EVENT_LINK_FAULT, OXADAQ_ERR_DEVICE_ACCESS},
                      Failing{"OutputAcbCreate", "0x301", false, F::AcbCreate, NV_ERR_REFUSED, false, 0, NV_ERR_REFUSED},
                      Failing{"OutputHandOver", "0x301", false, F::PutScansCopy, NV_ERR_REFUSED, false, 0, NV_ERR_REFUSED},
                      Failing{"OutputWaitTimeout", "0x301", false, F::WaitForEvent, NV_WAIT_TIMEOUT_OUT, false, 0,
                              OXADAQ_ERR_TIMEOUT},
                      Failing{"OutputLayerFault", "0x301", false, F::GetEvent, 0, false, NV_EVENT_LAYER_FAULT,
                              OXADAQ_ERR_DEVICE_ACCESS}),
    [](const ::testing::TestParamInfo<Failing>& info) { return std::string(info.param.what); });

}  // namespace
