// The analog-output object on a multifunction board (0) and an analog-output board (2): its
// properties, channels, single values and buffered generations, checked by the words that
// reached the board's FIFO. The board's FIFO interrupts are played with raised user events.
#include "corvane_fixture.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <thread>

#include <corvane/corvane32.h>
#include <corvane/cv_protocol.h>

#include "AnalogOutputConfig.h"

namespace corvane_test {
namespace {

using namespace std::chrono_literals;

constexpr DWORD kFifoEnd = 0x100;  // the FIFO ran out of data



com::Variant Doubles(std::vector<double> values) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(values.size()));
  com::SafeArrayData<double> d(psa);
  for (std::size_t i = 0; i < values.size(); ++i) d[i] = values[i];
  return com::Variant::Array(psa, VT_R8);
}

// Every word the FIFO request was given, in order, and the size of each block.
std::vector<std::uint32_t> BoardWords(int board, std::vector<std::uint32_t>* sizes = nullptr) {
  std::vector<std::uint32_t> words;
  for (const auto& block : cv::emu::analog_output_blocks(board)) {
    words.insert(words.end(), block.words.begin(), block.words.end());
    if (sizes) sizes->push_back(static_cast<std::uint32_t>(block.words.size()));
  }
  return words;
}

std::size_t Blocks(int board) { return cv::emu::analog_output_blocks(board).size(); }

std::optional<cv::emu::LoggedRequest> LastLogged(int code) {
  std::optional<cv::emu::LoggedRequest> found;
  for (const auto& r : cv::emu::request_log())
    if (r.code == code) found = r;
  return found;
}

// A two's complement code of the engine, in 12 bits (multifunction) or 16.
std::int16_t Code(std::size_t i, int bits) {
  const int span = 1 << bits;
  return static_cast<std::int16_t>(static_cast<int>((i * 37 + 11) % static_cast<std::size_t>(span)) - span / 2);
}

// Boards 0x111 (multifunction), 0x24B (digital) and 0x14E (analog output).
class AnalogOutputTest : public CorvaneTest {
 protected:
  static void SetUpTestSuite() { LoadWith("0x111,0x24B,0x14E"); }
  void SetUp() override {
    CorvaneTest::SetUp();
    cv::emu::clear_analog_output_blocks(0);
    cv::emu::clear_analog_output_blocks(2);
  }
  void TearDown() override {
    engine.Close();
    CorvaneTest::TearDown();
  }
  HRESULT OpenOutput(LONG board) {
    if (HRESULT hr = engine.DefineStandardProperties(ImwOutput::iid); FAILED(hr)) return hr;
    if (HRESULT hr = engine.Open(adaptor.Get(), ImwOutput::iid, {com::Variant::I4(board)}); FAILED(hr)) return hr;
    device = engine.OpenedDevice();
    return device->QueryInterface(ImwOutput::iid, output.PutVoid());
  }
  double HwInfo(const char* name) {
    com::Variant v;
    EXPECT_EQ(engine.HwInfo()->get_MemberValue(com::Bstr(name).Get(), v.Put()), S_OK);
    return v.dblVal;
  }
  com::Variant Value(const char* name) {
    com::Variant v;
    EXPECT_EQ(engine.Device()->get_MemberValue(com::Bstr(name).Get(), v.Put()), S_OK) << name;
    return v;
  }
  // Queues `scans` scans of codes for `channels` channels; the board words they make, in order.
  std::vector<std::int16_t> Queue(std::size_t scans, std::size_t channels, int bits) {
    std::vector<std::int16_t> codes(scans * channels);
    for (std::size_t i = 0; i < codes.size(); ++i) codes[i] = Code(i, bits);
    std::vector<std::uint16_t> points(codes.begin(), codes.end());
    engine.PutData(points);
    return codes;
  }
  // The FIFO drains `words` updates at 1000 Hz, then the board says it wants more; waits until
  // the worker has written block `block`.
  void Refill(int board, std::size_t words, std::size_t block) {
    cv::emu::advance_clock(std::chrono::milliseconds(words));
    ASSERT_TRUE(cv::emu::raise_user_events(board, AnalogOut, eDataReady));
    ASSERT_TRUE(Eventually([&] { return Blocks(board) >= block; })) << block;
  }
  // Waits until the worker has asked the engine for a buffer `takes` times.
  bool Takes(std::size_t takes) {
    return Eventually([&] { return engine.TakeWaits().size() >= takes; });
  }

  toolbox::DeviceEngine engine;
  ImwDevice* device = nullptr;
  com::ComPtr<ImwOutput> output;
};

TEST_F(AnalogOutputTest, PublishesTheBoardAndItsProperties) {
  ASSERT_EQ(OpenOutput(0), S_OK);
  const CvSubsystemInfo ao = Board(0).analog_out;
  EXPECT_EQ(HwInfo("MaxSampleRate"), 100000);
  EXPECT_EQ(HwInfo("TotalChannels"), ao.channels);
  EXPECT_EQ(HwInfo("Bits"), ao.bits);
  com::Variant ids, ranges;
  ASSERT_EQ(engine.HwInfo()->get_MemberValue(com::Bstr("ChannelIDs").Get(), ids.Put()), S_OK);
  ASSERT_EQ(ids.vt, VT_ARRAY | VT_I2);
  EXPECT_EQ(com::ElementCount(ids.parray), ao.channels);
  ASSERT_EQ(engine.HwInfo()->get_MemberValue(com::Bstr("OutputRanges").Get(), ranges.Put()), S_OK);
  ASSERT_EQ(com::ElementCount(ranges.parray), 2u);
  EXPECT_EQ(Value("SampleRate").dblVal, 1000);
  EXPECT_EQ(Value("ClockSource").lVal, 1);
  EXPECT_EQ(engine.Set("ClockSource", com::Variant::Str("external")), S_OK);
  EXPECT_EQ(Value("ClockSource").lVal, 2);
  EXPECT_TRUE(FAILED(engine.Set("SampleRate", com::Variant::R8(100001))));
  EXPECT_TRUE(FAILED(engine.Set("AutoRegen", com::Variant::R8(2))));
  EXPECT_EQ(engine.Set("ExtEdge", com::Variant::R8(1)), S_OK);
  // The digital board has no analog output.
  toolbox::DeviceEngine digital;
  ASSERT_EQ(digital.DefineStandardProperties(ImwOutput::iid), S_OK);
  EXPECT_EQ(digital.Open(adaptor.Get(), ImwOutput::iid, {com::Variant::I4(1)}), E_FAIL);
  EXPECT_EQ(toolbox::HostMessages(), std::vector<std::string>{"Wrong board type"});
}

// Channels beyond the board, or not its own, are refused; a delete closes the gap, so a single
// value for the channel left drives its own output.
TEST_F(AnalogOutputTest, ChannelsAndSingleValues) {
  ASSERT_EQ(OpenOutput(0), S_OK);
  EXPECT_EQ(engine.Start(), E_INVALIDARG);  // nothing to generate for
  for (LONG hw : {-1, 2}) EXPECT_EQ(engine.AddChannel(NPAOCHANNEL, hw), E_INVALIDARG);
  for (LONG hw : {0, 1}) ASSERT_EQ(engine.AddChannel(NPAOCHANNEL, hw), S_OK);
  EXPECT_EQ(engine.AddChannel(NPAOCHANNEL, 0), E_INVALIDARG);  // the board has two
  EXPECT_EQ(engine.Warnings(), (std::vector<std::string>{"Incorrect channel number: a negative channel names no output",
                                                         "Incorrect channel number", "Incorrect channel number"}));
  NESTABLEPROP* record = nullptr;
  ASSERT_EQ(engine.Channels()->GetChannelRecord(1, &record), S_OK);
  EXPECT_EQ(com::ToUtf8(record->Name), "Channel 2");

  // Within the board API's conversion, which is not exact to the code.
  constexpr double kTolerance = 0.1;
  com::Variant both = Doubles({2.5, -5.0});
  ASSERT_EQ(output->PutSingleValues(&both), S_OK);
  auto volts = cv::emu::analog_output_volts(0);
  ASSERT_EQ(volts.size(), 2u);
  EXPECT_NEAR(volts[0], 2.5, kTolerance);
  EXPECT_NEAR(volts[1], -5.0, kTolerance);

  NESTABLEPROP* first = nullptr;
  ASSERT_EQ(engine.Channels()->GetChannelRecord(0, &first), S_OK);
  ASSERT_EQ(device->ChildChange(DELETE_CHILD, first), S_OK);
  com::Variant one = Doubles({7.5});
  ASSERT_EQ(output->PutSingleValues(&one), S_OK);
  volts = cv::emu::analog_output_volts(0);
  EXPECT_NEAR(volts[0], 2.5, kTolerance);  // output 0 keeps its value
  EXPECT_NEAR(volts[1], 7.5, kTolerance);

  // A buffered run after single values, and single values again after it: the run's end reset
  // the output and gave it back, so the single values prepare it afresh.
  engine.SetBufferingConfig(100, 2);
  ASSERT_EQ(engine.Start(), S_OK);
  EXPECT_EQ(output->PutSingleValues(&one), E_ABORT);  // busy
  EXPECT_EQ(device->Start(), E_ABORT);
  ASSERT_EQ(engine.Stop(), S_OK);
  EXPECT_EQ(cv::emu::reservation(0, AnalogOut).holder, cv::emu::Holder::None);
  ASSERT_EQ(output->PutSingleValues(&one), S_OK);
  EXPECT_NEAR(cv::emu::analog_output_volts(0)[1], 7.5, kTolerance);
  EXPECT_EQ(cv::emu::reservation(0, AnalogOut).holder, cv::emu::Holder::ThisProcess);
  EXPECT_TRUE(toolbox::HostMessages().empty()) << toolbox::HostMessages().front();

  cv::emu::inject_fault(Req(cv::Request::AOutPutValue), -5);
  EXPECT_EQ(output->PutSingleValues(&one), E_ABORT);
  ASSERT_EQ(toolbox::HostMessages().size(), 1u);
  EXPECT_EQ(toolbox::HostMessages()[0].rfind("_CvAOutPutValue Error = ", 0), 0u) << toolbox::HostMessages()[0];
}

// Two channels at 1000 Hz, engine buffers of 512 scans: the first fill writes 2048 words, every
// refill 1024; when the engine has nothing more, the FIFO's end bit ends the output.
TEST_F(AnalogOutputTest, AGenerationOnTwoChannelsReachesTheBoardInOrder) {
  constexpr std::size_t kScans = 512, kBuffers = 8;
  ASSERT_EQ(OpenOutput(0), S_OK);
  for (LONG hw : {0, 1}) ASSERT_EQ(engine.AddChannel(NPAOCHANNEL, hw), S_OK);
  engine.SetBufferingConfig(kScans, 2);
  const auto codes = Queue(kScans * kBuffers, 2, 12);
  cv::emu::clear_request_log();
  ASSERT_EQ(engine.Start(), S_OK);
  const auto config = LastLogged(Req(cv::Request::AOutSetCfg));
  const auto divisor = LastLogged(Req(cv::Request::AOutSetCvClk));
  ASSERT_TRUE(config && divisor);
  EXPECT_EQ(config->words[0], 0xC001u);  // internal clock, multifunction board
  EXPECT_EQ(divisor->words[0], 10999u);
  ASSERT_EQ(engine.Trigger(), S_OK);
  ASSERT_TRUE(Eventually([] { return Blocks(0) >= 1; }));
  Refill(0, 1024, 2);
  Refill(0, 1024, 3);
  LONGLONG samples = 0;
  LONG running = 0;
  ASSERT_EQ(device->GetStatus(&samples, &running), S_OK);
  EXPECT_EQ(samples, 4096);
  EXPECT_EQ(running, 1);

  // No more data: eleven tries, then the FIFO's end bit reports the end.
  const std::size_t before = engine.TakeWaits().size();
  cv::emu::advance_clock(1024ms);
  ASSERT_TRUE(cv::emu::raise_user_events(0, AnalogOut, eDataReady));
  ASSERT_TRUE(Takes(before + 11));
  ASSERT_TRUE(cv::emu::raise_user_events(0, AnalogOut, kFifoEnd));
  ASSERT_TRUE(engine.WaitForEvent(EVENT_STOP, 20s));
  ASSERT_EQ(engine.Stop(), S_OK);

  std::vector<std::uint32_t> sizes;
  const auto words = BoardWords(0, &sizes);
  EXPECT_EQ(sizes, (std::vector<std::uint32_t>{2048, 1024, 1024}));
  ASSERT_EQ(words.size(), kScans * kBuffers);
  for (std::size_t s = 0; s < words.size(); ++s)
    ASSERT_EQ(words[s], corvane::PackTwoChannels(static_cast<std::uint16_t>(codes[2 * s]) |
                                                 static_cast<std::uint32_t>(static_cast<std::uint16_t>(codes[2 * s + 1])) << 16))
        << s;
  const auto events = engine.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].time, -1.0);
  EXPECT_EQ(events[0].sample, -1);
  EXPECT_EQ(engine.Returned().size(), kBuffers);  // each buffer once
  EXPECT_EQ(engine.LateCalls(), 0);
  ASSERT_EQ(device->GetStatus(&samples, &running), S_OK);
  EXPECT_EQ(samples, 4096);
  EXPECT_EQ(running, 0);
  EXPECT_EQ(cv::emu::reservation(0, AnalogOut).holder, cv::emu::Holder::None);
  EXPECT_TRUE(toolbox::HostMessages().empty()) << toolbox::HostMessages().front();
}

// One channel on either output: each engine sample makes a board word with the other output at
// mid-scale. A generation shorter than the FIFO goes out whole in the first fill, after the
// engine's buffers ran out (a try and ten retries with growing waits).
TEST_F(AnalogOutputTest, OneChannelOnEitherOutputAndTheEndAfterTheRetries) {
  for (LONG hw : {0, 1}) {
    cv::emu::clear_analog_output_blocks(0);
    toolbox::DeviceEngine single;
    ASSERT_EQ(single.DefineStandardProperties(ImwOutput::iid), S_OK);
    ASSERT_EQ(single.Open(adaptor.Get(), ImwOutput::iid, {com::Variant::I4(0)}), S_OK);
    ASSERT_EQ(single.AddChannel(NPAOCHANNEL, hw), S_OK);
    single.SetBufferingConfig(300, 2);
    std::vector<std::uint16_t> points(300);
    for (std::size_t i = 0; i < points.size(); ++i) points[i] = static_cast<std::uint16_t>(Code(i, 12));
    single.PutData(points);
    ASSERT_EQ(single.Start(), S_OK);
    ASSERT_EQ(single.Trigger(), S_OK);
    ASSERT_TRUE(Eventually([] { return Blocks(0) >= 1; }));
    EXPECT_EQ(single.TakeWaits(), (std::vector<LONG>{0, 0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50}));
    const auto words = BoardWords(0);
    ASSERT_EQ(words.size(), points.size()) << hw;
    for (std::size_t i = 0; i < words.size(); ++i) {
      const std::uint32_t field = (points[i] & 0xFFFu) ^ 0x800u;
      ASSERT_EQ(words[i], hw == 1 ? field << 12 | 0x800u : 0x800000u | field) << hw << " " << i;
    }
    ASSERT_TRUE(cv::emu::raise_user_events(0, AnalogOut, kFifoEnd));
    ASSERT_TRUE(single.WaitForEvent(EVENT_STOP, 20s));
    ASSERT_EQ(single.Stop(), S_OK);
    EXPECT_EQ(single.Returned().size(), 1u);
    single.Close();
  }
  EXPECT_TRUE(toolbox::HostMessages().empty()) << toolbox::HostMessages().front();
}

// Channels listed as [1, 0] on the shared output word: each listed channel's samples reach its
// own output's field, not the field of its place in the list.
TEST_F(AnalogOutputTest, ChannelsListedOutOfOrderPlayOnTheirOwnOutputs) {
  constexpr std::size_t kScans = 300;
  ASSERT_EQ(OpenOutput(0), S_OK);
  for (LONG hw : {1, 0}) ASSERT_EQ(engine.AddChannel(NPAOCHANNEL, hw), S_OK);
  engine.SetBufferingConfig(kScans, 2);
  const auto codes = Queue(kScans, 2, 12);
  ASSERT_EQ(engine.Start(), S_OK);
  ASSERT_EQ(engine.Trigger(), S_OK);
  ASSERT_TRUE(Eventually([] { return Blocks(0) >= 1; }));
  const auto words = BoardWords(0);
  ASSERT_EQ(words.size(), kScans);
  const auto field = [](std::int16_t code) { return (static_cast<std::uint32_t>(code) & 0xFFFu) ^ 0x800u; };
  for (std::size_t s = 0; s < kScans; ++s) {
    ASSERT_EQ(words[s] >> 12, field(codes[2 * s])) << s;         // listed first: output 1
    ASSERT_EQ(words[s] & 0xFFFu, field(codes[2 * s + 1])) << s;  // listed second: output 0
  }
  ASSERT_TRUE(cv::emu::raise_user_events(0, AnalogOut, kFifoEnd));
  ASSERT_TRUE(engine.WaitForEvent(EVENT_STOP, 20s));
  ASSERT_EQ(engine.Stop(), S_OK);
  EXPECT_TRUE(toolbox::HostMessages().empty()) << toolbox::HostMessages().front();
}

// A negative channel names no output of either kind of board, and is refused with a warning
// that says so.
TEST_F(AnalogOutputTest, ANegativeChannelIsRefusedOnEitherBoard) {
  for (LONG board : {0, 2}) {
    toolbox::DeviceEngine run;
    ASSERT_EQ(run.DefineStandardProperties(ImwOutput::iid), S_OK);
    ASSERT_EQ(run.Open(adaptor.Get(), ImwOutput::iid, {com::Variant::I4(board)}), S_OK);
    EXPECT_EQ(run.AddChannel(NPAOCHANNEL, -1), E_INVALIDARG) << board;
    EXPECT_EQ(run.Warnings(), std::vector<std::string>{"Incorrect channel number: a negative channel names no output"})
        << board;
    EXPECT_EQ(run.AddChannel(NPAOCHANNEL, 0), S_OK) << board;  // the list is still empty
    run.Close();
  }
}

// A FIFO that takes fewer words than the worker wrote ends the output as a buffer error; every
// buffer it took still goes back once.
TEST_F(AnalogOutputTest, AShortWriteIsABufferError) {
  ASSERT_EQ(OpenOutput(0), S_OK);
  for (LONG hw : {0, 1}) ASSERT_EQ(engine.AddChannel(NPAOCHANNEL, hw), S_OK);
  engine.SetBufferingConfig(512, 2);
  (void)Queue(512 * 8, 2, 12);
  ASSERT_EQ(engine.Start(), S_OK);
  ASSERT_EQ(engine.Trigger(), S_OK);
  ASSERT_TRUE(Eventually([] { return Blocks(0) >= 1; }));
  ASSERT_TRUE(cv::emu::raise_user_events(0, AnalogOut, eDataReady));  // the FIFO is still full
  ASSERT_TRUE(Eventually([] { return !toolbox::HostMessages().empty(); }));
  EXPECT_EQ(toolbox::HostMessages(), std::vector<std::string>{"Output stopped by driver. Corvane Buffer Error detected"});
  ASSERT_EQ(engine.Stop(), S_OK);
  EXPECT_EQ(engine.Returned().size(), engine.TakeWaits().size());
  EXPECT_EQ(engine.LateCalls(), 0);
}

// The driver's time-out and stop are shown on either board; the stop still ends the worker.
TEST_F(AnalogOutputTest, TheDriversStopsAreShown) {
  for (LONG board : {0, 2}) {
    toolbox::ClearHostMessages();
    toolbox::DeviceEngine run;
    ASSERT_EQ(run.DefineStandardProperties(ImwOutput::iid), S_OK);
    ASSERT_EQ(run.Open(adaptor.Get(), ImwOutput::iid, {com::Variant::I4(board)}), S_OK);
    ASSERT_EQ(run.AddChannel(NPAOCHANNEL, 0), S_OK);
    run.SetBufferingConfig(100, 2);
    std::vector<std::uint16_t> points(100, 0);
    run.PutData(points);
    ASSERT_EQ(run.Start(), S_OK);
    ASSERT_EQ(run.Trigger(), S_OK);
    ASSERT_TRUE(Eventually([&] { return Blocks(board) >= 1; }));
    for (DWORD event : {static_cast<DWORD>(eTimeout), static_cast<DWORD>(eAcqStopped)}) {
      const std::size_t shown = toolbox::HostMessages().size();
      ASSERT_TRUE(cv::emu::raise_user_events(board, AnalogOut, event));
      ASSERT_TRUE(Eventually([&] { return toolbox::HostMessages().size() > shown; }));
    }
    EXPECT_EQ(toolbox::HostMessages(), (std::vector<std::string>{"Driver detects timeout", "Output stopped by driver"}))
        << board;
    ASSERT_EQ(run.Stop(), S_OK);
    EXPECT_EQ(run.LateCalls(), 0);
    run.Close();
    cv::emu::clear_analog_output_blocks(board);
  }
}

// An analog-output board: channel-numbered words, written a FIFO first and half a FIFO on each
// refill; the buffer the worker held at the stop goes back through the stop.
TEST_F(AnalogOutputTest, AnAnalogOutputBoardGetsChannelWordsAndTheStopReturnsTheHeldBuffer) {
  const CvSubsystemInfo ao = Board(2).analog_out;
  ASSERT_GE(ao.channels, 6u);
  ASSERT_EQ(OpenOutput(2), S_OK);
  const LONG hw[] = {2, 5};
  for (LONG h : hw) ASSERT_EQ(engine.AddChannel(NPAOCHANNEL, h), S_OK);
  constexpr std::size_t kScans = 1536;  // 3072 words a buffer
  engine.SetBufferingConfig(kScans, 2);
  const auto codes = Queue(kScans * 2, 2, 16);
  cv::emu::clear_request_log();
  ASSERT_EQ(engine.Start(), S_OK);
  EXPECT_EQ(LastLogged(Req(cv::Request::AOutSetCfg))->words[0], 0x4001u);
  ASSERT_EQ(engine.Trigger(), S_OK);
  ASSERT_TRUE(Eventually([] { return Blocks(2) >= 1; }));
  const std::size_t half = ao.fifo_size / 2;
  Refill(2, half, 2);  // the rest of the first buffer, which goes back
  ASSERT_TRUE(Eventually([&] { return engine.Returned().size() == 1; }));
  Refill(2, half, 3);  // the start of the second, which the worker holds
  EXPECT_EQ(engine.Returned().size(), 1u);
  ASSERT_EQ(engine.Stop(), S_OK);
  EXPECT_EQ(engine.Returned().size(), 2u);
  EXPECT_EQ(engine.LateCalls(), 0);

  std::vector<std::uint32_t> sizes;
  const auto words = BoardWords(2, &sizes);
  EXPECT_EQ(sizes, (std::vector<std::uint32_t>{ao.fifo_size, static_cast<std::uint32_t>(half),
                                               static_cast<std::uint32_t>(half)}));
  for (std::size_t k = 0; k < words.size(); ++k)
    ASSERT_EQ(words[k], corvane::PackChannelWord(hw[k % 2], static_cast<std::uint16_t>(codes[k]))) << k;
  EXPECT_EQ(cv::emu::reservation(2, AnalogOut).holder, cv::emu::Holder::None);
  EXPECT_TRUE(toolbox::HostMessages().empty()) << toolbox::HostMessages().front();
}

// A host that stops the output, or releases its last reference to it, from the engine's
// returned-buffer callback, which comes on the worker's own thread: the call returns, nothing more
// reaches the board or the engine, the count of words written stays with the device, the board
// is given back and the device starts again.
TEST_F(AnalogOutputTest, AStopOrReleaseFromTheReturnedBufferCallbackEndsTheOutput) {
  for (const LONG board : {0, 2})
    for (const bool release : {false, true}) {
      SCOPED_TRACE(testing::Message() << "board " << board << (release ? " released" : " stopped"));
      cv::emu::clear_analog_output_blocks(board);
      toolbox::ClearHostMessages();
      toolbox::DeviceEngine run;
      ASSERT_EQ(run.DefineStandardProperties(ImwOutput::iid), S_OK);
      ASSERT_EQ(run.Open(adaptor.Get(), ImwOutput::iid, {com::Variant::I4(board)}), S_OK);
      ASSERT_EQ(run.AddChannel(NPAOCHANNEL, 0), S_OK);
      run.SetBufferingConfig(100, 2);  // less than a FIFO: the first buffer goes back at once
      run.PutData(std::vector<std::uint16_t>(100 * 8, 0));
      com::ComPtr<ImwDevice> held(run.OpenedDevice());
      ASSERT_EQ(run.Start(), S_OK);
      if (release) run.UseDevice(nullptr);
      std::atomic<int> calls{0};
      std::atomic<bool> armed{false}, done{false};
      HRESULT stopped = E_FAIL;
      LONGLONG samples = -1;
      LONG running = -1;
      run.ReadReturnedBuffers([&](const toolbox::ReturnedBuffer&, std::span<const unsigned char>) {
        if (++calls > 1) return;
        // Until the test holds no other reference.
        EXPECT_TRUE(test_support::WaitUntil([&] { return armed.load(); })) << "the test kept its reference";
        if (release) {
          held.Reset();
        } else {
          stopped = held->Stop();
          (void)held->GetStatus(&samples, &running);
        }
        done = true;
      });
      ASSERT_EQ(held->QueryInterface(ImwOutput::iid, output.PutVoid()), S_OK);
      ASSERT_EQ(output->Trigger(), S_OK);
      output.Reset();
      armed = true;
      ASSERT_TRUE(Eventually([&] { return done.load(); }));
      EXPECT_EQ(cv::emu::reservation(board, AnalogOut).holder, cv::emu::Holder::None);
      // The worker ends by itself: no further buffer is taken or handed back.
      const auto words = BoardWords(board).size();
      toolbox::ProcessMessagesFor(50ms);
      EXPECT_EQ(calls, 1);
      EXPECT_EQ(run.TakeWaits().size(), 1u);
      EXPECT_EQ(BoardWords(board).size(), words);
      EXPECT_TRUE(toolbox::HostMessages().empty()) << toolbox::HostMessages().front();
      run.ReadReturnedBuffers({});
      if (release) {
        toolbox::DeviceEngine spare;  // the engine's buffers go back through another device
        ASSERT_EQ(spare.DefineStandardProperties(ImwOutput::iid), S_OK);
        ASSERT_EQ(spare.Open(adaptor.Get(), ImwOutput::iid, {com::Variant::I4(board)}), S_OK);
        run.UseDevice(spare.OpenedDevice());
        run.Close();
        spare.Close();
        continue;
      }
      EXPECT_EQ(stopped, S_OK);
      EXPECT_EQ(running, 0);
      EXPECT_EQ(samples, static_cast<LONGLONG>(words));
      ASSERT_EQ(run.Start(), S_OK);
      ASSERT_EQ(run.Stop(), S_OK);
      run.Close();
    }
}

// A host that stops the output from inside the engine's TakeBuffer and closes its engine there at
// once, its buffers freed: the worker leaves alone the buffer that take brought, calls the engine
// no more and ends by itself, the board given back.
TEST_F(AnalogOutputTest, AStopAndACloseFromInsideTheTakeLeaveItsBufferAlone) {
  for (const LONG board : {0, 2}) {
    SCOPED_TRACE(testing::Message() << "board " << board);
    toolbox::DeviceEngine run;
    ASSERT_EQ(run.DefineStandardProperties(ImwOutput::iid), S_OK);
    ASSERT_EQ(run.Open(adaptor.Get(), ImwOutput::iid, {com::Variant::I4(board)}), S_OK);
    ASSERT_EQ(run.AddChannel(NPAOCHANNEL, 0), S_OK);
    run.SetBufferingConfig(100, 2);
    run.PutData(std::vector<std::uint16_t>(100 * 8, 0));
    std::atomic<bool> closed{false};
    run.ActAtSeams([&](toolbox::DeviceEngine::Seam seam) {
      if (seam != toolbox::DeviceEngine::Seam::TakeBuffer || closed) return;
      EXPECT_EQ(run.Stop(), S_OK);
      run.Close();
      closed = true;
    });
    ASSERT_EQ(run.Start(), S_OK);
    ASSERT_EQ(run.Trigger(), S_OK);
    ASSERT_TRUE(Eventually([&] { return closed.load(); }));
    EXPECT_EQ(cv::emu::reservation(board, AnalogOut).holder, cv::emu::Holder::None);
    ASSERT_TRUE(LibraryLetsGo()) << "the worker never ended";
    // Close stopped the device again: a call after it would count as late too.
    EXPECT_EQ(run.LateCalls(), 0);
    EXPECT_EQ(run.TakeWaits().size(), 1u);
    EXPECT_TRUE(BoardWords(board).empty());
    EXPECT_TRUE(toolbox::HostMessages().empty()) << toolbox::HostMessages().front();
    run.ActAtSeams({});
    ASSERT_EQ(toolbox::CreateAdaptor(corvane::CLSID_CoImwAdaptor, adaptor), S_OK);
  }
}

// Another host thread stops the output, lets go of its last reference or sets its rate while the
// engine's returned-buffer callback is in progress, the callback waiting a while for that act: the
// act returns, a stop or a last release once the callback has, with no engine call after it.
TEST_F(AnalogOutputTest, AnotherThreadsActDuringTheCallbackReturns) {
  for (const OtherAct act : {OtherAct::Stop, OtherAct::Release, OtherAct::Set}) {
    SCOPED_TRACE(testing::Message() << "act " << static_cast<int>(act));
    toolbox::DeviceEngine run;
    ASSERT_EQ(run.DefineStandardProperties(ImwOutput::iid), S_OK);
    ASSERT_EQ(run.Open(adaptor.Get(), ImwOutput::iid, {com::Variant::I4(0)}), S_OK);
    ASSERT_EQ(run.AddChannel(NPAOCHANNEL, 0), S_OK);
    run.SetBufferingConfig(100, 2);  // less than a FIFO: the first buffer goes back at once
    run.PutData(std::vector<std::uint16_t>(100 * 8, 0));
    com::ComPtr<ImwDevice> held(run.OpenedDevice());
    ASSERT_EQ(run.Start(), S_OK);
    if (act == OtherAct::Release) run.UseDevice(nullptr);
    std::atomic<bool> armed{false}, entered{false}, returned{false}, actedMeanwhile{false};
    OtherHostThread other;
    run.ActAtSeams([&](toolbox::DeviceEngine::Seam seam) {
      if (seam != toolbox::DeviceEngine::Seam::ReturnBuffer || entered.exchange(true)) return;
      // Until the test holds no other reference.
      EXPECT_TRUE(test_support::WaitUntil([&] { return armed.load(); })) << "the test kept its reference";
      actedMeanwhile = other.ActAndWaitAWhile(act, run, held);
      returned = true;
    });
    ASSERT_EQ(held->QueryInterface(ImwOutput::iid, output.PutVoid()), S_OK);
    ASSERT_EQ(output->Trigger(), S_OK);
    output.Reset();
    armed = true;
    ASSERT_TRUE(Eventually([&] { return returned.load(); }));
    other.ExpectReturned();
    // A set answers while the callback is in progress; a stop or a last release returns once it
    // has returned, with the run ended.
    EXPECT_EQ(actedMeanwhile, act == OtherAct::Set);
    run.ActAtSeams({});
    if (act == OtherAct::Set) {
      ASSERT_EQ(run.Stop(), S_OK);
    } else {
      EXPECT_EQ(cv::emu::reservation(0, AnalogOut).holder, cv::emu::Holder::None);
    }
    held.Reset();
    ASSERT_NO_FATAL_FAILURE(CloseEngine(run, ImwOutput::iid, act == OtherAct::Release));
    ASSERT_TRUE(LibraryLetsGo()) << "the worker never ended";
    EXPECT_EQ(run.LateCalls(), 0);
    EXPECT_TRUE(toolbox::HostMessages().empty()) << toolbox::HostMessages().front();
    ASSERT_EQ(toolbox::CreateAdaptor(corvane::CLSID_CoImwAdaptor, adaptor), S_OK);
  }
}

// Ends the process with a message when `done` has not come within the bound: a test whose threads
// wait for each other for good cannot end otherwise.
class Watchdog {
 public:
  explicit Watchdog(const char* what)
      : thread_([this, what] {
          if (test_support::WaitUntil([&] { return done_.load(); })) return;
          std::fprintf(stderr, "hangs for good: %s\n", what);
          std::_Exit(1);
        }) {}
  ~Watchdog() {
    done_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// The board's input and output stop each other from inside their returned-buffer callbacks, the
// two callbacks in progress at once (the input's on the engine's thread, the output's on its
// worker): both stops return, and both runs end with no engine call after their stop.
TEST_F(AnalogOutputTest, AnInputAndAnOutputThatStopEachOtherFromTheirCallbacksBothReturn) {
  toolbox::DeviceEngine in;
  ASSERT_EQ(OpenInput(in, {com::Variant::I4(0)}), S_OK);
  ASSERT_EQ(in.AddChannel(NPAICHANNEL, 0), S_OK);
  in.SetBufferingConfig(100, 4);
  ASSERT_EQ(OpenOutput(0), S_OK);
  ASSERT_EQ(engine.AddChannel(NPAOCHANNEL, 0), S_OK);
  engine.SetBufferingConfig(100, 2);
  (void)Queue(100 * 8, 1, 12);
  std::atomic<bool> inEntered{false}, outEntered{false}, inStopped{false}, outStopped{false};
  using Seam = toolbox::DeviceEngine::Seam;
  in.ActAtSeams([&](Seam seam) {
    if (seam != Seam::ReturnBuffer || inEntered.exchange(true)) return;
    EXPECT_TRUE(test_support::WaitUntil([&] { return outEntered.load(); }));
    EXPECT_EQ(engine.Stop(), S_OK);
    outStopped = true;
  });
  engine.ActAtSeams([&](Seam seam) {
    if (seam != Seam::ReturnBuffer || outEntered.exchange(true)) return;
    EXPECT_TRUE(test_support::WaitUntil([&] { return inEntered.load(); }));
    EXPECT_EQ(in.Stop(), S_OK);
    inStopped = true;
  });
  {
    const Watchdog watchdog("an input and an output stopping each other");
    ASSERT_EQ(engine.Start(), S_OK);
    ASSERT_EQ(engine.Trigger(), S_OK);
    ASSERT_TRUE(Eventually([&] { return outEntered.load(); }));
    cv::emu::clear_request_log();
    ASSERT_EQ(in.Start(), S_OK);
    ASSERT_EQ(in.Trigger(), S_OK);
    ASSERT_TRUE(Eventually([] {
      const auto log = cv::emu::request_log();
      return std::any_of(log.begin(), log.end(),
                         [](const auto& r) { return r.code == Req(cv::Request::InputAsyncStart); });
    }));
    cv::emu::advance_clock(100ms);
    ASSERT_TRUE(Eventually([&] { return inStopped && outStopped; }));
  }
  for (const DWORD kind : {static_cast<DWORD>(AnalogIn), static_cast<DWORD>(AnalogOut)})
    EXPECT_EQ(cv::emu::reservation(0, kind).holder, cv::emu::Holder::None) << kind;
  in.ActAtSeams({});
  engine.ActAtSeams({});
  in.Close();
  engine.Close();
  device = nullptr;
  output.Reset();
  ASSERT_TRUE(LibraryLetsGo()) << "a worker never ended";
  EXPECT_EQ(in.LateCalls(), 0);
  EXPECT_EQ(engine.LateCalls(), 0);
  EXPECT_TRUE(toolbox::HostMessages().empty()) << toolbox::HostMessages().front();
}

}  // namespace
}  // namespace corvane_test
