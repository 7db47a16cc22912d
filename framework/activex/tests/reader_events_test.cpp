// The readers' asynchronous reads: their workers read from the bound stream and fire the data
// into every connected sink, each with its own copy; a failing sink does not stop the next; a
// reader released from inside its own event is freed safely.
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "event_sink.h"
#include "transfer_fixture.h"
#include "wait_until.h"

namespace oxadaqax_test {
namespace {

struct Received {
  DISPID id;
  Shape shape;
  std::vector<double> values;  // the elements as doubles, in memory order
};

// Records every event it gets; may fail every call, and may drop a reference it was handed.
template <class Events>
class RecordingSink : public com_test::EventSink<Events> {
 public:
  using com_test::EventSink<Events>::EventSink;
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
    {
      // A closed gate holds the worker inside this firing until the test opens it.
      std::unique_lock lock(mutex_);
      inside_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return gateOpen_; });
    }
    Received r{id, {}, {}};
    if (params->cArgs == 1 && (params->rgvarg[0].vt & VT_ARRAY)) {
      SAFEARRAY* a = params->rgvarg[0].parray;
      r.shape = ShapeOf(a);
      const VARTYPE element = static_cast<VARTYPE>(params->rgvarg[0].vt & ~VT_ARRAY);
      if (element == VT_I2)
        for (SHORT v : Elements<SHORT>(a)) r.values.push_back(v);
      if (element == VT_I4)
        for (LONG v : Elements<LONG>(a)) r.values.push_back(v);
      if (element == VT_R8) r.values = Elements<double>(a);
      // Scribbles on its copy: the next sink must not see it.
      com::SafeArrayData<char> data(a);
      if (data.data() && com::ElementCount(a) > 0) data[0] = 0x55;
    }
    com::ComPtr<IUnknown> drop;
    {
      std::lock_guard lock(mutex_);
      received_.push_back(std::move(r));
      drop = std::move(held_);
    }
    changed_.notify_all();
    drop.Reset();  // may be the reader's last reference
    return this->answer_;
  }

  // Waits (with a generous limit) until n events came.
  std::vector<Received> WaitFor(std::size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(30), [&] { return received_.size() >= n; });
    return received_;
  }
  // No more than n events come within a short while (for the cases where one more would be wrong).
  std::size_t SettledCount() {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::lock_guard lock(mutex_);
    return received_.size();
  }
  void CloseGate() {
    std::lock_guard lock(mutex_);
    gateOpen_ = false;
    inside_ = false;
  }
  // Waits until a firing is held at the closed gate.
  bool WaitInside() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return inside_; });
  }
  void OpenGate() {
    {
      std::lock_guard lock(mutex_);
      gateOpen_ = true;
    }
    changed_.notify_all();
  }
  void Hold(com::ComPtr<IUnknown> object) {
    std::lock_guard lock(mutex_);
    held_ = std::move(object);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Received> received_;
  com::ComPtr<IUnknown> held_;
  bool gateOpen_ = true;
  bool inside_ = false;
};

template <class Events>
struct Sink {
  com::ComPtr<IUnknown> unknown;
  RecordingSink<Events>* impl = nullptr;
  DWORD cookie = 0;
};

template <class Events>
Sink<Events> Connect(IUnknown* reader, HRESULT answer = S_OK) {
  Sink<Events> s;
  EXPECT_EQ(com::ComObject<RecordingSink<Events>>::Create(nullptr, IID_IUnknown, s.unknown.PutVoid(), answer), S_OK);
  com::ComPtr<Events> events;
  EXPECT_EQ(s.unknown.As(events), S_OK);
  s.impl = static_cast<RecordingSink<Events>*>(events.Get());
  com::ComPtr<IConnectionPointContainer> container;
  EXPECT_EQ(reader->QueryInterface(IID_IConnectionPointContainer, container.PutVoid()), S_OK);
  com::ComPtr<IConnectionPoint> point;
  EXPECT_EQ(container->FindConnectionPoint(Events::iid, point.Put()), S_OK);
  EXPECT_EQ(point->Advise(s.unknown.Get(), &s.cookie), S_OK);
  return s;
}

template <class Events>
void Disconnect(IUnknown* reader, const Sink<Events>& s) {
  com::ComPtr<IConnectionPointContainer> container;
  ASSERT_EQ(reader->QueryInterface(IID_IConnectionPointContainer, container.PutVoid()), S_OK);
  com::ComPtr<IConnectionPoint> point;
  ASSERT_EQ(container->FindConnectionPoint(Events::iid, point.Put()), S_OK);
  EXPECT_EQ(point->Unadvise(s.cookie), S_OK);
}

template <class I>
com::ComPtr<I> Reader(const CLSID& clsid, IOxaSession* session) {
  com::ComPtr<I> reader;
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, I::iid, reader.PutVoid()), S_OK);
  com::ComPtr<IOxaDataStream> stream = StreamOf(session);
  IOxaDataStream* raw = stream.Get();
  EXPECT_EQ(reader->SetDataStream(&raw), S_OK);
  return reader;
}

// The references held on an object besides the caller's: a request waiting for its worker holds one.
template <class I>
ULONG OtherReferences(I* object) {
  object->AddRef();
  return object->Release() - 1;
}

class ReaderEventsTest : public AxTest {};

TEST_F(ReaderEventsTest, EverySinkGetsItsOwnCopyAndAFailingSinkDoesNotStopTheNext) {
  com::ComPtr<IOxaSession> s = Running(Kind::AI, kAi, true);
  com::ComPtr<IOxaAnalogRawReader> reader = Reader<IOxaAnalogRawReader>(CLSID_OxaAnalogRawReader, s.Get());
  auto failing = Connect<_IOxaAnalogRawReaderEvents>(reader.Get(), E_FAIL);
  auto second = Connect<_IOxaAnalogRawReaderEvents>(reader.Get());
  ASSERT_EQ(reader->ReadSingleScan16Async(), S_OK);
  const std::vector<Received> first = failing.impl->WaitFor(1);
  const std::vector<Received> next = second.impl->WaitFor(1);
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(first[0].id, 1);
  EXPECT_EQ(first[0].shape, (Shape{VT_I2, {4}}));
  EXPECT_EQ(next[0].shape, first[0].shape);
  EXPECT_EQ(next[0].values, first[0].values);

  // Once disconnected, a sink is called no more.
  Disconnect(reader.Get(), failing);
  Variant omitted = Omitted();
  ASSERT_EQ(reader->ReadMultipleScans16Async(10, &omitted), S_OK);
  const std::vector<Received> both = second.impl->WaitFor(2);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[1].id, 1);
  EXPECT_EQ(both[1].shape, (Shape{VT_I2, {10, 4}}));
  EXPECT_EQ(failing.impl->WaitFor(0).size(), 1u);
}

// A 32-bit read of a 16-bit stream fails and fires nothing; the worker serves the next request.
TEST_F(ReaderEventsTest, AFailedReadFiresNothingAndEachReaderFiresItsOwnEvent) {
  com::ComPtr<IOxaSession> s = Running(Kind::DI, "simu://Dev2/di0:1", true);
  com::ComPtr<IOxaDigitalReader> digital = Reader<IOxaDigitalReader>(CLSID_OxaDigitalReader, s.Get());
  auto sink = Connect<_IOxaDigitalReaderEvents>(digital.Get());
  ASSERT_EQ(digital->ReadMultipleScans32Async(100, nullptr), S_OK);
  Variant channelsFirst = Variant::I4(0);
  ASSERT_EQ(digital->ReadMultipleScans16Async(10, &channelsFirst), S_OK);
  const std::vector<Received> got = sink.impl->WaitFor(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].id, 1);
  EXPECT_EQ(got[0].shape, (Shape{VT_I2, {2, 10}}));
  digital.Reset();

  com::ComPtr<IOxaSession> ai = Running(Kind::AI, kAi, true);
  com::ComPtr<IOxaAnalogScaledReader> scaled = Reader<IOxaAnalogScaledReader>(CLSID_OxaAnalogScaledReader, ai.Get());
  auto scaledSink = Connect<_IOxaAnalogScaledReaderEvents>(scaled.Get());
  ASSERT_EQ(scaled->ReadMultipleScansAsync(10, &channelsFirst), S_OK);
  const std::vector<Received> values = scaledSink.impl->WaitFor(1);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].id, 1);
  EXPECT_EQ(values[0].shape, (Shape{VT_R8, {4, 10}}));
  for (double v : values[0].values) EXPECT_LE(std::fabs(v), 10.0);
}

// Requests made while the worker is busy leave its event signalled once: one more read, not three.
// A sink disconnected while an event is being fired to an earlier one gets nothing.
TEST_F(ReaderEventsTest, RequestsDuringAFiringCoalesceAndALaterSinkDisconnectedMeanwhileGetsNothing) {
  com::ComPtr<IOxaSession> s = Running(Kind::AI, kAi, true);
  com::ComPtr<IOxaAnalogRawReader> reader = Reader<IOxaAnalogRawReader>(CLSID_OxaAnalogRawReader, s.Get());
  auto held = Connect<_IOxaAnalogRawReaderEvents>(reader.Get());
  auto later = Connect<_IOxaAnalogRawReaderEvents>(reader.Get());
  held.impl->CloseGate();
  ASSERT_EQ(reader->ReadSingleScan16Async(), S_OK);
  ASSERT_TRUE(held.impl->WaitInside());
  for (int i = 0; i < 3; ++i) ASSERT_EQ(reader->ReadSingleScan16Async(), S_OK);
  Disconnect(reader.Get(), later);
  held.impl->OpenGate();
  ASSERT_EQ(held.impl->WaitFor(2).size(), 2u);
  EXPECT_EQ(held.impl->SettledCount(), 2u);
  EXPECT_EQ(later.impl->SettledCount(), 0u);
}

// A request made while the session is not running is dropped, not kept for the next start.
TEST_F(ReaderEventsTest, ARequestWhileTheSessionIsStoppedIsLost) {
  com::ComPtr<IOxaSession> s = Running(Kind::AI, kAi, true);
  ASSERT_EQ(s->Stop(), S_OK);
  com::ComPtr<IOxaAnalogScaledReader> reader = Reader<IOxaAnalogScaledReader>(CLSID_OxaAnalogScaledReader, s.Get());
  auto sink = Connect<_IOxaAnalogScaledReaderEvents>(reader.Get());
  const ULONG idle = OtherReferences(reader.Get());
  ASSERT_EQ(reader->ReadSingleScanAsync(), S_OK);
  ASSERT_EQ(reader->ReadMultipleScansAsync(10, nullptr), S_OK);
  // Each worker gives its request's reference back once it has dropped the request.
  ASSERT_TRUE(test_support::WaitUntil([&] { return OtherReferences(reader.Get()) == idle; }));
  ASSERT_EQ(s->Start(), S_OK);
  EXPECT_EQ(sink.impl->SettledCount(), 0u);
  ASSERT_EQ(reader->ReadSingleScanAsync(), S_OK);
  ASSERT_EQ(sink.impl->WaitFor(1).size(), 1u);
  EXPECT_EQ(sink.impl->SettledCount(), 1u);
}

// The sink holds the reader's last reference and drops it inside the event: the reader is
// freed on its worker once the firing is over, and nothing touches it after.
TEST_F(ReaderEventsTest, AReaderReleasedFromInsideItsEventIsFreedSafely) {
  com::ComPtr<IOxaSession> s = Running(Kind::AI, kAi, true);
  for (int round = 0; round < 3; ++round) {
    com::ComPtr<IOxaCounterReader> reader = Reader<IOxaCounterReader>(CLSID_OxaCounterReader, s.Get());
    auto sink = Connect<_IOxaCounterReaderEvents>(reader.Get());
    com::ComPtr<IUnknown> unknown;
    ASSERT_EQ(reader.As(unknown), S_OK);
    sink.impl->Hold(std::move(unknown));
    ASSERT_EQ(reader->ReadSingleScan16Async(), S_OK);
    reader.Reset();
    ASSERT_EQ(sink.impl->WaitFor(1).size(), 1u);
  }
  s.Reset();
  // Readers that never got a request end both workers when released.
  for (int i = 0; i < 3; ++i) {
    com::ComPtr<IOxaAnalogScaledReader> idle;
    ASSERT_EQ(CoCreateInstance(CLSID_OxaAnalogScaledReader, nullptr, CLSCTX_INPROC_SERVER, IOxaAnalogScaledReader::iid,
                               idle.PutVoid()),
              S_OK);
  }
  const auto canUnload = Entry<DllCanUnloadNowFn>("DllCanUnloadNow");
  EXPECT_TRUE(test_support::WaitUntil([&] { return canUnload() == S_OK; })) << "every reader was freed";
}

}  // namespace
}  // namespace oxadaqax_test
