// The ActiveX server's connection-point events: a raw reader's asynchronous read fires its data
// into the client's sink on the reader's worker, and the client acts from inside the event.
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "event_sink.h"
#include "seam_table.h"
#include "transfer_fixture.h"
#include "wait_until.h"

namespace host_seams {
namespace {

using namespace oxadaqax_test;

// A client's sink: the act runs inside the event's Invoke.
class ActingSink : public com_test::EventSink<_IOxaAnalogRawReaderEvents> {
 public:
  using EventSink::EventSink;
  std::function<void()> act;
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    if (act) act();
    return S_OK;
  }
};

void RegisterServer() {
  static void* module = [] {
    void* m = dlopen(OXADAQAX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    using Fn = HRESULT (*)();
    if (m && !RegisteredByParent(OXADAQAX_LIBRARY)) {
      EXPECT_EQ(reinterpret_cast<Fn>(dlsym(m, "DllRegisterServer"))(), S_OK);
      NoteRegistered(OXADAQAX_LIBRARY);
    }
    return m;
  }();
  ASSERT_TRUE(module) << dlerror();
}

void RunReaderEvent(Act act) {
  ASSERT_NO_FATAL_FAILURE(RegisterServer());
  com::ComPtr<IOxaSession> session = Running(Kind::AI, kAi, true);
  com::ComPtr<IOxaAnalogRawReader> reader;
  ASSERT_EQ(CoCreateInstance(CLSID_OxaAnalogRawReader, nullptr, CLSCTX_INPROC_SERVER, IOxaAnalogRawReader::iid,
                             reader.PutVoid()),
            S_OK);
  {
    com::ComPtr<IOxaDataStream> stream = StreamOf(session.Get());
    IOxaDataStream* raw = stream.Get();
    ASSERT_EQ(reader->SetDataStream(&raw), S_OK);
  }
  com::ComPtr<IUnknown> sinkObject;
  ASSERT_EQ(com::ComObject<ActingSink>::Create(nullptr, IID_IUnknown, sinkObject.PutVoid()), S_OK);
  com::ComPtr<_IOxaAnalogRawReaderEvents> events;
  ASSERT_EQ(sinkObject.As(events), S_OK);
  auto* sink = static_cast<ActingSink*>(events.Get());
  com::ComPtr<IConnectionPointContainer> container;
  ASSERT_EQ(reader->QueryInterface(IID_IConnectionPointContainer, container.PutVoid()), S_OK);
  com::ComPtr<IConnectionPoint> point;
  ASSERT_EQ(container->FindConnectionPoint(_IOxaAnalogRawReaderEvents::iid, point.Put()), S_OK);
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(sinkObject.Get(), &cookie), S_OK);
  point.Reset();
  container.Reset();

  std::atomic<bool> armed{false}, acted{false};
  HRESULT stopped = E_FAIL, started = E_FAIL;
  com::ComPtr<IOxaAnalogRawReader> last;  // the reader's last reference, for the release
  std::optional<HostThread> other;        // the client's other thread, for its acts
  sink->act = [&] {
    if (acted.load()) return;
    // Until the host's call has returned (the event may come before it does).
    if (!test_support::WaitUntil([&] { return armed.load(); }, HangBound())) Hung("the read's call never returned");
    switch (act) {
      case Act::Stop: stopped = session->Stop(); break;
      case Act::StopThenStart:
        stopped = session->Stop();
        started = session->Start();
        break;
      case Act::LastRelease: last.Reset(); break;
      case Act::Exit: ExitFromSeam();
      // The client's other thread acts while the event is in progress; the event waits a while
      // for it (the act may wait for the event to end), then returns.
      case Act::OtherThreadStop:
        other.emplace([&] { stopped = session->Stop(); });
        (void)other->WaitReturned(kActGrace);
        break;
      case Act::OtherThreadRelease:
        other.emplace([reader = std::move(last)]() mutable { reader.Reset(); });
        (void)other->WaitReturned(kActGrace);
        break;
      // The client exits while its other thread waits in the session for a run that never ends.
      case Act::ExitInFlight:
        other.emplace([&] {
          int done = 0;
          (void)session->WaitUntilDone(60000, &done);
        });
        other->Leave();
        ExitFromSeam();
      default: break;
    }
    acted = true;
  };
  const bool released = act == Act::LastRelease || act == Act::OtherThreadRelease;
  if (released) last = reader;
  ASSERT_EQ(reader->ReadSingleScan16Async(), S_OK);
  if (released) reader.Reset();
  armed = true;
  ASSERT_TRUE(test_support::WaitUntil([&] { return acted.load() || ExitAsked(); })) << "no event was fired";
  ParkIfExitAsked();
  if (other) other->Join(std::string("other thread's ") + NameOf(act));
  if (act == Act::Stop || act == Act::StopThenStart || act == Act::OtherThreadStop) {
    EXPECT_EQ(stopped, S_OK);
  }
  if (act == Act::StopThenStart) {
    EXPECT_EQ(started, S_OK);
  }
  if (act == Act::Stop || act == Act::OtherThreadStop) {
    ASSERT_EQ(session->Start(), S_OK);
  }
  // The session serves a further read, started again where the host stopped it.
  if (reader) {
    std::atomic<int> more{0};
    sink->act = [&] { ++more; };
    ASSERT_EQ(reader->ReadSingleScan16Async(), S_OK);
    EXPECT_TRUE(test_support::WaitUntil([&] { return more.load() > 0; })) << "the reader fires no more";
    sink->act = {};
    reader.Reset();
  }
  EXPECT_EQ(session->Stop(), S_OK);
}

}  // namespace

std::vector<SeamRow> ActiveXRows() {
  return {{"oxadaqax_raw_reader_DataEvent",
           {Act::Stop, Act::StopThenStart, Act::LastRelease, Act::Exit, Act::OtherThreadStop, Act::OtherThreadRelease,
            Act::ExitInFlight},
           RunReaderEvent,
           {},
           [] { RegisterServer(); }}};
}

}  // namespace host_seams
