// The data stream's multi-scan reads and its writes on the simulated devices: the arrays' shapes
// and memory order, the refusal of arrays of the wrong shape, type or size, and writes that loop
// back to the device's inputs.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "transfer_fixture.h"

namespace oxadaqax_test {
namespace {

using OxaDaq::_oxaError;

// Frame 0 of the simulated analog input of device 0 (12 bits; channel 1 echoes an output that
// has no data, so 0), in scan-major order.
std::vector<SHORT> FirstFrameSamples(int scans, int channels) {
  std::vector<SHORT> out;
  for (int i = 0; i < scans; ++i)
    for (int c = 0; c < channels; ++c)
      out.push_back(c == 1 ? SHORT{0}
                           : static_cast<SHORT>(std::trunc(2048.0 * std::sin((c + 1) * 6.283 * i / kScansPerFrame))));
  return out;
}

class StreamTest : public AxTest {};

// Each read runs on a freshly started session, so that it holds frame 0's first ten scans.
TEST_F(StreamTest, MultiScanReadsDeclareTheOrientationsBoundsOverTheSameScanMajorSamples) {
  struct Case {
    const char* form;
    Variant transpose;
    bool scansFirst;
  };
  Variant yes;
  yes.vt = VT_BOOL;
  yes.boolVal = VARIANT_TRUE;
  const Case cases[] = {
      {"omitted", Omitted(), true},        {"I2 1", Variant::I2(1), true},  {"I4 1", Variant::I4(1), true},
      {"I4 0", Variant::I4(0), false},     {"I2 -1", Variant::I2(-1), false}, {"true", yes, false},
      {"I4 65536", Variant::I4(65536), false},
  };
  const std::vector<SHORT> expected = FirstFrameSamples(10, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    com::ComPtr<IOxaSession> s = Running(Kind::AI, kAi, true);
    com::SafeArray raw;
    Variant transpose = c.transpose;
    ASSERT_EQ(Finish(StreamOf(s.Get())->ReadMultipleRawScans16(10, &transpose, raw.Put())), Ok());
    EXPECT_EQ(ShapeOf(raw.Get()), (Shape{VT_I2, c.scansFirst ? std::vector<ULONG>{10, 4} : std::vector<ULONG>{4, 10}}));
    EXPECT_EQ(Elements<SHORT>(raw.Get()), expected);
    EXPECT_EQ(s->CleanUp(), S_OK);
  }
  // With the scan size first, element (c, s) is channel c of scan s.
  com::ComPtr<IOxaSession> s = Running(Kind::AI, kAi, true);
  com::SafeArray raw;
  Variant channelsFirst = Variant::I4(0);
  ASSERT_EQ(StreamOf(s.Get())->ReadMultipleRawScans16(10, &channelsFirst, raw.Put()), S_OK);
  for (LONG scan : {0, 3, 9})
    for (LONG channel = 0; channel < 4; ++channel) {
      const LONG at[] = {channel, scan};
      SHORT v = 0;
      ASSERT_EQ(SafeArrayGetElement(raw.Get(), at, &v), S_OK);
      EXPECT_EQ(v, expected[static_cast<std::size_t>(scan * 4 + channel)]) << channel << " " << scan;
    }
}

// A stream whose scan size is above the plug-in's channel count: the plug-in writes its scans of
// four samples one after another, and the rest of the array stays zero, never old heap memory.
TEST_F(StreamTest, ARawReadNarrowerThanTheArrayLeavesTheRestZero) {
  struct Case {
    int scanSize;
    int scans;
  };
  for (const Case c : {Case{5, 10}, Case{8, 3}, Case{64, 100}}) {
    SCOPED_TRACE(c.scanSize);
    com::ComPtr<IOxaSession> s = Running(Kind::AI, kAi, true);
    com::ComPtr<IOxaDataStream> stream = StreamOf(s.Get());
    ASSERT_EQ(stream->SetScanSize(c.scanSize), S_OK);
    com::SafeArray raw;
    ASSERT_EQ(Finish(stream->ReadMultipleRawScans16(c.scans, nullptr, raw.Put())), Ok());
    std::vector<SHORT> expected = FirstFrameSamples(c.scans, 4);
    expected.resize(static_cast<std::size_t>(c.scans) * static_cast<std::size_t>(c.scanSize), SHORT{0});
    EXPECT_EQ(Elements<SHORT>(raw.Get()), expected);
    EXPECT_EQ(s->CleanUp(), S_OK);
  }
  // A channel that joins a running session widens the stream's scans, not the running plug-in's.
  com::ComPtr<IOxaSession> s = Running(Kind::AI, kAi, true);
  ASSERT_EQ(s->CreateAIChannel(com::Bstr("simu://Dev0/ai4").Get(), -10.0, 10.0, OxaAIChannelInputModeSingleEnded), S_OK);
  com::ComPtr<IOxaDataStream> stream = StreamOf(s.Get());
  int scanSize = 0;
  ASSERT_EQ(stream->GetScanSize(&scanSize), S_OK);
  ASSERT_EQ(scanSize, 5);
  for (int round = 0; round < 2; ++round) {  // the second into memory the first one dirtied
    com::SafeArray raw;
    ASSERT_EQ(Finish(stream->ReadMultipleRawScans16(10, nullptr, raw.Put())), Ok());
    std::vector<SHORT> samples = Elements<SHORT>(raw.Get());
    ASSERT_EQ(samples.size(), 50u);
    EXPECT_EQ(std::vector<SHORT>(samples.begin() + 40, samples.end()), std::vector<SHORT>(10, 0)) << round;
    com::SafeArrayData<SHORT> data(raw.Get());
    std::fill(data.data(), data.data() + 50, SHORT{0x5A5A});
  }
  EXPECT_EQ(s->CleanUp(), S_OK);
}

TEST_F(StreamTest, MultiScanReadsByNameAndOfEveryWidth) {
  {
    com::ComPtr<IOxaSession> s = Running(Kind::AI, kAi, true);
    com::ComPtr<IOxaDataStream> stream = StreamOf(s.Get());
    // A client without the optional argument, through IDispatch.
    EXPECT_EQ(ByName(stream.Get(), u"ReadMultipleRawScans16", {Variant::I4(5)}).hr, S_OK);
    com::SafeArray scaled;
    Variant channelsFirst = Variant::I2(0);
    ASSERT_EQ(Finish(stream->ReadMultipleScaledScans(5, &channelsFirst, scaled.Put())), Ok());
    EXPECT_EQ(ShapeOf(scaled.Get()), (Shape{VT_R8, {4, 5}}));
    for (double v : Elements<double>(scaled.Get())) EXPECT_LE(std::fabs(v), 10.0);

    // The core's refusals come back without an array: a width the stream does not have, a
    // negative count.
    com::SafeArray none;
    EXPECT_EQ(Finish(stream->ReadMultipleRawScans32(5, nullptr, none.Put())), CoreFailure(OxaDaq::OXADAQ_ERR_DATA_TYPE));
    EXPECT_EQ(none.Get(), nullptr);
    EXPECT_EQ(Finish(stream->ReadMultipleRawScans16(-1, nullptr, none.Put())),
              CoreFailure(OxaDaq::OXADAQ_ERR_INVALID_PARAMETER));
    EXPECT_EQ(none.Get(), nullptr);
  }
  // And a session that is not running.
  com::ComPtr<IOxaSession> idle = BoundSession();
  com::SafeArray none;
  EXPECT_NE(StreamOf(idle.Get())->ReadMultipleScaledScans(5, nullptr, none.Put()), S_OK);
  EXPECT_EQ(none.Get(), nullptr);
}

// Two output channels on device 0: the checks of the caller's array, each before it is read.
TEST_F(StreamTest, WritesRefuseArraysOfTheWrongShapeTypeOrSize) {
  com::ComPtr<IOxaSession> s = Running(Kind::AO, "simu://Dev0/ao0:1", false);
  com::ComPtr<IOxaDataStream> stream = StreamOf(s.Get());
  const Outcome wrongType = CoreFailure(OxaDaq::OXADAQ_ERR_DATA_TYPE);
  const Outcome tooSmall = CoreFailure(OxaDaq::OXADAQ_ERR_NOT_ENOUGH_DATA);
  struct Case {
    const char* what;
    std::function<HRESULT(SAFEARRAY**)> write;
    com::SafeArray array;
    Outcome expected;
  };
  const auto one16 = [&](SAFEARRAY** a) { return stream->WriteOneRawScan16(a); };
  const auto one32 = [&](SAFEARRAY** a) { return stream->WriteOneRawScan32(a); };
  const auto oneScaled = [&](SAFEARRAY** a) { return stream->WriteOneScaledScan(a); };
  const auto many = [&](int n) { return [&, n](SAFEARRAY** a) { return stream->WriteMultipleScaledScans(n, a, nullptr); }; };
  const auto many16 = [&](int n) { return [&, n](SAFEARRAY** a) { return stream->WriteMultipleRawScans16(n, a, nullptr); }; };
  Case cases[] = {
      {"one scan, 1 element", one16, Array<SHORT>(VT_I2, {1}), tooSmall},
      {"one scan, two dimensions", one16, Array<SHORT>(VT_I2, {2, 1}), wrongType},
      {"one scan, 4-byte elements", one16, Array<LONG>(VT_I4, {2}), wrongType},
      {"one scan, no array", one16, com::SafeArray(), wrongType},
      {"one scan, extra elements ignored", one16, Array<SHORT>(VT_I2, {5}), Ok()},
      {"one scan, unsigned codes", one16, Array<USHORT>(VT_UI2, {2}), Ok()},
      {"32-bit scan of floats", one32, Array<float>(VT_R4, {2}), wrongType},
      {"32-bit scan on a 16-bit stream", one32, Array<LONG>(VT_I4, {2}), wrongType},
      {"scaled scan of 64-bit integers", oneScaled, Array<LONGLONG>(VT_I8, {2}), wrongType},
      {"scaled scan of texts", oneScaled, Array<BSTR>(VT_BSTR, {2}), wrongType},
      {"scaled scan", oneScaled, Array<double>(VT_R8, {2}, {1.0, -1.0}), Ok()},
      {"10 scans, 2 x 10", many(10), Array<double>(VT_R8, {2, 10}), Ok()},
      {"10 scans, 20 x 1", many(10), Array<double>(VT_R8, {20, 1}), Ok()},
      {"10 scans, 1 x 10", many(10), Array<double>(VT_R8, {1, 10}), tooSmall},
      {"10 scans, one dimension", many(10), Array<double>(VT_R8, {20}), wrongType},
      {"10 scans, three dimensions", many(10), Array<double>(VT_R8, {2, 10, 1}), wrongType},
      {"negative count", many(-1), Array<double>(VT_R8, {2, 10}), tooSmall},
      {"16-bit 10 scans of 4-byte elements", many16(10), Array<LONG>(VT_I4, {2, 10}), wrongType},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    SAFEARRAY* array = c.array.Get();
    EXPECT_EQ(Finish(c.write(&array)), c.expected);
  }
  // A count whose product with the scan size passes 32 bits is refused, not written past the
  // array's end.
  ASSERT_EQ(stream->SetScanSize(4), S_OK);
  com::SafeArray small = Array<double>(VT_R8, {4, 10});
  SAFEARRAY* array = small.Get();
  EXPECT_EQ(Finish(stream->WriteMultipleScaledScans(0x40000000, &array, nullptr)), tooSmall);
  EXPECT_EQ(Finish(stream->WriteMultipleRawScans16(0x40000001, &array, nullptr)), wrongType);
  EXPECT_EQ(stream->WriteOneRawScan16(nullptr), E_POINTER);
}

// Device 2's digital input 0 echoes digital output 0; device 0's analog input 1 echoes analog
// output 1.
TEST_F(StreamTest, OneScanWritesLoopBackToTheInputs) {
  {
    com::ComPtr<IOxaSession> out = Running(Kind::DO, "simu://Dev2/do0", false);
    com::ComPtr<IOxaSession> in = Running(Kind::DI, "simu://Dev2/di0", false);
    com::SafeArray word = Array<SHORT>(VT_I2, {1}, {static_cast<SHORT>(0xBEEF)});
    SAFEARRAY* a = word.Get();
    ASSERT_EQ(Finish(StreamOf(out.Get())->WriteOneRawScan16(&a)), Ok());
    com::SafeArray echo;
    ASSERT_EQ(StreamOf(in.Get())->ReadOneRawScan16(echo.Put()), S_OK);
    EXPECT_EQ(Elements<SHORT>(echo.Get()), std::vector<SHORT>{static_cast<SHORT>(0xBEEF)});
  }
  com::ComPtr<IOxaSession> out = Running(Kind::AO, "simu://Dev0/ao0:1", false);
  com::ComPtr<IOxaSession> in = Running(Kind::AI, "simu://Dev0/ai1", false);
  for (double volts : {5.0, -2.5}) {
    com::SafeArray scan = Array<double>(VT_R8, {2}, {0.0, volts});
    SAFEARRAY* a = scan.Get();
    ASSERT_EQ(Finish(StreamOf(out.Get())->WriteOneScaledScan(&a)), Ok());
    com::SafeArray echo;
    ASSERT_EQ(StreamOf(in.Get())->ReadOneScaledScan(echo.Put()), S_OK);
    EXPECT_NEAR(Elements<double>(echo.Get()).at(0), volts, 0.02);
  }
}

}  // namespace
}  // namespace oxadaqax_test
