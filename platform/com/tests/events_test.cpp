// Connection points: sinks connected to the sample's event interface, firing outside the lock,
// the enumerators, and sinks kept in the Global Interface Table.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "event_sink.h"
#include "sample_fixture.h"
#include "wait_until.h"

namespace {

// Holds copies of the arguments, because the caller's DISPPARAMS is only valid during the call.
struct Event {
  DISPID id;
  std::vector<com::Variant> args;  // as received, last first
};

// Records every event; answers with `answer` and may run `during` inside the call.
class RecordingSink : public com_test::EventSink<_ISampleEvents> {
 public:
  using EventSink::EventSink;
  // The order matters: arguments are copied first, then the received array is overwritten, then
  // the event is recorded under the lock, and only after that does the hook run.
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
    Event e{id, {}};
    for (UINT i = 0; i < params->cArgs; ++i) e.args.emplace_back(params->rgvarg[i]);
    // Scribbles on the array it was handed: the next sink must not see it.
    if (params->cArgs == 1 && params->rgvarg[0].vt == (VT_ARRAY | VT_I2)) {
      com::SafeArrayData<SHORT> data(params->rgvarg[0].parray);
      if (data.data() && com::ElementCount(params->rgvarg[0].parray) > 0) data[0] = -999;
    }
    // The hook is copied so that it can run after the mutex is released. It may call During or
    // Events on this same sink, which would deadlock on a non-recursive mutex, and it may replace
    // during_ while the copy is still executing.
    std::function<void()> during;
    {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(e));
      during = during_;
    }
    if (during) during();
    return answer_;
  }

  // Returns a copy, so a test can walk the list while other threads keep firing.
  std::vector<Event> Events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  void During(std::function<void()> f) {
    std::lock_guard lock(mutex_);
    during_ = std::move(f);
  }

 private:
  std::mutex mutex_;
  std::vector<Event> events_;
  std::function<void()> during_;
};

// The first member holds the reference that keeps the sink alive; impl is a borrowed pointer to
// the same object for reading what it recorded.
struct Sink {
  com::ComPtr<IUnknown> unknown;
  RecordingSink* impl;
};

Sink MakeSink(HRESULT answer = S_OK) {
  Sink s{};
  // EXPECT rather than ASSERT, since a fatal assertion returns without a value and cannot be used
  // in a function that returns one.
  EXPECT_EQ(com::ComObject<RecordingSink>::Create(nullptr, IID_IUnknown, s.unknown.PutVoid(), answer), S_OK);
  com::ComPtr<_ISampleEvents> events;
  EXPECT_EQ(s.unknown.As(events), S_OK);
  // The cast goes down from the event interface, the base class of the sink, which is why that
  // interface is queried first. The query's reference ends with this function; the one in unknown
  // remains.
  s.impl = static_cast<RecordingSink*>(events.Get());
  return s;
}

std::vector<SHORT> Values(const VARIANT& v) {
  std::vector<SHORT> out;
  // Any other type gives an empty list, so an unexpected argument shows up as a failed comparison
  // instead of a bad read.
  if (v.vt != (VT_ARRAY | VT_I2)) return out;
  com::SafeArrayData<SHORT> data(v.parray);
  for (std::size_t i = 0; i < com::ElementCount(v.parray); ++i) out.push_back(data[i]);
  return out;
}

// Takes the usual route from an object to its events: query the container, then ask it for the
// point of the event interface.
com::ComPtr<IConnectionPoint> PointOf(IUnknown* object) {
  com::ComPtr<IConnectionPointContainer> cpc;
  EXPECT_EQ(object->QueryInterface(IID_IConnectionPointContainer, cpc.PutVoid()), S_OK);
  com::ComPtr<IConnectionPoint> point;
  EXPECT_EQ(cpc->FindConnectionPoint(_ISampleEvents::iid, point.Put()), S_OK);
  return point;
}

using Events = sample::ServerTest;

// A sample object with one recording sink connected.
struct Connected {
  com::ComPtr<ISample> object;
  com::ComPtr<IConnectionPoint> point;
  Sink sink;
  DWORD cookie = 0;
};

// Each part is kept in the returned structure, so callers may use raw pointers from it for as long
// as that structure lives.
Connected ConnectOne() {
  Connected c;
  EXPECT_EQ(CoCreateInstance(CLSID_Sample, nullptr, CLSCTX_INPROC_SERVER, ISample::iid, c.object.PutVoid()), S_OK);
  c.point = PointOf(c.object.Get());
  c.sink = MakeSink();
  EXPECT_EQ(c.point->Advise(c.sink.unknown.Get(), &c.cookie), S_OK);
  return c;
}

TEST_F(Events, ReachEverySinkWithItsOwnCopyPastAFailingOne) {
  com::ComPtr<ISample> s = Create();
  com::ComPtr<IConnectionPoint> point = PointOf(s.Get());
  // The failing sink is connected first, so the second one receives events only if firing
  // continues past an error.
  Sink failing = MakeSink(E_FAIL), second = MakeSink();
  DWORD c1 = 0, c2 = 0;
  ASSERT_EQ(point->Advise(failing.unknown.Get(), &c1), S_OK);
  ASSERT_EQ(point->Advise(second.unknown.Get(), &c2), S_OK);
  EXPECT_NE(c1, c2);

  // One Fire produces two events per sink: OnTick with the number, then OnData with an array. For
  // 4 the array is 0, 3, 6, 9.
  ASSERT_EQ(s->Fire(4), S_OK);
  for (RecordingSink* sink : {failing.impl, second.impl}) {
    const std::vector<Event> got = sink->Events();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].id, DISPID_OnTick);
    ASSERT_EQ(got[0].args.size(), 1u);
    EXPECT_EQ(got[0].args[0].lVal, 4);
    EXPECT_EQ(got[1].id, DISPID_OnData);
    // Recorded before the sink scribbled on its copy; the second sink's copy is untouched too.
    EXPECT_EQ(Values(got[1].args[0]), (std::vector<SHORT>{0, 3, 6, 9}));
  }

  EXPECT_EQ(point->Unadvise(c1), S_OK);
  EXPECT_EQ(point->Unadvise(c1), CONNECT_E_NOCONNECTION);
  ASSERT_EQ(s->Fire(1), S_OK);
  EXPECT_EQ(failing.impl->Events().size(), 2u) << "a disconnected sink hears nothing";
  // Two events from the first Fire and two from the second; the disconnected sink stays at 2.
  EXPECT_EQ(second.impl->Events().size(), 4u);
  // Releasing the object releases the sinks still connected (LeakSanitizer checks).
  point.Reset();
  s.Reset();
}

TEST_F(Events, RefuseSinksWithoutTheEventInterface) {
  com::ComPtr<ISample> s = Create();
  com::ComPtr<IConnectionPoint> point = PointOf(s.Get());
  com::ComPtr<ISample> notASink = Create();
  // Starts at a non-zero value so that the 0 checked below proves a refused Advise clears the
  // cookie.
  DWORD cookie = 7;
  EXPECT_EQ(point->Advise(notASink.Get(), &cookie), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(cookie, 0u);
  EXPECT_EQ(point->Advise(nullptr, &cookie), E_POINTER);
  com::ComPtr<IConnectionPointContainer> cpc;
  ASSERT_EQ(s.As(cpc), S_OK);
  com::ComPtr<IConnectionPoint> other;
  // The object implements ISample but does not fire it, so there is no connection point for it.
  EXPECT_EQ(cpc->FindConnectionPoint(ISample::iid, other.Put()), CONNECT_E_NOCONNECTION);
  EXPECT_FALSE(other);
}

TEST_F(Events, EnumerateTheirPointsAndConnections) {
  com::ComPtr<ISample> s = Create();
  com::ComPtr<IConnectionPointContainer> cpc;
  ASSERT_EQ(s.As(cpc), S_OK);
  com::ComPtr<IEnumConnectionPoints> points;
  ASSERT_EQ(cpc->EnumConnectionPoints(points.Put()), S_OK);
  IConnectionPoint* got[2] = {};
  ULONG fetched = 0;
  // Two are requested and one exists, so the call returns S_FALSE and still delivers that one.
  EXPECT_EQ(points->Next(2, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  // Next hands over a counted reference. Attach adopts it without adding another, so it is
  // released exactly once.
  com::ComPtr<IConnectionPoint> point = com::ComPtr<IConnectionPoint>::Attach(got[0]);
  IID iid{};
  EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
  EXPECT_EQ(iid, _ISampleEvents::iid);
  com::ComPtr<IConnectionPointContainer> back;
  EXPECT_EQ(point->GetConnectionPointContainer(back.Put()), S_OK);
  EXPECT_TRUE(com::SameObject(back.Get(), s.Get()));
  EXPECT_EQ(points->Reset(), S_OK);
  EXPECT_EQ(points->Skip(1), S_OK);
  // The first Skip used up the only element, so there is nothing left to pass over.
  EXPECT_EQ(points->Skip(1), S_FALSE);

  Sink a = MakeSink(), b = MakeSink();
  DWORD ca = 0, cb = 0;
  ASSERT_EQ(point->Advise(a.unknown.Get(), &ca), S_OK);
  ASSERT_EQ(point->Advise(b.unknown.Get(), &cb), S_OK);
  com::ComPtr<IEnumConnections> connections;
  ASSERT_EQ(point->EnumConnections(connections.Put()), S_OK);
  ASSERT_EQ(point->Unadvise(ca), S_OK);  // the enumerator is a snapshot
  CONNECTDATA data[3] = {};
  EXPECT_EQ(connections->Next(3, data, &fetched), S_FALSE);
  // Both connections appear although the first was removed before Next was called, and its sink
  // pointer is still usable.
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(data[0].dwCookie, ca);
  EXPECT_TRUE(com::SameObject(data[0].pUnk, a.unknown.Get()));
  EXPECT_EQ(data[1].dwCookie, cb);
  // Each pointer filled in by Next carries a reference that the caller has to release.
  for (ULONG i = 0; i < fetched; ++i) data[i].pUnk->Release();
  com::ComPtr<IEnumConnections> clone;
  EXPECT_EQ(connections->Reset(), S_OK);
  EXPECT_EQ(connections->Skip(1), S_OK);
  // A clone takes over the current position as well. After skipping one, its next element is the
  // second connection.
  ASSERT_EQ(connections->Clone(clone.Put()), S_OK);
  // The fetched count may be null only because a single element is requested.
  EXPECT_EQ(clone->Next(1, data, nullptr), S_OK);
  EXPECT_EQ(data[0].dwCookie, cb);
  data[0].pUnk->Release();
}

// The first sink calls Unadvise from inside its own event. That must return without waiting for
// the running call to end, since the wait would be for itself.
TEST_F(Events, FireOutsideTheLockSoSinksMayCallBack) {
  com::ComPtr<ISample> s = Create();
  com::ComPtr<IConnectionPoint> point = PointOf(s.Get());
  Sink self = MakeSink(), later = MakeSink();
  DWORD cs = 0, cl = 0;
  ASSERT_EQ(point->Advise(self.unknown.Get(), &cs), S_OK);
  ASSERT_EQ(point->Advise(later.unknown.Get(), &cl), S_OK);
  // The first sink disconnects itself and connects nobody else while being called.
  self.impl->During([&] { EXPECT_EQ(point->Unadvise(cs), S_OK); self.impl->During({}); });
  ASSERT_EQ(s->Fire(2), S_OK);
  EXPECT_EQ(self.impl->Events().size(), 1u) << "OnTick reached it, OnData no more";
  EXPECT_EQ(later.impl->Events().size(), 2u);
}

TEST_F(Events, FiringAndConnectingRunOnManyThreads) {
  Connected c = ConnectOne();
  // Raw pointers are enough for the threads, because the structure holds the references and all
  // threads are joined before it goes out of scope.
  ISample* s = c.object.Get();
  IConnectionPoint* point = c.point.Get();
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) EXPECT_EQ(s->Fire(3), S_OK);
    });
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        Sink passing = MakeSink();
        DWORD c = 0;
        ASSERT_EQ(point->Advise(passing.unknown.Get(), &c), S_OK);
        ASSERT_EQ(point->Unadvise(c), S_OK);
      }
    });
  for (std::thread& th : threads) th.join();
  // Two threads fire 50 times with two events each: 2 * 50 * 2 = 200. Sinks coming and going on
  // the other threads must not cost the permanent one a single event.
  EXPECT_EQ(c.sink.impl->Events().size(), 200u);
}

// A source of the test's own whose sinks are kept in the Global Interface Table.
class TableSource : public com::ConnectionPointContainer {
 public:
  using Interfaces = com::Interfaces<IConnectionPointContainer>;
  TableSource() : ConnectionPointContainer(_ISampleEvents::iid, com::ConnectionPoint::Keep::GlobalTable) {}
};

TEST(EventsThroughTheTable, ReachSinksRegisteredInTheGlobalInterfaceTable) {
  com::ComPtr<IConnectionPointContainer> source;
  ASSERT_EQ(com::ComObject<TableSource>::Create(nullptr, IID_IConnectionPointContainer, source.PutVoid()), S_OK);
  com::ComPtr<IConnectionPoint> point = PointOf(source.Get());
  // The interface does not offer Fire or Count, so the test casts to the implementing class. This
  // holds only because the source is the test's own TableSource.
  auto& impl = static_cast<com::ConnectionPoint&>(*point.Get());
  Sink first = MakeSink(E_FAIL), second = MakeSink();
  DWORD c1 = 0, c2 = 0;
  ASSERT_EQ(point->Advise(first.unknown.Get(), &c1), S_OK);
  ASSERT_EQ(point->Advise(second.unknown.Get(), &c2), S_OK);
  com::Variant tick = com::Variant::I4(11);
  // Fires from a thread other than the one that connected the sinks. The result is 2 although the
  // first sink answers E_FAIL, so it counts sinks called, not successes. Joining at once makes the
  // reads below safe from a race.
  std::thread([&] { EXPECT_EQ(impl.Fire(DISPID_OnTick, tick), 2u); }).join();
  ASSERT_EQ(second.impl->Events().size(), 1u);
  EXPECT_EQ(second.impl->Events()[0].args[0].lVal, 11);
  EXPECT_EQ(point->Unadvise(c1), S_OK);
  EXPECT_EQ(impl.Fire(DISPID_OnTick, tick), 1u);
  EXPECT_EQ(first.impl->Events().size(), 1u);
  EXPECT_EQ(impl.Count(), 1u);
}

TEST_F(Events, NoCallReachesASinkAfterUnadviseReturns) {
  Connected c = ConnectOne();
  ISample* s = c.object.Get();
  IConnectionPoint* point = c.point.Get();
  Sink& slow = c.sink;
  const DWORD cookie = c.cookie;
  std::atomic<bool> inside{false}, release{false}, finished{false};
  // Holds the OnTick call open until the test sets release. The wait is bounded, so a failure
  // elsewhere ends in a message and not in a hang.
  slow.impl->During([&] {
    inside = true;
    EXPECT_TRUE(test_support::WaitUntil([&] { return release.load(); })) << "the sink was never released";
    finished = true;
  });
  std::thread firing([&] { EXPECT_EQ(s->Fire(1), S_OK); });
  // Disconnecting may start only once the sink is inside the call; otherwise Unadvise could finish
  // first and nothing would be tested.
  ASSERT_TRUE(test_support::WaitUntil([&] { return inside.load(); })) << "the fire never reached the sink";
  std::atomic<bool> unadvised{false};
  std::thread disconnecting([&] {
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
    unadvised = true;
    // The sink sets finished as its last step, so seeing it here proves that Unadvise waited for
    // the call in progress.
    EXPECT_TRUE(finished) << "Unadvise returned while the sink was still being called";
  });
  // Give the disconnecting thread the chance to block (the outcome holds either way).
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(unadvised);
  // Set only after the check above, since from here on Unadvise may return at any moment.
  release = true;
  disconnecting.join();
  firing.join();
  // OnTick was in flight; OnData came after the disconnection and reached nobody.
  ASSERT_EQ(slow.impl->Events().size(), 1u);
  EXPECT_EQ(slow.impl->Events()[0].id, DISPID_OnTick);
}

}  // namespace
