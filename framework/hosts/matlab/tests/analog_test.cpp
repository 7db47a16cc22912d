// The analog-input and analog-output objects as the toolbox drives them: opened through the
// registered adaptor, configured through the engine's properties and run through the engine's
// buffers over the simulated device and an emulated Corvane board.
#include <cmath>
#include <cstring>
#include <limits>

#include <oxadaq/OxaError.h>
#include <oxasimu/OxaSimuControl.h>

#include "AnalogOutputDevice.h"
#include "adaptor_fixture.h"
#include "corvane/emulator_control.h"
#include "wait_until.h"

namespace {

using com::Bstr;
using com::ComPtr;
using com::Variant;
using oxadaqm_test::AdaptorTest;
using oxadaqm_test::Pair;

constexpr auto kWait = std::chrono::seconds(60);
constexpr HRESULT kInvalidState = OxaDaq::OXADAQ_ERR_INVALID_STATE;
const double kForever = std::numeric_limits<double>::infinity();

// What the simulated device's input holds: frame k, scan i of S scans, channel c, 12 bits.
std::uint16_t SimulatedSample(std::int64_t k, int i, int c, int scansPerFrame) {
  const std::int64_t amplitude = (std::int64_t{1} << 11) / (k % 10 + 1);
  return static_cast<std::uint16_t>(static_cast<std::int32_t>(
      std::trunc(static_cast<double>(amplitude) * std::sin((c + 1) * 6.283 * i / scansPerFrame))));
}

std::vector<std::uint16_t> Points(const toolbox::ReturnedBuffer& b) {
  std::vector<std::uint16_t> out(b.data.size() / 2);
  std::memcpy(out.data(), b.data.data(), out.size() * 2);
  return out;
}

std::vector<LONG> Codes(const std::vector<toolbox::Event>& events) {
  std::vector<LONG> out;
  for (const auto& e : events) out.push_back(e.code);
  return out;
}

// The simulated device runs on its manual clock, moved a frame at a time: its frames come when
// the test says, so a test thread held up by a busy machine overruns no ring (an overrun is
// reported, and only the test about it looks for one).
class AnalogTest : public AdaptorTest {
 protected:
  void SetUp() override {
    AdaptorTest::SetUp();
    ASSERT_TRUE(clock_.Found()) << "the simulated plug-in is not loaded or has no clock control";
  }
  void TearDown() override {
    cv::emu::use_manual_clock(false);  // the board test's
    AdaptorTest::TearDown();
  }
  // Moves the simulated clock one frame of `scans` at `rate` at a time until `done` holds, at
  // most `most` frames; each advance returns once the frame is in and its buffer handled.
  template <class Done>
  void AdvanceUntil(double scans, double rate, Done done, int most = 100) {
    const std::chrono::nanoseconds period(static_cast<std::int64_t>(std::ceil(scans * 1e9 / rate)));
    for (int i = 0; i < most && !done(); ++i) ASSERT_TRUE(clock_.Advance(period)) << "frame " << i;
  }
  static auto Stopped(const toolbox::DeviceEngine& engine) {
    return [&engine] { return engine.WaitForEvent(EVENT_STOP, std::chrono::milliseconds(0)); };
  }
  // An opened device of simu://Dev0 with these hardware channels.
  void Open(toolbox::DeviceEngine& engine, REFIID subsystem, std::initializer_list<LONG> channels) {
    ASSERT_EQ(engine.DefineStandardProperties(subsystem), S_OK);
    ASSERT_EQ(engine.Open(adaptor.Get(), subsystem, {Variant::R8(0)}), S_OK);
    for (LONG c : channels) ASSERT_EQ(engine.AddChannel(subsystem == ImwInput::iid ? NPAICHANNEL : NPAOCHANNEL, c), S_OK);
  }
  // Buffers of `scans` scans at `rate`, ending after `scansToAcquire` (infinite: never).
  static void Buffering(toolbox::DeviceEngine& engine, double scans, double buffers, double rate, double scansToAcquire) {
    ASSERT_EQ(engine.Set("BufferingConfig", Pair(scans, buffers)), S_OK);
    ASSERT_EQ(engine.Set("SampleRate", Variant::R8(rate)), S_OK);
    ASSERT_EQ(engine.Set("SamplesPerTrigger", Variant::R8(scansToAcquire)), S_OK);
  }
  // Every returned buffer holds the simulated values of its frame, in order, with its place.
  static void ExpectSimulatedFrames(const std::vector<toolbox::ReturnedBuffer>& returned, std::vector<int> channels,
                                    int scans) {
    const auto n = static_cast<LONG>(channels.size());
    for (std::size_t k = 0; k < returned.size(); ++k) {
      const toolbox::ReturnedBuffer& b = returned[k];
      ASSERT_EQ(b.startPoint, static_cast<LONGLONG>(k) * scans * n) << "buffer " << k;
      ASSERT_EQ(b.validPoints, scans * n) << "buffer " << k;
      const std::vector<std::uint16_t> points = Points(b);
      ASSERT_EQ(points.size(), static_cast<std::size_t>(scans * n));
      for (int i = 0; i < scans; ++i)
        for (LONG j = 0; j < n; ++j)
          ASSERT_EQ(points[static_cast<std::size_t>(i * n + j)], SimulatedSample(static_cast<std::int64_t>(k), i, channels[j], scans))
              << "buffer " << k << " scan " << i << " channel " << channels[j];
    }
  }

  oxasimu::ManualClock clock_;
};

// Six buffers through a pool of four; buffers of one scan, each moved on its own; and a pool of
// one buffer, which each frame waits for until the engine has it back.
TEST_F(AnalogTest, BufferedAcquisitionFillsTheEnginesBuffersWithTheSimulatedValuesInOrder) {
  const struct {
    int scans, buffers, rate, total;
  } cases[] = {{100, 4, 5000, 600}, {1, 8, 1000, 12}, {50, 1, 1000, 300}, {1, 1, 1000, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "[" << c.scans << " " << c.buffers << "]");
    toolbox::DeviceEngine engine;
    Open(engine, ImwInput::iid, {0, 3});
    Buffering(engine, c.scans, c.buffers, c.rate, c.total);
    ASSERT_EQ(engine.Start(), S_OK);
    ASSERT_EQ(engine.Trigger(), S_OK);
    AdvanceUntil(c.scans, c.rate, Stopped(engine));
    ASSERT_TRUE(engine.WaitForEvent(EVENT_STOP, kWait));
    engine.Close();
    const auto returned = engine.Returned();
    ASSERT_EQ(returned.size(), static_cast<std::size_t>(c.total / c.scans));
    ExpectSimulatedFrames(returned, {0, 3}, c.scans);
    EXPECT_EQ(returned.back().flags & kBufferLast, kBufferLast);
    // Stopped by the device itself once its last buffer was in; nothing after the stop.
    const auto events = engine.Events();
    ASSERT_EQ(Codes(events), std::vector<LONG>{EVENT_STOP});
    EXPECT_EQ(events[0].sample, c.total);
    EXPECT_GT(events[0].order, returned.back().order);
    EXPECT_EQ(engine.LateCalls(), 0);
  }
}

// A hardware trigger is reported after the first block, at the engine's time less the whole
// seconds the counted scans cover.
TEST_F(AnalogTest, TriggeredAcquisitionReportsItsTriggerAfterTheFirstBlock) {
  toolbox::DeviceEngine engine;
  Open(engine, ImwInput::iid, {2});  // channel 1 echoes the output
  Buffering(engine, 500, 2, 500, 1000);
  ASSERT_EQ(engine.Set("TriggerType", Variant::I4(oxadaqm::kHwDigital)), S_OK);
  engine.SetTime(30.25);
  ASSERT_EQ(engine.Start(), S_OK);
  ASSERT_EQ(engine.Trigger(), S_OK);
  AdvanceUntil(500, 500, Stopped(engine));
  ASSERT_TRUE(engine.WaitForEvent(EVENT_STOP, kWait));
  engine.Close();
  const auto events = engine.Events();
  ASSERT_EQ(Codes(events), (std::vector<LONG>{EVENT_TRIGGER, EVENT_STOP}));
  EXPECT_EQ(events[0].time, 29.25);
  EXPECT_EQ(events[0].sample, 0);
  ExpectSimulatedFrames(engine.Returned(), {2}, 500);
  EXPECT_EQ(engine.Returned().size(), 2u);
}

// The engine stops handing out buffers: the loss is the overrun event, and every buffer that was
// filled holds whole, consecutive frames.
TEST_F(AnalogTest, AnEngineOutOfBuffersIsAnOverrunNeverMissingSamples) {
  toolbox::DeviceEngine engine;
  Open(engine, ImwInput::iid, {2, 5});
  Buffering(engine, 50, 3, 1000, kForever);
  engine.RecycleReturnedBuffers(false);
  ASSERT_EQ(engine.Start(), S_OK);
  ASSERT_EQ(engine.Trigger(), S_OK);
  AdvanceUntil(50, 1000, Stopped(engine));
  ASSERT_TRUE(engine.WaitForEvent(EVENT_STOP, kWait));
  engine.Close();
  const auto events = engine.Events();
  ASSERT_EQ(Codes(events), (std::vector<LONG>{EVENT_OVERRUN, EVENT_STOP}));
  EXPECT_EQ(events[0].text, "Data Overrun");
  EXPECT_EQ(events[0].sample, 150);
  ASSERT_EQ(engine.Returned().size(), 3u);
  ExpectSimulatedFrames(engine.Returned(), {2, 5}, 50);
  EXPECT_EQ(engine.LateCalls(), 0);
}

TEST_F(AnalogTest, StopFromTheEngineEndsTheRunAndNothingComesAfterIt) {
  for (int round = 0; round < 3; ++round) {
    toolbox::DeviceEngine engine;
    Open(engine, ImwInput::iid, {0});
    Buffering(engine, 50, 8, 2500, kForever);
    ImwDevice* device = engine.OpenedDevice();
    EXPECT_EQ(engine.Trigger(), kInvalidState);  // before Start
    EXPECT_EQ(device->Stop(), kInvalidState);    // not running
    ASSERT_EQ(engine.Start(), S_OK);
    ASSERT_EQ(engine.Trigger(), S_OK);
    AdvanceUntil(50, 2500, [&] { return engine.Returned().size() >= static_cast<std::size_t>(2 + round); });
    ASSERT_TRUE(
        test_support::WaitUntil([&] { return engine.Returned().size() >= static_cast<std::size_t>(2 + round); }, kWait))
        << "no blocks came";
    ASSERT_EQ(engine.Stop(), S_OK);
    EXPECT_EQ(device->Stop(), kInvalidState);
    LONGLONG scans = 0;
    LONG running = 1;
    ASSERT_EQ(device->GetStatus(&scans, &running), S_OK);
    EXPECT_EQ(running, 0);
    const auto returned = engine.Returned();
    // The held buffer came back empty; every other one is a whole frame in order.
    std::vector<toolbox::ReturnedBuffer> full;
    for (const auto& b : returned)
      if (b.validPoints) full.push_back(b);
    ASSERT_GE(full.size(), 2u);
    EXPECT_EQ(scans, static_cast<LONGLONG>(full.size()) * 50);
    ExpectSimulatedFrames(full, {0}, 50);
    engine.Close();
    EXPECT_EQ(engine.LateCalls(), 0);
    EXPECT_EQ(engine.Events().back().code, EVENT_STOP);
  }
}

TEST_F(AnalogTest, InputRangesAndTriggerConditions) {
  toolbox::DeviceEngine engine;
  Open(engine, ImwInput::iid, {0});
  struct Case {
    double low, high;
    HRESULT result;
    std::pair<double, double> stored;
  } cases[] = {
      {-4, 4, S_OK, {-5, 5}},
      {-20, 20, S_OK, {-20, 20}},
      {-1, 1, S_OK, {-1.25, 1.25}},
      {1, 1, OxaDaq::OXADAQ_ERR_INVALID_PARAMETER, {-1.25, 1.25}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine.SetChannelProperty(0, "InputRange", Pair(c.low, c.high)), c.result) << c.low;
    EXPECT_EQ(engine.ChannelRange(0), c.stored) << c.low;
  }
  EXPECT_EQ(engine.SetChannelProperty(0, "InputRange", Variant::R8(3)), OxaDaq::OXADAQ_ERR_INVALID_PARAMETER);

  ComPtr<IEngineProperty> condition;
  ASSERT_EQ(engine.Device()->GetMemberInterface(Bstr("TriggerCondition").Get(), IEngineProperty::iid, condition.PutVoid()), S_OK);
  const auto choices = [&] {
    std::vector<std::string> names;
    LONG n = 0;
    (void)condition->GetEnumCount(&n);
    for (LONG i = 0; i < n; ++i) {
      LONG v = 0;
      Bstr name;
      (void)condition->GetEnumValue(i, &v, name.Put());
      names.push_back(name.Utf8());
    }
    Variant value;
    (void)condition->GetValue(value.Put());
    names.push_back(std::to_string(value.lVal));
    return names;
  };
  ASSERT_EQ(engine.Set("TriggerType", Variant::I4(oxadaqm::kHwDigital)), S_OK);
  EXPECT_EQ(choices(), (std::vector<std::string>{"Rising Edge", "Falling Edge", "1"}));
  ASSERT_EQ(engine.Set("TriggerType", Variant::I4(2)), S_OK);
  EXPECT_EQ(choices(), (std::vector<std::string>{"None", "0"}));
}

TEST_F(AnalogTest, SingleValuesAndOutputCodesLoopBackToTheSimulatedInput) {
  toolbox::DeviceEngine output, input;
  Open(output, ImwOutput::iid, {0, 1});
  Open(input, ImwInput::iid, {1});
  ComPtr<ImwOutput> ao;
  ComPtr<ImwInput> ai;
  ASSERT_EQ(ComPtr<ImwDevice>(output.OpenedDevice()).As(ao), S_OK);
  ASSERT_EQ(ComPtr<ImwDevice>(input.OpenedDevice()).As(ai), S_OK);
  for (std::uint16_t code : {std::uint16_t{0x0123}, std::uint16_t{0x0ABC}}) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_I2, 0, 2);
    {
      com::SafeArrayData<std::uint16_t> d(psa);
      d[0] = 7;
      d[1] = code;
    }
    Variant codes = Variant::Array(psa, VT_I2);
    ASSERT_EQ(ao->PutSingleValues(&codes), S_OK);
    Variant read;
    ASSERT_EQ(ai->GetSingleValues(read.Put()), S_OK);
    ASSERT_EQ(read.vt, VT_ARRAY | VT_UI2);
    ASSERT_EQ(com::ElementCount(read.parray), 1u);
    EXPECT_EQ(com::SafeArrayData<std::uint16_t>(read.parray)[0], code);
  }
  // Arrays of the wrong kind are refused before anything is written.
  Variant number = Variant::R8(5);
  EXPECT_EQ(ao->PutSingleValues(&number), DISP_E_EXCEPTION);
  ComPtr<IErrorInfo> error;
  ASSERT_EQ(GetErrorInfo(0, error.Put()), S_OK);
  Bstr description;
  ASSERT_EQ(error->GetDescription(description.Put()), S_OK);
  EXPECT_EQ(description.Utf8(), "OxaDaq: Data must be passed in a Safe Array.");
  Variant one = Variant::Array(SafeArrayCreateVector(VT_I2, 0, 1), VT_I2);
  EXPECT_EQ(ao->PutSingleValues(&one), OxaDaq::OXADAQ_ERR_NOT_ENOUGH_DATA);
  Variant wide = Variant::Array(SafeArrayCreateVector(VT_R8, 0, 2), VT_R8);
  EXPECT_EQ(ao->PutSingleValues(&wide), OxaDaq::OXADAQ_ERR_DATA_TYPE);
}

// simu://Dev1 has 32-bit samples: it is offered as what it is (native type 3), and its single
// values and buffered blocks come in that width.
TEST_F(AnalogTest, ADeviceOfThirtyTwoBitSamplesDeliversThem) {
  toolbox::DeviceEngine engine;
  ASSERT_EQ(engine.DefineStandardProperties(ImwInput::iid), S_OK);
  ASSERT_EQ(engine.Open(adaptor.Get(), ImwInput::iid, {Variant::R8(1)}), S_OK);
  for (LONG c : {0, 2}) ASSERT_EQ(engine.AddChannel(NPAICHANNEL, c), S_OK);
  ComPtr<ImwInput> ai;
  ASSERT_EQ(ComPtr<ImwDevice>(engine.OpenedDevice()).As(ai), S_OK);
  Variant read;
  ASSERT_EQ(ai->GetSingleValues(read.Put()), S_OK);
  ASSERT_EQ(read.vt, VT_ARRAY | VT_UI4);
  EXPECT_EQ(com::ElementCount(read.parray), 2u);

  Buffering(engine, 50, 4, 1000, 150);
  ASSERT_EQ(engine.Start(), S_OK);
  ASSERT_EQ(engine.Trigger(), S_OK);
  AdvanceUntil(50, 1000, Stopped(engine));
  ASSERT_TRUE(engine.WaitForEvent(EVENT_STOP, kWait));
  engine.Close();
  const auto returned = engine.Returned();
  ASSERT_EQ(returned.size(), 3u);
  for (const toolbox::ReturnedBuffer& b : returned) {
    EXPECT_EQ(b.validPoints, 100);
    EXPECT_EQ(b.data.size(), 100u * 4);
  }
  EXPECT_EQ(Codes(engine.Events()), std::vector<LONG>{EVENT_STOP});
}

// BufferingConfig holds only what its published range admits, element by element, and at least
// one scan and one buffer; the engine refuses a pool it cannot hold rather than be ended by the
// kernel while making it.
TEST_F(AnalogTest, BufferingConfigOutsideItsRangeIsRefusedAndAPoolBeyondMemoryIsNotMade) {
  for (const IID* subsystem : {&ImwInput::iid, &ImwOutput::iid}) {
    toolbox::DeviceEngine engine;
    Open(engine, *subsystem, {0});
    // Outside the range; then within it, but without a scan or a buffer as the engine rounds
    // them, a pool that is never filled.
    for (const auto& [scans, buffers] : std::vector<std::pair<double, double>>{
             {-1, 8}, {1000, 1e12}, {-1, 1e12}, {1e6 + 1, 8}, {0, 0}, {0, 8}, {1000, 0}, {0.5, 8}, {std::nan(""), 8}}) {
      EXPECT_EQ(engine.Set("BufferingConfig", Pair(scans, buffers)), DISP_E_OVERFLOW) << scans << " " << buffers;
    }
    ComPtr<IDaqEngine> daq;
    ASSERT_EQ(engine.Object()->QueryInterface(IDaqEngine::iid, daq.PutVoid()), S_OK);
    LONG held = 0, count = 0;
    ASSERT_EQ(daq->GetBufferingConfig(&held, &count), S_OK);
    EXPECT_EQ(held, 1000);  // the default stays
    EXPECT_EQ(count, 8);
    // Within the range, but a million buffers of two megabytes each.
    ASSERT_EQ(engine.Set("BufferingConfig", Pair(1e6, 1e6)), S_OK);
    ASSERT_EQ(engine.Set("SampleRate", Variant::R8(1000)), S_OK);
    EXPECT_EQ(engine.Start(), E_OUTOFMEMORY);
    engine.Close();
  }
}

TEST_F(AnalogTest, BufferedGenerationStagesEveryEngineBufferAndEndsWithTheLast) {
  toolbox::DeviceEngine output;
  Open(output, ImwOutput::iid, {0, 1});
  ASSERT_EQ(output.Set("BufferingConfig", Pair(100, 4)), S_OK);
  ASSERT_EQ(output.Set("SampleRate", Variant::R8(2000)), S_OK);
  std::vector<std::uint16_t> points;
  for (int i = 0; i < 2 * 100 * 6; ++i) points.push_back(static_cast<std::uint16_t>(i));
  output.PutData(points);
  ImwDevice* device = output.OpenedDevice();
  EXPECT_EQ(output.Trigger(), kInvalidState);
  ASSERT_EQ(output.Start(), S_OK);
  ASSERT_EQ(output.Trigger(), S_OK);
  AdvanceUntil(100, 2000, Stopped(output));
  ASSERT_TRUE(output.WaitForEvent(EVENT_STOP, kWait));
  LONGLONG scans = 0;
  LONG running = 1;
  ASSERT_EQ(device->GetStatus(&scans, &running), S_OK);
  EXPECT_EQ(scans, 600);
  EXPECT_EQ(running, 0);
  EXPECT_EQ(device->Stop(), kInvalidState);  // a second stop
  output.Close();
  const auto returned = output.Returned();
  ASSERT_EQ(returned.size(), 6u);
  for (std::size_t k = 0; k < returned.size(); ++k) {
    EXPECT_EQ(returned[k].validPoints, 200);
    EXPECT_EQ(returned[k].startPoint, static_cast<LONGLONG>(k) * 200);
  }
  EXPECT_EQ(Codes(output.Events()), std::vector<LONG>{EVENT_STOP});
  EXPECT_EQ(output.LateCalls(), 0);
}

TEST(AnalogOutputCodes, CorvaneBoardsTakeTheirOwnCoding) {
  const std::uint16_t in[] = {0x1234, 0xFFFF};
  std::uint16_t out[2] = {};
  oxadaqm::OxadaqmAout::OutputCodes(in, 2, out, true, true);
  EXPECT_EQ(out[0], 0x9234);
  oxadaqm::OxadaqmAout::OutputCodes(in, 2, out, true, false);
  EXPECT_EQ(out[0], 0x0923);
  EXPECT_EQ(out[1], 0x0FFF);
  oxadaqm::OxadaqmAout::OutputCodes(in, 2, out, false, false);
  EXPECT_EQ(out[0], 0x1234);
  EXPECT_EQ(out[1], 0xFFFF);
}

}  // namespace

namespace {

// The emulated multifunction board corvane://Dev0: constant inputs, so that every sample of a
// buffered run must be the code a single value reads.
TEST_F(AnalogTest, CorvaneBoardAcquiresAndGeneratesThroughTheEngine) {
  const int board = 0;
  for (int channel : {0, 3}) {
    cv::emu::AnalogSignal dc;
    dc.waveform = cv::emu::Waveform::Dc;
    dc.offset = channel == 0 ? 2.5 : -1.0;
    ASSERT_TRUE(cv::emu::set_analog_signal(board, channel, dc));
  }
  toolbox::DeviceEngine input;
  ASSERT_EQ(input.DefineStandardProperties(ImwInput::iid), S_OK);
  ASSERT_EQ(input.Open(adaptor.Get(), ImwInput::iid, {Variant::Str("corvane://Dev0")}), S_OK);
  for (LONG c : {0, 3}) ASSERT_EQ(input.AddChannel(NPAICHANNEL, c), S_OK);
  ComPtr<ImwInput> ai;
  ASSERT_EQ(ComPtr<ImwDevice>(input.OpenedDevice()).As(ai), S_OK);
  Variant single;
  ASSERT_EQ(ai->GetSingleValues(single.Put()), S_OK);
  ASSERT_EQ(com::ElementCount(single.parray), 2u);
  std::uint16_t expected[2] = {};
  {
    com::SafeArrayData<std::uint16_t> data(single.parray);
    expected[0] = data[0];
    expected[1] = data[1];
  }
  EXPECT_NE(expected[0], expected[1]);

  // The board's clock moves a buffer's time at a time, once the plug-in has handed on the one
  // before: a held-up test thread or plug-in worker overruns nothing.
  Buffering(input, 200, 4, 2000, 800);
  cv::emu::use_manual_clock(true);
  ASSERT_EQ(input.Start(), S_OK);
  ASSERT_EQ(input.Trigger(), S_OK);
  for (std::size_t k = 1; k <= 4; ++k) {
    cv::emu::advance_clock(std::chrono::milliseconds(100));
    ASSERT_TRUE(input.WaitForBuffers(k, kWait)) << "buffer " << k;
  }
  ASSERT_TRUE(input.WaitForEvent(EVENT_STOP, kWait));
  input.Close();
  const auto returned = input.Returned();
  ASSERT_EQ(returned.size(), 4u);
  for (std::size_t k = 0; k < returned.size(); ++k) {
    EXPECT_EQ(returned[k].startPoint, static_cast<LONGLONG>(k) * 400);
    const auto points = Points(returned[k]);
    ASSERT_EQ(points.size(), 400u);
    for (std::size_t i = 0; i < points.size(); ++i) ASSERT_EQ(points[i], expected[i % 2]) << "buffer " << k << " point " << i;
  }
  EXPECT_EQ(Codes(input.Events()), std::vector<LONG>{EVENT_STOP});

  // The engine's codes reach the board in its own coding: the upper 12 bits.
  toolbox::DeviceEngine output;
  ASSERT_EQ(output.DefineStandardProperties(ImwOutput::iid), S_OK);
  ASSERT_EQ(output.Open(adaptor.Get(), ImwOutput::iid, {Variant::Str("corvane://Dev0")}), S_OK);
  ASSERT_EQ(output.AddChannel(NPAOCHANNEL, 0), S_OK);
  ComPtr<ImwOutput> ao;
  ASSERT_EQ(ComPtr<ImwDevice>(output.OpenedDevice()).As(ao), S_OK);
  SAFEARRAY* psa = SafeArrayCreateVector(VT_I2, 0, 1);
  {
    com::SafeArrayData<std::uint16_t> data(psa);
    data[0] = 0x1234;
  }
  Variant codes = Variant::Array(psa, VT_I2);
  ASSERT_EQ(ao->PutSingleValues(&codes), S_OK);
  const auto board_codes = cv::emu::analog_output_codes(board);
  ASSERT_FALSE(board_codes.empty());
  EXPECT_EQ(board_codes[0], 0x0923u);
}

}  // namespace
