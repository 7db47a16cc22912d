// The reader and writer classes' synchronous transfers: each forwards to the stream it is bound
// to, with the stream's shapes, results and error texts, and says so when none is bound.
#include "transfer_fixture.h"

namespace oxadaqax_test {
namespace {

// The check is non-fatal because ASSERT_EQ cannot be used in a function that returns a value; a
// failed creation is recorded and the pointer still goes back to the caller.
template <class I>
com::ComPtr<I> Create(const CLSID& clsid) {
  com::ComPtr<I> object;
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, I::iid, object.PutVoid()), S_OK);
  return object;
}

// Creates the object and binds it to the session's stream in one step. SetDataStream takes the
// address of an interface pointer, so raw is a plain copy without a reference of its own, and the
// local stream keeps the object alive during the call.
template <class I>
com::ComPtr<I> BoundTo(const CLSID& clsid, IOxaSession* session) {
  com::ComPtr<I> object = Create<I>(clsid);
  com::ComPtr<IOxaDataStream> stream = StreamOf(session);
  IOxaDataStream* raw = stream.Get();
  EXPECT_EQ(object->SetDataStream(&raw), S_OK);
  return object;
}

// Compared as a whole, so a change to the component's wording fails these tests just as a
// different HRESULT does.
const Outcome kNotBound{E_UNEXPECTED, "OxaDaq: no data stream is bound; call SetDataStream first", ""};

class ReadersWritersTest : public AxTest {};

// The three raw readers behave alike; each is checked on the stream of a running session.
template <class I>
void CheckRawReader(const CLSID& clsid, IOxaSession* session, ULONG channels) {
  // Starts unbound, so the refusal is seen both by virtual call and by name before any stream is
  // involved.
  com::ComPtr<I> reader = Create<I>(clsid);
  com::SafeArray array;
  EXPECT_EQ(Finish(reader->ReadSingleScan16(array.Put())), kNotBound);
  EXPECT_EQ(array.Get(), nullptr);
  EXPECT_EQ(ByName(reader.Get(), u"ReadMultipleScans16", {Variant::I4(2)}), kNotBound);

  // Replaces the unbound reader with a new, bound one; the checks below never see the first object
  // again.
  reader = BoundTo<I>(clsid, session);
  ASSERT_EQ(Finish(reader->ReadSingleScan16(array.Put())), Ok());
  EXPECT_EQ(ShapeOf(array.Get()), (Shape{VT_I2, {channels}}));
  // An omitted orientation puts the scans first, and 0 puts the channels first: ten scans of four
  // channels are declared 10 x 4 here and 4 x 10 further down.
  Variant omitted = Omitted();
  ASSERT_EQ(Finish(reader->ReadMultipleScans16(10, &omitted, array.Put())), Ok());
  EXPECT_EQ(ShapeOf(array.Get()), (Shape{VT_I2, {10, channels}}));
  Variant channelsFirst = Variant::I4(0);
  ASSERT_EQ(Finish(reader->ReadMultipleScans16(10, &channelsFirst, array.Put())), Ok());
  EXPECT_EQ(ShapeOf(array.Get()), (Shape{VT_I2, {channels, 10}}));
  // The stream's refusal, with its text: these streams carry 16-bit samples.
  EXPECT_EQ(Finish(reader->ReadSingleScan32(array.Put())), CoreFailure(OxaDaq::OXADAQ_ERR_DATA_TYPE));
  // The previous read left a channels x 10 array in this variable, so null here shows that a
  // refused read does not leave the caller with old data.
  EXPECT_EQ(array.Get(), nullptr);
  EXPECT_EQ(ByName(reader.Get(), u"ReadMultipleScans32", {Variant::I4(2)}), CoreFailure(OxaDaq::OXADAQ_ERR_DATA_TYPE));
}

// Each reader on a freshly started session, so that its reads keep up with the device.
TEST_F(ReadersWritersTest, ReadersReadThroughTheBoundStream) {
  // The temporary session pointer lives until the end of the full expression, so the session stays
  // alive for the whole check. The last argument is the channel count that the shapes must show.
  CheckRawReader<IOxaAnalogRawReader>(CLSID_OxaAnalogRawReader, Running(Kind::AI, kAi, true).Get(), 4);
  CheckRawReader<IOxaCounterReader>(CLSID_OxaCounterReader, Running(Kind::AI, kAi, true).Get(), 4);
  CheckRawReader<IOxaDigitalReader>(CLSID_OxaDigitalReader, Running(Kind::DI, "simu://Dev2/di0:1", true).Get(), 2);
  com::ComPtr<IOxaSession> ai = Running(Kind::AI, kAi, true);
  com::ComPtr<IOxaAnalogScaledReader> scaled = Create<IOxaAnalogScaledReader>(CLSID_OxaAnalogScaledReader);
  com::SafeArray array;
  EXPECT_EQ(Finish(scaled->ReadSingleScan(array.Put())), kNotBound);
  scaled = BoundTo<IOxaAnalogScaledReader>(CLSID_OxaAnalogScaledReader, ai.Get());
  ASSERT_EQ(Finish(scaled->ReadSingleScan(array.Put())), Ok());
  EXPECT_EQ(ShapeOf(array.Get()), (Shape{VT_R8, {4}}));
  Variant channelsFirst = Variant::I4(0);
  ASSERT_EQ(Finish(scaled->ReadMultipleScans(10, &channelsFirst, array.Put())), Ok());
  EXPECT_EQ(ShapeOf(array.Get()), (Shape{VT_R8, {4, 10}}));
  EXPECT_EQ(Finish(scaled->ReadMultipleScans(-1, nullptr, array.Put())), CoreFailure(OxaDaq::OXADAQ_ERR_INVALID_PARAMETER));
  // A null result pointer is answered with a plain E_POINTER, so only the HRESULT is compared,
  // without error text.
  EXPECT_EQ(scaled->ReadSingleScan(nullptr), E_POINTER);
}

// Writes reach the device: digital output 0 of device 2 loops back to digital input 0.
TEST_F(ReadersWritersTest, WritersWriteThroughTheBoundStream) {
  com::ComPtr<IOxaSession> out = Running(Kind::DO, "simu://Dev2/do0", false);
  com::ComPtr<IOxaSession> in = Running(Kind::DI, "simu://Dev2/di0", false);
  // Reads the input through its own session and stream, so a match shows that the value went
  // through the device and not just through the writer.
  const auto echo = [&] {
    com::SafeArray a;
    EXPECT_EQ(StreamOf(in.Get())->ReadOneRawScan16(a.Put()), S_OK);
    return Elements<SHORT>(a.Get()).at(0);
  };
  // The test values stay below 0x8000: echo returns a signed SHORT, and a larger one would come
  // back negative and differ from the int literal.
  com::SafeArray word = Array<SHORT>(VT_I2, {1}, {0x1234});
  SAFEARRAY* a = word.Get();

  com::ComPtr<IOxaDigitalWriter> digital = Create<IOxaDigitalWriter>(CLSID_OxaDigitalWriter);
  EXPECT_EQ(Finish(digital->WriteSingleScan16(&a)), kNotBound);
  digital = BoundTo<IOxaDigitalWriter>(CLSID_OxaDigitalWriter, out.Get());
  // Bound twice to the same stream: still bound to it.
  com::ComPtr<IOxaDataStream> stream = StreamOf(out.Get());
  IOxaDataStream* same = stream.Get();
  ASSERT_EQ(digital->SetDataStream(&same), S_OK);
  ASSERT_EQ(Finish(digital->WriteSingleScan16(&a)), Ok());
  EXPECT_EQ(echo(), 0x1234);
  // One channel by two scans; asking for three scans needs three elements where there are two.
  com::SafeArray scans = Array<SHORT>(VT_I2, {1, 2}, {0x0101, 0x0202});
  SAFEARRAY* two = scans.Get();
  EXPECT_EQ(Finish(digital->WriteMultipleScans16(3, &two, nullptr)), CoreFailure(OxaDaq::OXADAQ_ERR_NOT_ENOUGH_DATA));
  EXPECT_EQ(Finish(digital->WriteSingleScan32(&a)), CoreFailure(OxaDaq::OXADAQ_ERR_DATA_TYPE));

  // Generic because the writer interfaces are separate types that share a method name. Each call
  // passes a value different from the one already on the output, so a write that did nothing would
  // show up in the echo.
  const auto rawWrite = [&](auto writer, SHORT value) {
    ASSERT_TRUE(writer);
    com::SafeArray next = Array<SHORT>(VT_I2, {1}, {value});
    SAFEARRAY* n = next.Get();
    ASSERT_EQ(Finish(writer->WriteSingleScan16(&n)), Ok());
    EXPECT_EQ(echo(), value);
  };
  // The raw analog and counter writers are bound to the digital output's stream: what they forward
  // to depends on the binding, not on the kind of channel.
  rawWrite(BoundTo<IOxaAnalogRawWriter>(CLSID_OxaAnalogRawWriter, out.Get()), 0x0A0A);
  rawWrite(BoundTo<IOxaCounterWriter>(CLSID_OxaCounterWriter, out.Get()), 0x0C0C);

  com::ComPtr<IOxaSession> ao = Running(Kind::AO, "simu://Dev0/ao0:1", false);
  com::ComPtr<IOxaAnalogScaledWriter> scaled = BoundTo<IOxaAnalogScaledWriter>(CLSID_OxaAnalogScaledWriter, ao.Get());
  com::SafeArray volts = Array<double>(VT_R8, {2, 10});
  SAFEARRAY* v = volts.Get();
  EXPECT_EQ(Finish(scaled->WriteMultipleScans(10, &v, nullptr)), Ok());
  // The same 20 elements as the accepted 2 x 10 array, but in one dimension, so the refusal is
  // about shape and not size.
  com::SafeArray flat = Array<double>(VT_R8, {20});
  SAFEARRAY* f = flat.Get();
  EXPECT_EQ(Finish(scaled->WriteMultipleScans(10, &f, nullptr)), CoreFailure(OxaDaq::OXADAQ_ERR_DATA_TYPE));
  // Called by name with no arguments at all, the call fails on the parameter count; only the
  // HRESULT is compared.
  EXPECT_EQ(ByName(scaled.Get(), u"WriteSingleScan", {}).hr, DISP_E_BADPARAMCOUNT);
}

}  // namespace
}  // namespace oxadaqax_test
