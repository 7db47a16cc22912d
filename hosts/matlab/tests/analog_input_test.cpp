// The analog-input object on the multifunction board: its properties, channels, single values and
// a buffered acquisition checked sample by sample in the engine's buffers.
#include "corvane_fixture.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>

#include <corvane/corvane32.h>
#include <corvane/cv_protocol.h>

#include "vcl/Messages.h"

namespace corvane_test {
namespace {

using namespace std::chrono_literals;

CvSubsystemInfo AnalogIn0() {
  CvAdapterInfo info{};
  DWORD error = 0;
  EXPECT_TRUE(_CvGetAdapterInfo(0, &error, &info));
  return info.analog_in;
}

// Volts of a raw code in the +-10 V range at gain 1, by the board's coding.
double Volts(const CvSubsystemInfo& ai, std::uint16_t code) {
  const std::uint32_t full = (ai.data_mask | 0xFu) + 1;
  const std::uint32_t value = (code ^ ai.data_xor) & ai.data_mask;
  return -10.0 + 20.0 * value / full;
}

class AnalogInputTest : public CorvaneTest {
 protected:
  void SetUp() override {
    CorvaneTest::SetUp();
    ASSERT_EQ(OpenInput(engine, {com::Variant::I4(0)}), S_OK);
    device = engine.OpenedDevice();
  }
  void TearDown() override {
    engine.Close();
    CorvaneTest::TearDown();
  }
  std::pair<double, double> Range(const char* name) {
    com::ComPtr<IEngineProperty> p;
    EXPECT_EQ(engine.Device()->GetMemberInterface(com::Bstr(name).Get(), IEngineProperty::iid, p.PutVoid()), S_OK);
    com::Variant low, high;
    if (p) {
      EXPECT_EQ(p->GetValueRange(low.Put(), high.Put()), S_OK);
    }
    return {low.dblVal, high.dblVal};
  }
  double HwInfo(const char* name) {
    com::Variant v;
    EXPECT_EQ(engine.HwInfo()->get_MemberValue(com::Bstr(name).Get(), v.Put()), S_OK);
    return v.dblVal;
  }
  static bool Logged(int code) {
    for (const auto& r : cv::emu::request_log())
      if (r.code == code && r.result == 0) return true;
    return false;
  }
  static std::optional<cv::emu::LoggedRequest> LastLogged(int code) {
    std::optional<cv::emu::LoggedRequest> found;
    for (const auto& r : cv::emu::request_log())
      if (r.code == code) found = r;
    return found;
  }

  // Starts and triggers the acquisition; returns once the driver's transfer runs.
  void StartAndTrigger() {
    cv::emu::clear_request_log();
    ASSERT_EQ(engine.Start(), S_OK);
    ASSERT_EQ(engine.Trigger(), S_OK);
    ASSERT_TRUE(Eventually([] { return Logged(544); }));
  }

  // Two channels at 5000 Hz, frames of 500 scans in a ring of 4: each 100 ms of board time makes
  // one engine buffer.
  static constexpr LONG kScans = 500, kFrames = 4, kRate = 5000;
  static constexpr LONG kHw[] = {2, 9};
  void ConfigureTwoChannels() {
    for (LONG h : kHw) ASSERT_EQ(engine.AddChannel(NPAICHANNEL, h), S_OK);
    ASSERT_EQ(engine.Set("SampleRate", com::Variant::R8(kRate)), S_OK);
    engine.SetBufferingConfig(kScans, kFrames);
    com::Variant config;
    {
      SAFEARRAY* psa = SafeArrayCreateVector(VT_R8, 0, 2);
      com::SafeArrayData<double> d(psa);
      d[0] = kScans;
      d[1] = kFrames;
      config = com::Variant::Array(psa, VT_R8);
    }
    ASSERT_EQ(engine.Set("BufferingConfig", config), S_OK);
  }
  // The points of the `b`-th buffer of those two channels, sample by sample.
  void ExpectTheBoardsSignal(std::span<const unsigned char> data, int b) const {
    ASSERT_EQ(data.size(), static_cast<std::size_t>(kScans) * 2 * 2);
    for (LONG s = 0; s < kScans; ++s)
      for (int c = 0; c < 2; ++c) {
        std::uint16_t code = 0;
        std::memcpy(&code, data.data() + (static_cast<std::size_t>(s) * 2 + c) * 2, 2);
        const auto scan = static_cast<std::uint64_t>(b) * kScans + static_cast<std::uint64_t>(s);
        ASSERT_NEAR(Volts(ai, code), cv::emu::analog_signal_volts(0, kHw[c], scan), 0.01)
            << "buffer " << b << " scan " << s << " channel " << c;
      }
  }

  toolbox::DeviceEngine engine;
  ImwDevice* device = nullptr;
  const CvSubsystemInfo ai = AnalogIn0();
};

TEST_F(AnalogInputTest, PublishesTheBoardAndItsPropertiesWithTheirRanges) {
  EXPECT_EQ(HwInfo("MaxSampleRate"), ai.rate);
  EXPECT_EQ(HwInfo("TotalChannels"), ai.channels);
  EXPECT_EQ(HwInfo("Bits"), 16);
  com::Variant vendor;
  ASSERT_EQ(engine.HwInfo()->get_MemberValue(com::Bstr("VendorDriverDescription").Get(), vendor.Put()), S_OK);
  EXPECT_EQ(com::ToUtf8(vendor.bstrVal), "OXA Corvane Driver");
  EXPECT_EQ(Range("SampleRate"), (std::pair<double, double>{1, ai.rate}));
  EXPECT_EQ(Range("DefaultGain"), (std::pair<double, double>{0, ai.gain_count - 1.0}));
  EXPECT_EQ(Range("StartTrigger"), (std::pair<double, double>{0, 3}));
  EXPECT_EQ(Range("InputRange"), (std::pair<double, double>{0, 1}));
  // Values outside a range never reach the device.
  EXPECT_TRUE(FAILED(engine.Set("InputMode", com::Variant::R8(2))));
  EXPECT_TRUE(FAILED(engine.Set("SampleRate", com::Variant::R8(ai.rate + 1.0))));
  EXPECT_EQ(engine.Set("InputType", com::Variant::Str("Differential")), S_OK);
}

TEST_F(AnalogInputTest, ChannelsGetRangesNamesAndNarrowTheRate) {
  ASSERT_EQ(engine.AddChannel(NPAICHANNEL, 0), S_OK);
  NESTABLEPROP* record = nullptr;
  ASSERT_EQ(engine.Channels()->GetChannelRecord(0, &record), S_OK);
  auto* analog = reinterpret_cast<ANALOGCHANNELPROP*>(record);
  EXPECT_EQ(com::ToUtf8(record->Name), "Channel 1");
  for (const double* pair : {analog->VoltRange, analog->UnitRange, analog->SensorRange}) {
    EXPECT_DOUBLE_EQ(pair[0], -10.0 / ai.gains[0]);
    EXPECT_DOUBLE_EQ(pair[1], 10.0 / ai.gains[0]);
  }
  // Unipolar at the 5-V range.
  ASSERT_EQ(engine.Set("InputMode", com::Variant::R8(0)), S_OK);
  ASSERT_EQ(engine.Set("InputRange", com::Variant::R8(0)), S_OK);
  ASSERT_EQ(engine.AddChannel(NPAICHANNEL, 1), S_OK);
  ASSERT_EQ(engine.Channels()->GetChannelRecord(1, &record), S_OK);
  EXPECT_DOUBLE_EQ(reinterpret_cast<ANALOGCHANNELPROP*>(record)->VoltRange[0], 0);
  EXPECT_DOUBLE_EQ(reinterpret_cast<ANALOGCHANNELPROP*>(record)->VoltRange[1], 5.0 / ai.gains[0]);
  EXPECT_EQ(Range("SampleRate").second, std::nearbyint(ai.rate / 2.0));
}

TEST_F(AnalogInputTest, BadHardwareChannelsAreRefusedWithAWarning) {
  for (LONG hw : {static_cast<LONG>(ai.channels), static_cast<LONG>(-1)}) {
    EXPECT_EQ(engine.AddChannel(NPAICHANNEL, hw), E_INVALIDARG);
  }
  EXPECT_EQ(engine.Warnings(), (std::vector<std::string>{"Incorrect channel number", "Incorrect channel number"}));
  LONG count = -1;
  ASSERT_EQ(engine.Channels()->GetChannelCount(&count), S_OK);
  EXPECT_EQ(count, 0);
  com::ComPtr<ImwInput> input;
  ASSERT_EQ(device->QueryInterface(ImwInput::iid, input.PutVoid()), S_OK);
  EXPECT_EQ(input->PeekData(nullptr), E_NOTIMPL);
}

// Software channel-list starts make one scan a call: single values are scans 0 and 1 of the
// signals of the listed channels, after the middle of three channels was deleted.
TEST_F(AnalogInputTest, SingleValuesFollowTheChannelListAfterADelete) {
  for (LONG hw : {3, 5, 7}) ASSERT_EQ(engine.AddChannel(NPAICHANNEL, hw), S_OK);
  NESTABLEPROP* middle = nullptr;
  ASSERT_EQ(engine.Channels()->GetChannelRecord(1, &middle), S_OK);
  ASSERT_EQ(device->ChildChange(DELETE_CHILD, middle), S_OK);
  ASSERT_EQ(engine.Set("ClStartClock", com::Variant::R8(0)), S_OK);
  com::ComPtr<ImwInput> input;
  ASSERT_EQ(device->QueryInterface(ImwInput::iid, input.PutVoid()), S_OK);
  cv::emu::clear_request_log();
  for (std::uint64_t scan = 0; scan < 2; ++scan) {
    com::Variant values;
    ASSERT_EQ(input->GetSingleValues(values.Put()), S_OK);
    ASSERT_EQ(values.vt, VT_ARRAY | VT_I2);
    ASSERT_EQ(com::ElementCount(values.parray), 2u);
    com::SafeArrayData<SHORT> d(values.parray);
    EXPECT_NEAR(Volts(ai, static_cast<std::uint16_t>(d[0])), cv::emu::analog_signal_volts(0, 3, scan), 0.01);
    EXPECT_NEAR(Volts(ai, static_cast<std::uint16_t>(d[1])), cv::emu::analog_signal_volts(0, 7, scan), 0.01);
  }
  EXPECT_TRUE(toolbox::HostMessages().empty());
}

TEST_F(AnalogInputTest, AFailedConfigurationIsShownAndAnswersAbort) {
  ASSERT_EQ(engine.AddChannel(NPAICHANNEL, 0), S_OK);
  com::ComPtr<ImwInput> input;
  ASSERT_EQ(device->QueryInterface(ImwInput::iid, input.PutVoid()), S_OK);
  cv::emu::inject_fault(715, -5);  // the channel list
  com::Variant values;
  EXPECT_EQ(input->GetSingleValues(values.Put()), E_ABORT);
  const auto shown = toolbox::HostMessages();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].rfind("_CvAInSetChList Error = ", 0), 0u) << shown[0];
  EXPECT_EQ(shown[1].rfind("Init failed", 0), 0u) << shown[1];
  cv::emu::clear_faults();
  EXPECT_EQ(input->GetSingleValues(values.Put()), S_OK);
}

// Six frames go round the ring.
TEST_F(AnalogInputTest, BufferedInputFillsTheEngineBuffersSampleBySample) {
  constexpr int kBuffers = 6;
  ASSERT_NO_FATAL_FAILURE(ConfigureTwoChannels());
  cv::emu::clear_request_log();
  ASSERT_EQ(engine.Start(), S_OK);
  // The buffered configuration: word (single-ended, bipolar, 10 V, internal clocks on the
  // 33-MHz base) and divisors of round(33 MHz / 5000 - 1).
  const auto init = LastLogged(542);
  ASSERT_TRUE(init);
  EXPECT_EQ(init->words[1], 0x2u | 0x4u | 3u << 3 | 1u << 6 | 1u << 9 | 1u << 10);
  ASSERT_EQ(engine.Trigger(), S_OK);
  ASSERT_TRUE(Eventually([] { return Logged(544); }));
  for (int b = 1; b <= kBuffers; ++b) {
    cv::emu::advance_clock(100ms);
    ASSERT_TRUE(Eventually([&] { return engine.Returned().size() >= static_cast<std::size_t>(b); })) << b;
  }
  LONGLONG samples = 0;
  LONG running = 0;
  ASSERT_EQ(device->GetStatus(&samples, &running), S_OK);
  EXPECT_EQ(running, 1);
  EXPECT_EQ(samples, kBuffers * kScans);
  ASSERT_EQ(engine.Stop(), S_OK);
  EXPECT_EQ(engine.LateCalls(), 0);
  const auto returned = engine.Returned();
  ASSERT_EQ(returned.size(), static_cast<std::size_t>(kBuffers));
  for (int b = 0; b < kBuffers; ++b) {
    const auto& r = returned[static_cast<std::size_t>(b)];
    ASSERT_EQ(r.thread, std::this_thread::get_id()) << "buffer " << b << " not moved on the thread that started";
    ASSERT_EQ(r.startPoint, static_cast<LONGLONG>(b) * kScans * 2);
    ASSERT_EQ(r.validPoints, kScans * 2);
    ASSERT_NO_FATAL_FAILURE(ExpectTheBoardsSignal(r.data, b));
  }
  EXPECT_TRUE(toolbox::HostMessages().empty()) << toolbox::HostMessages().front();
  // The subsystem went back at the end: single values may take it again.
  EXPECT_EQ(cv::emu::reservation(0, AnalogIn).holder, cv::emu::Holder::None);
}

// A host that reads each buffer as it comes back gets every buffer's points in order, on the
// thread that started, before the buffer goes round again; the engine then keeps no copy.
TEST_F(AnalogInputTest, AHostReadingEachBufferAsItComesBackGetsEveryPoint) {
  constexpr int kBuffers = 6;  // more than the pool, so each buffer is read before it is reused
  ASSERT_NO_FATAL_FAILURE(ConfigureTwoChannels());
  std::vector<toolbox::ReturnedBuffer> read;
  engine.ReadReturnedBuffers([&](const toolbox::ReturnedBuffer& r, std::span<const unsigned char> points) {
    read.push_back(r);
    read.back().data.assign(points.begin(), points.end());
  });
  ASSERT_NO_FATAL_FAILURE(StartAndTrigger());
  for (int b = 1; b <= kBuffers; ++b) {
    cv::emu::advance_clock(100ms);
    ASSERT_TRUE(Eventually([&] { return engine.Returned().size() >= static_cast<std::size_t>(b); })) << b;
  }
  ASSERT_EQ(engine.Stop(), S_OK);
  const auto returned = engine.Returned();
  ASSERT_EQ(read.size(), returned.size());
  for (std::size_t b = 0; b < read.size(); ++b) {
    EXPECT_TRUE(returned[b].data.empty()) << b;
    EXPECT_EQ(read[b].order, returned[b].order) << b;
    EXPECT_EQ(read[b].thread, std::this_thread::get_id()) << b;
    EXPECT_EQ(read[b].startPoint, static_cast<LONGLONG>(b) * kScans * 2) << b;
    ASSERT_NO_FATAL_FAILURE(ExpectTheBoardsSignal(read[b].data, static_cast<int>(b)));
  }
  EXPECT_TRUE(toolbox::HostMessages().empty()) << toolbox::HostMessages().front();
}

// A start trigger makes the worker wait without a time-out; a stop still ends it at once.
TEST_F(AnalogInputTest, StopEndsAWorkerWaitingForItsTrigger) {
  ASSERT_EQ(engine.AddChannel(NPAICHANNEL, 0), S_OK);
  ASSERT_EQ(engine.Set("StartTrigger", com::Variant::R8(1)), S_OK);
  engine.SetBufferingConfig(100, 2);
  ASSERT_NO_FATAL_FAILURE(StartAndTrigger());
  ASSERT_EQ(engine.Stop(), S_OK);
  EXPECT_TRUE(Logged(543));  // the transfer was terminated
  EXPECT_EQ(cv::emu::reservation(0, AnalogIn).holder, cv::emu::Holder::None);
  // A start that was never triggered is cleaned up by the stop too.
  ASSERT_EQ(engine.Start(), S_OK);
  ASSERT_EQ(engine.Stop(), S_OK);
  EXPECT_EQ(cv::emu::reservation(0, AnalogIn).holder, cv::emu::Holder::None);
  EXPECT_TRUE(toolbox::HostMessages().empty()) << toolbox::HostMessages().front();
}

// Frames wait for the engine's thread to process its messages; one that has not begun when the
// engine stops is dropped, and the stop returns although that thread processed nothing.
TEST_F(AnalogInputTest, FramesWaitForTheEnginesMessagesAndAStopDropsOneNotBegun) {
  const std::thread::id self = std::this_thread::get_id();
  ASSERT_EQ(engine.AddChannel(NPAICHANNEL, 0), S_OK);
  ASSERT_EQ(engine.Set("SampleRate", com::Variant::R8(10000)), S_OK);
  engine.SetBufferingConfig(1000, 4);
  ASSERT_NO_FATAL_FAILURE(StartAndTrigger());
  cv::emu::advance_clock(100ms);
  ASSERT_TRUE(test_support::WaitUntil([&] { return vcl::PendingMessages(self) == 1; }));
  EXPECT_TRUE(engine.Returned().empty());
  ASSERT_TRUE(engine.WaitForBuffers(1, kLongEnough));
  EXPECT_EQ(engine.Returned()[0].thread, self);
  cv::emu::advance_clock(100ms);
  ASSERT_TRUE(test_support::WaitUntil([&] { return vcl::PendingMessages(self) == 1; }));
  ASSERT_EQ(engine.Stop(), S_OK);
  EXPECT_EQ(vcl::PendingMessages(self), 0u);
  EXPECT_EQ(toolbox::ProcessMessages(), 0);
  EXPECT_EQ(engine.Returned().size(), 1u);
  EXPECT_EQ(engine.LateCalls(), 0);
  EXPECT_TRUE(Logged(543));
  EXPECT_EQ(cv::emu::reservation(0, AnalogIn).holder, cv::emu::Holder::None);
  EXPECT_TRUE(toolbox::HostMessages().empty()) << toolbox::HostMessages().front();
}

// A host that stops the device from its buffer callback, on the engine's thread inside the
// worker's own step: the stop returns, the frames not yet handed over are dropped, nothing stays
// queued, and the board is given back.
TEST_F(AnalogInputTest, AStopFromTheBufferCallbackReturnsAndDropsTheRest) {
  const std::thread::id self = std::this_thread::get_id();
  ASSERT_NO_FATAL_FAILURE(ConfigureTwoChannels());
  HRESULT stopped = E_FAIL;
  int calls = 0;
  engine.ReadReturnedBuffers([&](const toolbox::ReturnedBuffer&, std::span<const unsigned char>) {
    if (++calls == 1) stopped = device->Stop();
  });
  ASSERT_NO_FATAL_FAILURE(StartAndTrigger());
  cv::emu::advance_clock(300ms);  // three frames ready together
  ASSERT_TRUE(Eventually([&] { return calls >= 1; }));
  EXPECT_EQ(stopped, S_OK);
  EXPECT_EQ(cv::emu::reservation(0, AnalogIn).holder, cv::emu::Holder::None);
  cv::emu::advance_clock(200ms);
  toolbox::ProcessMessagesFor(50ms);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(engine.Returned().size(), 1u);
  EXPECT_EQ(vcl::PendingMessages(self), 0u);
  ASSERT_EQ(engine.Stop(), S_OK);
  // The device starts again once the stopped worker has ended.
  engine.ReadReturnedBuffers({});
  ASSERT_NO_FATAL_FAILURE(StartAndTrigger());
  cv::emu::advance_clock(100ms);
  ASSERT_TRUE(engine.WaitForBuffers(2, kLongEnough));
  ASSERT_EQ(engine.Stop(), S_OK);
  EXPECT_TRUE(toolbox::HostMessages().empty()) << toolbox::HostMessages().front();
}

// The process's address space in kB, as /proc shows it.
std::size_t VmSizeKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmSize:", 0) == 0) return std::stoul(line.substr(7));
  return 0;
}

// A host that stops the input from its first buffer's callback on every run: each worker frees
// itself and its thread ends after it, and the library joins it at its next chance. The address
// space stays flat, where each run's ended thread kept its stack (about 8 MB) until the host
// asked whether the library may be unloaded.
TEST_F(AnalogInputTest, AThousandStopsFromTheBufferCallbackLeaveTheAddressSpaceFlat) {
  ASSERT_NO_FATAL_FAILURE(ConfigureTwoChannels());
  int calls = 0;
  engine.ReadReturnedBuffers([&](const toolbox::ReturnedBuffer&, std::span<const unsigned char>) {
    if (++calls == 1) (void)device->Stop();
  });
  constexpr int kRuns = 1000, kSettled = 20;
  std::size_t settled = 0;
  for (int run = 0; run < kRuns; ++run) {
    if (run == kSettled) settled = VmSizeKb();
    calls = 0;
    ASSERT_NO_FATAL_FAILURE(StartAndTrigger()) << "run " << run;
    cv::emu::advance_clock(100ms);
    ASSERT_TRUE(Eventually([&] { return calls >= 1; })) << "run " << run;
    ASSERT_EQ(engine.Stop(), S_OK) << "run " << run;
  }
  const long grown = static_cast<long>(VmSizeKb()) - static_cast<long>(settled);
  EXPECT_LT(grown, 64L * 1024) << "kB more over " << kRuns - kSettled << " runs";
  EXPECT_TRUE(toolbox::HostMessages().empty()) << toolbox::HostMessages().front();
}

// A host that releases its last reference to the device from its buffer callback (the engine
// letting the device go while it is handed a buffer) ends the device there: the release returns,
// the board is given back, and the worker ends with nothing left queued.
TEST_F(AnalogInputTest, ReleasingTheDeviceInsideItsBufferCallbackEndsIt) {
  const std::thread::id self = std::this_thread::get_id();
  ASSERT_NO_FATAL_FAILURE(ConfigureTwoChannels());
  ASSERT_NO_FATAL_FAILURE(StartAndTrigger());
  com::ComPtr<ImwDevice> last(device);
  engine.UseDevice(nullptr);
  device = nullptr;
  int calls = 0;
  bool released = false;
  engine.ReadReturnedBuffers([&](const toolbox::ReturnedBuffer&, std::span<const unsigned char>) {
    if (++calls > 1) return;
    last.Reset();
    released = true;
  });
  cv::emu::advance_clock(300ms);  // three frames ready together
  ASSERT_TRUE(Eventually([&] { return released; }));
  EXPECT_EQ(cv::emu::reservation(0, AnalogIn).holder, cv::emu::Holder::None);
  cv::emu::advance_clock(200ms);
  toolbox::ProcessMessagesFor(50ms);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(vcl::PendingMessages(self), 0u);
  EXPECT_TRUE(toolbox::HostMessages().empty()) << toolbox::HostMessages().front();
  // The engine's buffers go back through another device of the adaptor.
  toolbox::DeviceEngine spare;
  ASSERT_EQ(OpenInput(spare, {com::Variant::I4(0)}), S_OK);
  engine.UseDevice(spare.OpenedDevice());
  engine.Close();
  spare.Close();
}

// The thread window belongs to the thread that made the first live worker (here an output's, on
// a thread of its own), so the input's frames go to that thread. Once it has ended, the frames
// that cannot be handed over are reported as overruns, not left to stall in silence.
TEST_F(AnalogInputTest, FramesForAThreadWindowWhoseThreadEndedAreReported) {
  const auto startOutput = [this](toolbox::DeviceEngine& output) {
    ASSERT_EQ(output.DefineStandardProperties(ImwOutput::iid), S_OK);
    ASSERT_EQ(output.Open(adaptor.Get(), ImwOutput::iid, {com::Variant::I4(0)}), S_OK);
    ASSERT_EQ(output.AddChannel(NPAOCHANNEL, 0), S_OK);
    output.SetBufferingConfig(512, 2);
    output.PutData(std::vector<std::uint16_t>(4096, 0x800));
    ASSERT_EQ(output.Start(), S_OK);  // its worker is made, suspended
  };
  ASSERT_NO_FATAL_FAILURE(ConfigureTwoChannels());
  std::atomic<bool> outputStarted{false}, end{false};
  std::thread::id windowThread;
  std::thread first([&] {
    windowThread = std::this_thread::get_id();
    toolbox::DeviceEngine output;
    startOutput(output);
    outputStarted = true;
    (void)toolbox::ProcessMessagesUntil([&] { return end.load(); }, kLongEnough);
    (void)output.Stop();
    output.Close();
  });
  ASSERT_TRUE(test_support::WaitUntil([&] { return outputStarted.load(); }));
  ASSERT_NO_FATAL_FAILURE(StartAndTrigger());
  cv::emu::advance_clock(100ms);
  ASSERT_TRUE(test_support::WaitUntil([&] { return engine.Returned().size() == 1; }));
  EXPECT_EQ(engine.Returned()[0].thread, windowThread);
  end = true;
  first.join();

  cv::emu::advance_clock(100ms);
  const auto overrun = [&] {
    const auto warnings = engine.Warnings();
    return std::count(warnings.begin(), warnings.end(), "eBufferError") >= 1;
  };
  ASSERT_TRUE(test_support::WaitUntil(overrun)) << "a frame with no window to go to";
  EXPECT_EQ(engine.Returned().size(), 1u);
  ASSERT_EQ(engine.Stop(), S_OK);
  EXPECT_TRUE(toolbox::HostMessages().empty()) << toolbox::HostMessages().front();
}

// A host that stops the input from inside the engine's TakeBuffer and closes its engine there at
// once, its buffers freed (and with them its last reference to the device): the step leaves
// alone the buffer that take brought and calls the engine no more, and the worker ends by itself.
TEST_F(AnalogInputTest, AStopAndACloseFromInsideTheTakeLeaveItsBufferAlone) {
  ASSERT_NO_FATAL_FAILURE(ConfigureTwoChannels());
  bool closed = false;
  engine.ActAtSeams([&](toolbox::DeviceEngine::Seam seam) {
    if (seam != toolbox::DeviceEngine::Seam::TakeBuffer || closed) return;
    EXPECT_EQ(engine.Stop(), S_OK);
    engine.Close();
    closed = true;
  });
  device = nullptr;
  ASSERT_NO_FATAL_FAILURE(StartAndTrigger());
  cv::emu::advance_clock(300ms);  // three frames ready together
  ASSERT_TRUE(Eventually([&] { return closed; }));
  EXPECT_EQ(cv::emu::reservation(0, AnalogIn).holder, cv::emu::Holder::None);
  ASSERT_TRUE(LibraryLetsGo()) << "the worker never ended";
  EXPECT_EQ(engine.LateCalls(), 0);
  EXPECT_TRUE(engine.Returned().empty());
  EXPECT_EQ(vcl::PendingMessages(std::this_thread::get_id()), 0u);
  EXPECT_TRUE(toolbox::HostMessages().empty()) << toolbox::HostMessages().front();
  engine.ActAtSeams({});
}

// Another host thread stops the input, lets go of its last reference or sets its rate while the
// engine's returned-buffer callback is in progress on the engine's thread, the callback waiting a
// while for that act: the act returns, a stop or a last release once the callback has, with no
// engine call after it.
TEST_F(AnalogInputTest, AnotherThreadsActDuringTheCallbackReturns) {
  engine.Close();  // each act has a device of its own
  for (const OtherAct act : {OtherAct::Stop, OtherAct::Release, OtherAct::Set}) {
    SCOPED_TRACE(testing::Message() << "act " << static_cast<int>(act));
    if (!adaptor) {
      ASSERT_EQ(toolbox::CreateAdaptor(corvane::CLSID_CoImwAdaptor, adaptor), S_OK);
    }
    toolbox::DeviceEngine run;
    ASSERT_EQ(OpenInput(run, {com::Variant::I4(0)}), S_OK);
    ASSERT_EQ(run.AddChannel(NPAICHANNEL, 0), S_OK);
    run.SetBufferingConfig(100, 4);
    com::ComPtr<ImwDevice> held(run.OpenedDevice());
    cv::emu::clear_request_log();
    ASSERT_EQ(run.Start(), S_OK);
    ASSERT_EQ(run.Trigger(), S_OK);
    ASSERT_TRUE(Eventually([] { return Logged(544); }));
    if (act == OtherAct::Release) run.UseDevice(nullptr);
    bool entered = false, returned = false, actedMeanwhile = false;
    OtherHostThread other;
    run.ActAtSeams([&](toolbox::DeviceEngine::Seam seam) {
      if (seam != toolbox::DeviceEngine::Seam::ReturnBuffer || std::exchange(entered, true)) return;
      actedMeanwhile = other.ActAndWaitAWhile(act, run, held);
      returned = true;
    });
    cv::emu::advance_clock(300ms);  // three frames ready together
    ASSERT_TRUE(Eventually([&] { return returned; }));
    other.ExpectReturned();
    // A set answers while the callback is in progress; a stop or a last release returns once it
    // has returned, with the run ended.
    EXPECT_EQ(actedMeanwhile, act == OtherAct::Set);
    run.ActAtSeams({});
    if (act == OtherAct::Set) {
      ASSERT_EQ(run.Stop(), S_OK);
    } else {
      EXPECT_EQ(cv::emu::reservation(0, AnalogIn).holder, cv::emu::Holder::None);
      toolbox::ProcessMessagesFor(50ms);
      EXPECT_EQ(run.Returned().size(), 1u);  // the frames after it are dropped
    }
    held.Reset();
    ASSERT_NO_FATAL_FAILURE(CloseEngine(run, ImwInput::iid, act == OtherAct::Release));
    ASSERT_TRUE(LibraryLetsGo()) << "the worker never ended";
    EXPECT_EQ(run.LateCalls(), 0);
    EXPECT_TRUE(toolbox::HostMessages().empty()) << toolbox::HostMessages().front();
  }
}

}  // namespace
}  // namespace corvane_test

namespace corvane_test {
namespace {

// Driver events become engine warnings; a failing immediate update on the timer's thread is
// shown once and ends the updates, and the stop still returns.
TEST_F(AnalogInputTest, DriverEventsWarnAndATimerFailureIsShownOnce) {
  ASSERT_EQ(engine.AddChannel(NPAICHANNEL, 0), S_OK);
  engine.SetBufferingConfig(10, 2);  // 1000 scans/s on one channel: the FIFO fills slowly
  cv::emu::clear_request_log();
  ASSERT_EQ(engine.Start(), S_OK);
  cv::emu::inject_fault(535, -5);
  ASSERT_EQ(engine.Trigger(), S_OK);
  ASSERT_TRUE(Eventually([] { return Logged(544); }));
  ASSERT_TRUE(cv::emu::raise_user_events(0, AnalogIn, eConvError | eBufferError));
  ASSERT_TRUE(Eventually([&] { return engine.Warnings().size() >= 2; }));
  EXPECT_EQ(engine.Warnings(), (std::vector<std::string>{"eConvError", "eBufferError"}));
  ASSERT_TRUE(Eventually([] { return !toolbox::HostMessages().empty(); }));
  ASSERT_EQ(engine.Stop(), S_OK);
  const auto shown = toolbox::HostMessages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].rfind("_CvImmediateUpdate", 0), 0u) << shown[0];
}

}  // namespace
}  // namespace corvane_test
