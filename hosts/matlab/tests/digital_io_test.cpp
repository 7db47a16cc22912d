// The digital-I/O object on a multifunction board (0) and a digital board of eight ports (1): ports, reads and
// writes by board class, port directions, and the counters behind its properties, checked by
// what reached the boards.
#include "corvane_fixture.h"

#include <corvane/corvane32.h>
#include <corvane/cv_protocol.h>

namespace corvane_test {
namespace {



// Turns a variant holding an array of LONGs into a vector that gtest can compare and print. Any
// other variant type yields an empty vector before parray is touched, so a property of the wrong
// type shows up as a mismatch with the expected list.
std::vector<LONG> Longs(const VARIANT& v) {
  std::vector<LONG> out;
  if (v.vt != (VT_ARRAY | VT_I4)) return out;
  com::SafeArrayData<LONG> d(v.parray);
  for (std::size_t i = 0; i < com::ElementCount(v.parray); ++i) out.push_back(d[i]);
  return out;
}

// Copies the requests with this code out of the emulator's log, in log order. The log goes back
// beyond the current step, so tests that count requests call clear_request_log first.
std::vector<cv::emu::LoggedRequest> Logged(int code) {
  std::vector<cv::emu::LoggedRequest> found;
  for (const auto& r : cv::emu::request_log())
    if (r.code == code) found.push_back(r);
  return found;
}

// Boards 0x111 (multifunction) and 0x14C (digital, eight ports).
class DigitalIoTest : public CorvaneTest {
 protected:
  // Hides the base fixture's suite setup, so gtest loads the library with this board set instead.
  // The inherited TearDownTestSuite still unloads it after the last test.
  static void SetUpTestSuite() { LoadWith("0x111,0x14C"); }
  // Lets go from the inside out: the extra ImwDIO reference, then the engine's device, then the
  // base's adaptor. A dio still held would keep the device alive past Close. Tests that check what
  // closing releases have already done the first two steps themselves, so both run a second time
  // here.
  void TearDown() override {
    dio.Reset();
    engine.Close();
    CorvaneTest::TearDown();
  }
  // Opens the fixture's engine on the board and asks the opened device for ImwDIO, so dio and
  // engine.Device() reach the same device: tests move port data through dio and set properties
  // through engine.
  void Open(LONG board) {
    ASSERT_EQ(engine.Open(adaptor.Get(), ImwDIO::iid, {com::Variant::I4(board)}), S_OK);
    ASSERT_EQ(com::ComPtr<ImwDevice>(engine.OpenedDevice()).As(dio), S_OK);
  }
  // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and cannot
  // be used in a function that returns one.
  com::Variant Info(const char* name) {
    com::Variant v;
    EXPECT_EQ(engine.HwInfo()->get_MemberValue(com::Bstr(name).Get(), v.Put()), S_OK) << name;
    return v;
  }
  double Value(const std::string& name) {
    com::Variant v;
    EXPECT_EQ(engine.Device()->get_MemberValue(com::Bstr(name).Get(), v.Put()), S_OK) << name;
    return v.dblVal;
  }
  double Maximum(const char* name) {
    com::ComPtr<IEngineProperty> p;
    EXPECT_EQ(engine.Device()->GetMemberInterface(com::Bstr(name).Get(), IEngineProperty::iid, p.PutVoid()), S_OK)
        << name;
    com::Variant low, high;
    // The failed lookup above is only recorded and does not stop the function, so the pointer is
    // checked before use.
    if (p) {
      EXPECT_EQ(p->GetValueRange(low.Put(), high.Put()), S_OK);
    }
    return high.dblVal;
  }
  bool Has(const char* name) {
    com::ComPtr<IEngineProperty> p;
    return SUCCEEDED(engine.Device()->GetMemberInterface(com::Bstr(name).Get(), IEngineProperty::iid, p.PutVoid()));
  }
  HRESULT Set(const char* name, double value) { return engine.Set(name, com::Variant::R8(value)); }

  toolbox::DeviceEngine engine;
  com::ComPtr<ImwDIO> dio;
};

// Expected values come from the board's own description, read through the board API, so they
// follow the board: k ports give k entries in each list, and ids count from 0, so eight ports end
// at 7.
TEST_F(DigitalIoTest, PortsAndCountersFollowTheBoardClass) {
  Open(1);
  const CvSubsystemInfo di = Board(1).digital_in;
  const auto k = static_cast<std::size_t>(di.channels);
  ASSERT_GT(k, 5u);
  EXPECT_EQ(Info("TotalLines").lVal, static_cast<LONG>(k * di.bits));
  EXPECT_EQ(Longs(Info("portdirections")), std::vector<LONG>(k, 2));
  EXPECT_EQ(Longs(Info("portlineconfig")), std::vector<LONG>(k, 0));
  EXPECT_EQ(Longs(Info("portlinemasks")), std::vector<LONG>(k, 0xFFFF));
  EXPECT_EQ(Longs(Info("portids")).back(), static_cast<LONG>(k - 1));
  EXPECT_EQ(Maximum("DspUct0Frequency"), 0xFFFFFF);
  EXPECT_EQ(Maximum("DspUct2Mode"), 10);
  EXPECT_EQ(Maximum("DspUct1Enable"), 1);
  // The two board classes expose different counter properties: this one has the DspUct set and
  // lacks EnableUCT, which the multifunction board below must have.
  EXPECT_FALSE(Has("EnableUCT"));

  // A second engine leaves the fixture's device on board 1 open meanwhile. TearDown knows nothing
  // of this one, so the test closes it itself.
  toolbox::DeviceEngine multifunction;
  ASSERT_EQ(multifunction.Open(adaptor.Get(), ImwDIO::iid, {com::Variant::I4(0)}), S_OK);
  const CvSubsystemInfo mdi = Board(0).digital_in;
  com::Variant lines, directions;
  ASSERT_EQ(multifunction.HwInfo()->get_MemberValue(com::Bstr("TotalLines").Get(), lines.Put()), S_OK);
  ASSERT_EQ(multifunction.HwInfo()->get_MemberValue(com::Bstr("portdirections").Get(), directions.Put()), S_OK);
  // Input and output are separate lines here, hence the factor 2, and the directions list has one
  // entry for each of the two words.
  EXPECT_EQ(lines.lVal, static_cast<LONG>(mdi.bits * mdi.channels * 2));
  EXPECT_EQ(Longs(directions), (std::vector<LONG>{0, 1}));
  const struct {
    const char* name;
    double maximum;
  } uct[] = {{"EnableUCT", 1}, {"UCT0ClockSource", 2}, {"UCT1Mode", 5}, {"UCT2RWMode", 3},
             {"UCT0Value", 65535}, {"UCT1ReadValue", 16535}, {"UCT2CurrentValue", 16535}};
  for (const auto& u : uct) {
    com::ComPtr<IEngineProperty> p;
    ASSERT_EQ(multifunction.Device()->GetMemberInterface(com::Bstr(u.name).Get(), IEngineProperty::iid, p.PutVoid()),
              S_OK)
        << u.name;
    com::Variant low, high;
    ASSERT_EQ(p->GetValueRange(low.Put(), high.Put()), S_OK);
    EXPECT_EQ(high.dblVal, u.maximum) << u.name;
  }
  multifunction.Close();
}

// A multifunction board has one input and one output word whatever the ports; loopback feeds the
// output to the input.
TEST_F(DigitalIoTest, AMultifunctionBoardReadsAndWritesItsWords) {
  Open(0);
  ASSERT_EQ(engine.AddLine(1, 3, 1), S_OK);
  NESTABLEPROP* line = nullptr;
  ASSERT_EQ(engine.Channels()->GetChannelRecord(0, &line), S_OK);
  EXPECT_EQ(com::ToUtf8(line->Name), "Line1");
  LONG out[] = {1};
  ULONG value[] = {0x1234}, mask[] = {0xFFFF};
  ASSERT_EQ(dio->WriteValues(1, out, value, mask), S_OK);
  EXPECT_EQ(cv::emu::digital_state(0)->output_word, 0x1234u);
  LONG both[] = {0, 1};
  // 0xDEAD marks the second element: two ports are asked for, but the single input word fills only
  // the first.
  ULONG read[] = {0, 0xDEAD};
  ASSERT_EQ(dio->ReadValues(2, both, read), S_OK);
  // The input word may be narrower than the value written, so only its low bits come back: with 4
  // bits, 0x1234 would read as 0x4.
  EXPECT_EQ(read[0], 0x1234u & ((1u << Board(0).digital_in.bits) - 1));
  EXPECT_EQ(read[1], 0xDEADu);  // Data[0] only
  EXPECT_EQ(cv::emu::reservation(0, DigitalIn).holder, cv::emu::Holder::ThisProcess);
  EXPECT_EQ(dio->SetPortDirection(1, 1), S_OK);  // nothing to do on this board
  EXPECT_TRUE(toolbox::HostMessages().empty());
  dio.Reset();
  engine.Close();
  EXPECT_EQ(cv::emu::reservation(0, DigitalIn).holder, cv::emu::Holder::None);
  EXPECT_EQ(cv::emu::reservation(0, DigitalOut).holder, cv::emu::Holder::None);
}

// Outputs are enabled port by port and never disabled; the subsystems are prepared once.
TEST_F(DigitalIoTest, ADigitalBoardSetsDirectionsAndMovesPorts) {
  Open(1);
  cv::emu::clear_request_log();
  ASSERT_EQ(engine.AddLine(3, 0, 1), S_OK);
  ASSERT_EQ(engine.AddLine(5, 0, 1), S_OK);
  // One bit per port: ports 3 and 5 give 0x08 | 0x20 = 0x28. Adding the lines was enough to enable
  // them.
  EXPECT_EQ(cv::emu::digital_state(1)->output_banks, 0x28);
  EXPECT_EQ(dio->SetPortDirection(3, 0), S_OK);
  EXPECT_EQ(cv::emu::digital_state(1)->output_banks, 0x28);
  for (LONG port : {-1, 16}) EXPECT_EQ(dio->SetPortDirection(port, 1), E_INVALIDARG) << port;
  // The log was cleared after Open, so these two come from the calls since then; the second line
  // and the later direction calls added none.
  const auto reserves = Logged(Req(cv::Request::AcquireSubsystem));
  EXPECT_EQ(reserves.size(), 2u);  // digital input and output, once

  // Port 3 is an output since its line was added; port 0 becomes one here, before both are
  // written.
  ASSERT_EQ(dio->SetPortDirection(0, 1), S_OK);
  LONG ports[] = {0, 3};
  ULONG values[] = {0xBEEF, 0x0F0F}, masks[] = {0xFFFF, 0xFFFF};
  ASSERT_EQ(dio->WriteValues(2, ports, values, masks), S_OK);
  EXPECT_EQ(cv::emu::digital_state(1)->bank_output[0], 0xBEEF);
  EXPECT_EQ(cv::emu::digital_state(1)->bank_output[3], 0x0F0F);
  // 4 ^ 4 = 0 and 7 ^ 4 = 3, so these inputs see the two ports just written, in the same order.
  LONG inputs[] = {4, 7};  // loopback: bank b reads output bank b ^ 4
  ULONG read[] = {0, 0};
  ASSERT_EQ(dio->ReadValues(2, inputs, read), S_OK);
  EXPECT_EQ(read[0], 0xBEEFu);
  EXPECT_EQ(read[1], 0x0F0Fu);
  EXPECT_EQ(Logged(Req(cv::Request::AcquireSubsystem)).size(), 2u);
  EXPECT_TRUE(toolbox::HostMessages().empty());
}

// The examples of the counters: UCT1Value 1000 writes 256118, and DSP counter 2 at 1000 Hz
// loads the compare value 32999.
TEST_F(DigitalIoTest, CounterPropertiesProgramTheCounters) {
  Open(0);
  cv::emu::clear_request_log();
  EXPECT_EQ(Set("UCT0ReadValue", 1), E_ABORT);  // not enabled yet
  EXPECT_EQ(Set("UCT1Value", 5), E_ABORT);
  EXPECT_EQ(toolbox::HostMessages(), (std::vector<std::string>{"UCT subsystem must be enabled before reading value",
                                                                "UCT subsystem must be enabled before writing value"}));
  EXPECT_TRUE(Logged(Req(cv::Request::UctRead)).empty());
  toolbox::ClearHostMessages();

  // Set before enabling, because enabling is what sends the configuration.
  ASSERT_EQ(Set("UCT2ClockSource", 2), S_OK);
  ASSERT_EQ(Set("EnableUCT", 1), S_OK);
  const auto config = Logged(Req(cv::Request::UctSetCfg));
  ASSERT_EQ(config.size(), 1u);
  // Two bits per counter hold the clock source: counters 0 and 1 have 1, counter 2 has the 2 set
  // above. Bits 9 to 11 are the three gates.
  EXPECT_EQ(config[0].words[0], 0x1u | 0x1u << 2 | 0x2u << 4 | 0x7u << 9);  // gates open by default
  ASSERT_EQ(Set("EnableUCT", 1), S_OK);  // again: configured again, the subsystem kept
  EXPECT_EQ(Logged(Req(cv::Request::UctSetCfg)).size(), 2u);
  ASSERT_EQ(Set("UCT1Value", 1000), S_OK);
  ASSERT_EQ(Logged(Req(cv::Request::UctWrite)).size(), 1u);
  // 256118 is 0x3E876: the value 1000 (0x3E8) sits above the low byte, which holds 0x76.
  EXPECT_EQ(Logged(Req(cv::Request::UctWrite))[0].words[0], 256118u);
  // Closing counter 1's gate keeps the others open.
  ASSERT_EQ(Set("UCT1GateSetting", 0), S_OK);
  ASSERT_EQ(Logged(Req(cv::Request::UctSwSetGate)).size(), 1u);
  // The request carries all three gates at once: 0x7 without counter 1's bit is 0x5.
  EXPECT_EQ(Logged(Req(cv::Request::UctSwSetGate))[0].words[0], 0x5u);
  // Setting this property triggers a read of the counter; the property then holds the count and
  // not the 0 passed in.
  ASSERT_EQ(Set("UCT1CurrentValue", 0), S_OK);
  ASSERT_EQ(Logged(Req(cv::Request::UctRead)).size(), 1u);
  EXPECT_EQ(Logged(Req(cv::Request::UctRead))[0].words[0], 1u << 9 | 1u << 6 | 0x1000u);
  EXPECT_EQ(Value("UCT1CurrentValue"), cv::emu::counter_state(0, 1)->count);
  // The set of 1 refused at the start left nothing behind.
  EXPECT_EQ(Value("UCT1ReadValue"), 0);
  EXPECT_EQ(cv::emu::reservation(0, CounterTimer).holder, cv::emu::Holder::ThisProcess);
  ASSERT_EQ(Set("EnableUCT", 0), S_OK);
  EXPECT_EQ(cv::emu::reservation(0, CounterTimer).holder, cv::emu::Holder::None);
  // gtest evaluates the streamed part only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(toolbox::HostMessages().empty()) << toolbox::HostMessages().front();
}

// Enabling is what loads the compare value, so a frequency must be set first. A refused enable
// leaves the property at 0 and the counter subsystem unreserved.
TEST_F(DigitalIoTest, DspCountersLoadTheirCompareValueAndRefuseNoFrequency) {
  Open(1);
  EXPECT_EQ(Set("DspUct0ReadValue", 1), E_ABORT);
  EXPECT_EQ(toolbox::HostMessages(), std::vector<std::string>{"DSPUCT subsystem must be enabled before reading value"});
  toolbox::ClearHostMessages();
  // No frequency: refused before anything reaches the board.
  EXPECT_EQ(Set("DspUct1Enable", 1), E_ABORT);
  EXPECT_EQ(toolbox::HostMessages(), std::vector<std::string>{"DspUct1Frequency must be above 0"});
  EXPECT_EQ(Value("DspUct1Enable"), 0);
  EXPECT_EQ(cv::emu::reservation(1, CounterTimer).holder, cv::emu::Holder::None);
  toolbox::ClearHostMessages();

  ASSERT_EQ(Set("DspUct2Frequency", 1000), S_OK);
  ASSERT_EQ(Set("DspUct2Enable", 1), S_OK);
  // The register address comes from the board API, so the test looks where the board's own layout
  // puts counter 2.
  EXPECT_EQ(cv::emu::dsp_register(1, static_cast<std::uint32_t>(_CvDspCtGetCompareAddr(2))), 32999u);
  ASSERT_EQ(Set("DspUct2ReadValue", 1), S_OK);
  EXPECT_EQ(Value("DspUct2CurrentValue"), *cv::emu::dsp_register(1, static_cast<std::uint32_t>(_CvDspCtGetCountAddr(2))));
  // Unlike the refused set above, this one was accepted and performed a read, yet the property is
  // back at 0: it acts as a trigger and does not keep its 1.
  EXPECT_EQ(Value("DspUct2ReadValue"), 0);
  ASSERT_EQ(Set("DspUct2Enable", 0), S_OK);
  EXPECT_TRUE(toolbox::HostMessages().empty()) << toolbox::HostMessages().front();
  dio.Reset();
  engine.Close();
  EXPECT_EQ(cv::emu::reservation(1, CounterTimer).holder, cv::emu::Holder::None);
}

}  // namespace
}  // namespace corvane_test
