// The digital-I/O object as the toolbox drives it: its hardware information, lines added and
// named, values written to lines and read back through the devices' loopbacks (whole ports),
// the cached sessions, and what it refuses.
#include <array>
#include <cstdint>
#include <functional>

#include <oxadaq/OxaDeviceEnumerator.h>

#include "OxadaqmLibrary.h"
#include "corvane/emulator_control.h"
#include "dio_fixture.h"

namespace {

using com::ComPtr;
using com::Variant;
using oxadaqm_test::DioTest;
using oxadaqm_test::kDigitalBoard;

std::string Text(const VARIANT& v) { return v.vt == VT_BSTR ? com::ToUtf8(v.bstrVal) : "<not a text>"; }

TEST_F(DioTest, HardwareInformationDescribesThePortsOfEachDevice) {
  struct Case {
    const char* resource;
    LONG inputs, outputs, lines;
  } cases[] = {
      {"simu://Dev0", 1, 1, 32},
      {"simu://Dev2", 8, 8, 256},
      {"corvane://Dev1", 4, 4, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resource);
    toolbox::DeviceEngine fresh;
    ASSERT_EQ(fresh.DefineProperty("SampleRate", Variant::R8(1000)), S_OK);
    ASSERT_EQ(fresh.Open(adaptor.Get(), ImwDIO::iid, {Variant::Str(c.resource)}), S_OK);
    std::vector<toolbox::Member> info;
    ASSERT_EQ(toolbox::ReadMembers(fresh.HwInfo(), info), S_OK);
    std::vector<std::string> order;
    for (const auto& m : info) order.push_back(m.name);
    ASSERT_EQ(order, (std::vector<std::string>{"adaptorname", "devicename", "subsystemtype", "id", "totallines",
                                               "portdirections", "portlinemasks", "portids", "portlineconfig",
                                               "vendordriverdescription", "vendordriverversion"}));
    const OxaDaq::COxaDevice* d = OxaDaq::COxaDeviceEnumerator::GetDeviceFromResource(c.resource);
    ASSERT_TRUE(d);
    EXPECT_EQ(Text(info[0].value), "oxadaq");
    EXPECT_EQ(Text(info[1].value), d->GetDeviceName());
    EXPECT_EQ(Text(info[2].value), "DigitalIO");
    EXPECT_EQ(Text(info[3].value), c.resource);
    EXPECT_EQ(info[4].value.vt, VT_I4);
    EXPECT_EQ(info[4].value.lVal, c.lines);
    std::vector<LONG> directions, masks, ids, config;
    for (LONG p = 0; p < c.inputs + c.outputs; ++p) {
      const bool out = p >= c.inputs;
      directions.push_back(out ? 1 : 0);
      masks.push_back(0xFFFF);  // 16 lines a port on every one of them
      ids.push_back(p);
      config.push_back(0);
    }
    EXPECT_EQ(Longs(info[5].value), directions);
    EXPECT_EQ(Longs(info[6].value), masks);
    EXPECT_EQ(Longs(info[7].value), ids);
    EXPECT_EQ(Longs(info[8].value), config);
    EXPECT_EQ(Text(info[9].value), "Oxa Data Acquisition Driver");
    EXPECT_EQ(Text(info[10].value), "Version 1.0a");
  }
}

// simu://Dev2 loops DO0 back to DI0 and DO1 to DI1: output ports 8 and 9, input ports 0 and 1.
// The engine puts out whole port words (the lines not named keep their last values).
TEST_F(DioTest, LinesWrittenAreReadBackThroughTheLoopback) {
  Open("simu://Dev2");
  // Lines 0..15 of output ports 8 and 9 (channels 0..31), then of input ports 0 and 1 (32..63).
  for (LONG port : {8, 9, 0, 1})
    for (LONG line = 0; line < 16; ++line) ASSERT_EQ(engine.AddLine(port, line, port >= 8 ? 1 : 0), S_OK);
  auto lines = [](LONG first, LONG count) {
    std::vector<LONG> out;
    for (LONG i = 0; i < count; ++i) out.push_back(first + i);
    return out;
  };
  auto bitsOf = [](ULONG word, LONG count) {
    std::vector<ULONG> out;
    for (LONG i = 0; i < count; ++i) out.push_back((word >> i) & 1u);
    return out;
  };
  auto portWord = [&](LONG firstLine) {
    std::vector<ULONG> values;
    EXPECT_EQ(engine.GetLineValues(lines(firstLine, 16), values), S_OK);
    ULONG word = 0;
    for (std::size_t i = 0; i < values.size(); ++i) word |= values[i] << i;
    return word;
  };
  struct Step {
    const char* what;
    std::vector<LONG> lines;
    ULONG bits;  // the values of the lines, bit i for the i-th listed line
    ULONG port8, port9;
  } steps[] = {
      {"both ports whole", lines(0, 32), 0xBEEF1234u, 0x1234, 0xBEEF},
      {"the low byte of port 8 and line 15 of port 9", {0, 1, 2, 3, 4, 5, 6, 7, 31}, 0x0AB, 0x12AB, 0x3EEF},
      {"a high nibble of each port", {12, 13, 14, 15, 28, 29, 30, 31}, 0x5A, 0xA2AB, 0x5EEF},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    ASSERT_EQ(engine.PutLineValues(s.lines, bitsOf(s.bits, static_cast<LONG>(s.lines.size()))), S_OK);
    EXPECT_EQ(portWord(32), s.port8);
    EXPECT_EQ(portWord(48), s.port9);
  }
  // Lines of both directions in one read: an output port is not read.
  std::vector<ULONG> values;
  EXPECT_EQ(engine.GetLineValues(std::vector<LONG>{0, 32}, values), DISP_E_EXCEPTION);
  EXPECT_EQ(ErrorText(), "OxaDaq: The specified port is not an input port");
}

TEST_F(DioTest, PortWordsAreCutToTheSixteenBitPortsAndWrittenWholeWhateverTheMask) {
  Open("simu://Dev0");
  LONG out[] = {1}, in[] = {0};
  ULONG word[] = {0x12345}, all[] = {0xFFFFFFFFu}, read[] = {0};
  ASSERT_EQ(dio->WriteValues(1, out, word, all), S_OK);
  ASSERT_EQ(dio->ReadValues(1, in, read), S_OK);
  EXPECT_EQ(read[0], 0x2345u);
  // The mask never limits the write: a mask of no lines, or none, writes the whole port.
  ULONG none[] = {0}, other[] = {0xFFFF}, zero[] = {0x0000};
  ASSERT_EQ(dio->WriteValues(1, out, other, none), S_OK);
  ASSERT_EQ(dio->ReadValues(1, in, read), S_OK);
  EXPECT_EQ(read[0], 0xFFFFu);
  ASSERT_EQ(dio->WriteValues(1, out, zero, nullptr), S_OK);
  ASSERT_EQ(dio->ReadValues(1, in, read), S_OK);
  EXPECT_EQ(read[0], 0x0000u);
  ASSERT_EQ(dio->WriteValues(1, out, other, nullptr), S_OK);
  ASSERT_EQ(dio->ReadValues(1, in, read), S_OK);
  EXPECT_EQ(read[0], 0xFFFFu);
  // A list longer than the device's ports: one sample per entry, nothing written past them.
  LONG thrice[] = {0, 0, 0};
  ULONG three[] = {7, 7, 7};
  ASSERT_EQ(dio->ReadValues(3, thrice, three), S_OK);
  EXPECT_EQ((std::vector<ULONG>(three, three + 3)), (std::vector<ULONG>{0xFFFF, 0xFFFF, 0xFFFF}));
}

// On the digital board an input bank shows what the output of the same bank drives.
TEST_F(DioTest, TheDigitalBoardsOutputPortsAreReadBackOnItsInputPorts) {
  Open("corvane://Dev1");
  LONG out[] = {5, 7};  // DO1 and DO3
  ULONG data[] = {0xA5A5, 0x0FF0}, mask[] = {0xFFFF, 0x00FF};
  ASSERT_EQ(dio->WriteValues(2, out, data, mask), S_OK);
  const auto state = cv::emu::digital_state(kDigitalBoard);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->bank_output[1], 0xA5A5);
  EXPECT_EQ(state->bank_output[3], 0x0FF0);  // whole, the mask notwithstanding
  ASSERT_TRUE(cv::emu::set_digital_input(kDigitalBoard, 0, 0x1111));
  LONG in[] = {3, 1, 0};
  ULONG read[3] = {};
  ASSERT_EQ(dio->ReadValues(3, in, read), S_OK);
  EXPECT_EQ((std::vector<ULONG>(read, read + 3)), (std::vector<ULONG>{0x0FF0, 0xA5A5, 0x1111}));
}

TEST_F(DioTest, ASessionIsKeptWhileThePortListStaysTheSame) {
  Open("corvane://Dev1");
  ASSERT_TRUE(cv::emu::set_digital_input(kDigitalBoard, 0, 0x1111));
  ASSERT_TRUE(cv::emu::set_digital_input(kDigitalBoard, 1, 0x2222));
  auto requestsFor = [&](std::vector<LONG> ports, std::vector<ULONG> expected) {
    cv::emu::clear_request_log();
    std::vector<ULONG> read(ports.size(), 0);
    EXPECT_EQ(dio->ReadValues(static_cast<LONG>(ports.size()), ports.data(), read.data()), S_OK);
    EXPECT_EQ(read, expected);
    return cv::emu::request_log().size();
  };
  const std::size_t first = requestsFor({1, 0}, {0x2222, 0x1111});
  const std::size_t again = requestsFor({1, 0}, {0x2222, 0x1111});
  const std::size_t reordered = requestsFor({0, 1}, {0x1111, 0x2222});
  EXPECT_LT(again, first);
  EXPECT_GT(reordered, again);
  // A refused list leaves no session to keep: the same list as before is built again.
  LONG output[] = {4};
  ULONG one[1];
  EXPECT_EQ(dio->ReadValues(1, output, one), DISP_E_EXCEPTION);
  EXPECT_GT(requestsFor({0, 1}, {0x1111, 0x2222}), again);
}

TEST_F(DioTest, RefusalsOfReadsWritesAndDirections) {
  Open("simu://Dev2");
  LONG input[] = {0}, output[] = {8}, beyond[] = {16}, mixed[] = {0, 8};
  ULONG data[2] = {}, mask[2] = {0xFFFF, 0xFFFF};
  constexpr const char* kNotInput = "OxaDaq: The specified port is not an input port";
  constexpr const char* kNotOutput = "OxaDaq: The specified port is not an output port";
  struct Case {
    const char* what;
    std::function<HRESULT()> call;
    const char* text;
  } cases[] = {
      {"read of an output port", [&] { return dio->ReadValues(1, output, data); }, kNotInput},
      {"read of a port beyond the device", [&] { return dio->ReadValues(1, beyond, data); }, kNotInput},
      {"read of a list with an output port", [&] { return dio->ReadValues(2, mixed, data); }, kNotInput},
      {"write to an input port", [&] { return dio->WriteValues(1, input, data, mask); }, kNotOutput},
      {"output direction for an input port", [&] { return dio->SetPortDirection(0, 1); }, kNotOutput},
      {"input direction for an output port", [&] { return dio->SetPortDirection(8, 0); }, kNotInput},
      {"a direction for a port beyond the device", [&] { return dio->SetPortDirection(16, 1); }, kNotOutput},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), DISP_E_EXCEPTION) << c.what;
    com::ComPtr<IErrorInfo> error;
    ASSERT_EQ(GetErrorInfo(0, error.Put()), S_OK) << c.what;
    com::Bstr source, description;
    ASSERT_EQ(error->GetSource(source.Put()), S_OK);
    ASSERT_EQ(error->GetDescription(description.Put()), S_OK);
    EXPECT_EQ(source.Utf8(), "Oxadaqm.OxadaqmDIO.1") << c.what;
    EXPECT_EQ(description.Utf8(), c.text) << c.what;
  }
  EXPECT_EQ(dio->SetPortDirection(0, 0), S_OK);
  EXPECT_EQ(dio->SetPortDirection(8, 1), S_OK);
  EXPECT_EQ(dio->SetPortDirection(15, 2), S_OK);  // any non-zero direction asks for output
  EXPECT_EQ(dio->ReadValues(1, input, nullptr), E_FAIL);
  EXPECT_EQ(dio->WriteValues(1, output, nullptr, mask), E_FAIL);
  EXPECT_EQ(dio->ReadValues(0, input, data), E_INVALIDARG);
  EXPECT_EQ(dio->ReadValues(-1, input, data), E_INVALIDARG);
  EXPECT_EQ(dio->WriteValues(1, nullptr, data, mask), E_INVALIDARG);
  // Nothing buffered or clocked.
  ComPtr<ImwDevice> device(engine.OpenedDevice());
  LONGLONG samples = 0;
  LONG running = 0;
  EXPECT_EQ(device->Start(), E_NOTIMPL);
  EXPECT_EQ(device->Stop(), E_NOTIMPL);
  EXPECT_EQ(device->GetStatus(&samples, &running), E_NOTIMPL);
  EXPECT_EQ(device->SetChannelProperty(1, nullptr, nullptr), S_OK);
}

TEST_F(DioTest, LinesAreNamedAfterTheirPortAndRefusedOnPortsOfTheOtherDirection) {
  Open("simu://Dev2");
  ASSERT_EQ(engine.AddLine(1, 3, 0), S_OK);
  ASSERT_EQ(engine.AddLine(10, 15, 1), S_OK);
  auto nameOf = [&](LONG index) {
    com::ComPtr<IPropContainer> line;
    EXPECT_EQ(engine.Channels()->GetChannelContainer(index, IPropContainer::iid, line.PutVoid()), S_OK);
    Variant name;
    EXPECT_EQ(line->get_MemberValue(com::Bstr("LineName").Get(), name.Put()), S_OK);
    return Text(name);
  };
  EXPECT_EQ(nameOf(0), "Port1 line3");
  EXPECT_EQ(nameOf(1), "Port10 line15");
  // An output line on an input port, and the reverse: the device cannot turn the port.
  EXPECT_EQ(engine.AddLine(0, 0, 1), DISP_E_EXCEPTION);
  EXPECT_EQ(engine.AddLine(8, 0, 0), DISP_E_EXCEPTION);
  LONG count = 0;
  ASSERT_EQ(engine.Channels()->GetChannelCount(&count), S_OK);
  EXPECT_EQ(count, 2);

  // Only an addition names a line; a record of no line is refused.
  ComPtr<ImwDevice> device(engine.OpenedDevice());
  NESTABLEPROP record{sizeof(DIGITALLINEPROP), 1, NPDIGITALLINE, 7, nullptr};
  for (ULONG change : {ULONG{REINDEX_CHILD}, ULONG{DELETE_CHILD}, ULONG{0x102}}) EXPECT_EQ(device->ChildChange(change, &record), S_OK);
  EXPECT_EQ(nameOf(0), "Port1 line3");
  EXPECT_EQ(device->ChildChange(ADD_CHILD | 0x100, &record), S_OK);  // the high bits say nothing here
  EXPECT_EQ(nameOf(0), "Port1 line7");
  record.Index = 0;
  EXPECT_EQ(device->ChildChange(ADD_CHILD, &record), E_INVALIDARG);
  record.Index = 9;
  EXPECT_EQ(device->ChildChange(ADD_CHILD, &record), E_INVALIDARG);
  EXPECT_EQ(device->ChildChange(ADD_CHILD, nullptr), E_POINTER);
}

}  // namespace
