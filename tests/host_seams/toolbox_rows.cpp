// The toolbox engine's seams, for both MATLAB adaptors: ReturnBuffer, TakeBuffer and the events
// an adaptor reports while it runs, on its input and its output. The engine runs the host's act
// inside the call, once its own bookkeeping is done and its lock let go, as the toolbox runs a
// host's callbacks (platform/toolbox's ActAtSeams).
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <corvane/cv_protocol.h>
#include <corvane/emulator_control.h>
#include <oxasimu/OxaSimuControl.h>

#include "seam_table.h"
#include "toolbox/engine.h"
#include "wait_until.h"

namespace host_seams {
namespace {

using namespace std::chrono_literals;
using Seam = toolbox::DeviceEngine::Seam;

// The two adaptors, and the devices the framework's reaches.
enum class Adaptor { OxaDaqmSimu, OxaDaqmCorvane, Corvane };

constexpr LONG kScans = 50;           // per buffer
constexpr double kRate = 1000;        // scans per second: a frame is 50 ms of emulated time
constexpr int kMostFrames = 60;       // moved before an act that never comes is a failure
constexpr DWORD kFifoRanDry = 0x100;  // the board's user event
constexpr HRESULT kNotRunning = static_cast<HRESULT>(0x8029000D);

using EntryFn = HRESULT (*)();

// Registers a server as its installer does: loaded by path, its entry point called (in a case's
// child, the parent's registration serves). It stays loaded, as a toolbox session keeps its
// adaptors; its DllCanUnloadNow is kept for the checks.
EntryFn Register(const char* path) {
  void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  EXPECT_TRUE(module) << dlerror();
  if (!module) return nullptr;
  if (!RegisteredByParent(path)) {
    auto reg = reinterpret_cast<EntryFn>(dlsym(module, "DllRegisterServer"));
    EXPECT_TRUE(reg && reg() == S_OK) << path;
    NoteRegistered(path);
  }
  return reinterpret_cast<EntryFn>(dlsym(module, "DllCanUnloadNow"));
}

// The host process: both servers registered.
struct Servers {
  EntryFn oxadaqmCanUnload = nullptr;
  EntryFn corvaneCanUnload = nullptr;
};
const Servers& LoadOnce() {
  static const Servers servers = [] {
    UseOneBoard();
    return Servers{Register(OXADAQM_LIBRARY), Register(CORVANE_LIBRARY)};
  }();
  return servers;
}

com::Variant Pair(double a, double b) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_R8, 0, 2);
  com::SafeArrayData<double> d(psa);
  d[0] = a;
  d[1] = b;
  return com::Variant::Array(psa, VT_R8);
}

// The simulated device's manual clock, one for every host alive at once (a clock let go gives the
// device back to real time).
std::shared_ptr<oxasimu::ManualClock> SimuClock() {
  static std::weak_ptr<oxasimu::ManualClock> shared;
  std::shared_ptr<oxasimu::ManualClock> clock = shared.lock();
  if (!clock) shared = clock = std::make_shared<oxasimu::ManualClock>();
  return clock;
}

constexpr auto kFrame = std::chrono::milliseconds(static_cast<int>(kScans * 1000 / kRate));

// The first buffer with points that came back at or after `from`.
std::optional<toolbox::ReturnedBuffer> FirstFull(const toolbox::DeviceEngine& engine, std::size_t from) {
  const std::vector<toolbox::ReturnedBuffer> returned = engine.Returned();
  for (std::size_t i = from; i < returned.size(); ++i)
    if (returned[i].validPoints > 0) return returned[i];
  return std::nullopt;
}

// One run of one device as a toolbox session makes it, with the host's act at one seam.
class ToolboxHost {
 public:
  ToolboxHost(Adaptor adaptor, bool output) : adaptor_(adaptor), output_(output) {}

  void Open(toolbox::DeviceEngine& engine, bool endsOnItsOwn) {
    const bool framework = adaptor_ != Adaptor::Corvane;
    ASSERT_EQ(toolbox::CreateAdaptor(framework ? "Oxadaqm.Adaptor" : "Corvane.CoImwAdaptor", adaptor), S_OK);
    if (adaptor_ == Adaptor::OxaDaqmSimu && !clock_) clock_ = SimuClock();
    const REFIID subsystem = output_ ? ImwOutput::iid : ImwInput::iid;
    ASSERT_EQ(engine.DefineStandardProperties(subsystem), S_OK);
    if (!framework && !output_) {
      ASSERT_EQ(engine.DefineProperty("SamplesAcquiredActionCount", com::Variant::R8(1024)), S_OK);
    }
    const com::Variant board = adaptor_ == Adaptor::OxaDaqmSimu      ? com::Variant::R8(0)
                               : adaptor_ == Adaptor::OxaDaqmCorvane ? com::Variant::Str("corvane://Dev0")
                                                                     : com::Variant::I4(0);
    ASSERT_EQ(engine.Open(adaptor.Get(), subsystem, {board}), S_OK);
    ASSERT_EQ(engine.AddChannel(output_ ? NPAOCHANNEL : NPAICHANNEL, 0), S_OK);
    ASSERT_EQ(engine.Set("BufferingConfig", Pair(kScans, 4)), S_OK);
    ASSERT_EQ(engine.Set("SampleRate", com::Variant::R8(kRate)), S_OK);
    if (output_) {
      QueueOutput(engine, endsOnItsOwn ? 2 : 200);
    } else if (framework) {
      // The board-API adaptor's input keeps the toolbox's count, beyond what a case moves.
      const double scans = endsOnItsOwn ? 2.0 * kScans : std::numeric_limits<double>::infinity();
      ASSERT_EQ(engine.Set("SamplesPerTrigger", com::Variant::R8(scans)), S_OK);
    }
    endsOnItsOwn_ = endsOnItsOwn;
  }

  // An output's points for that many buffers, as `putdata` queues them.
  static void QueueOutput(toolbox::DeviceEngine& engine, int buffers) {
    engine.PutData(
        std::vector<std::uint16_t>(static_cast<std::size_t>(kScans) * static_cast<std::size_t>(buffers), 0x100));
  }

  bool Simulated() const { return adaptor_ == Adaptor::OxaDaqmSimu; }
  bool Output() const { return output_; }

  // One frame of emulated time for the board, or of simulated time where `simulated` (false once
  // no worker runs).
  void MoveFrame(bool simulated) const {
    if (simulated && clock_) (void)clock_->Advance(kFrame);
    if (simulated) return;
    cv::emu::advance_clock(kFrame);
    // The board-API adaptor's output ends once its board's FIFO has run dry, which the emulator
    // tells when asked.
    if (adaptor_ == Adaptor::Corvane && output_ && endsOnItsOwn_)
      (void)cv::emu::raise_user_events(0, AnalogOut, kFifoRanDry);
  }

  // Moves the emulated time a frame at a time until `done` holds; false when it never does.
  // `calls`, where given, counts the engine calls the library has made: a frame is not moved on
  // past a worker that has not answered the last one yet (a worker held up on a loaded machine
  // would otherwise find its board run dry and end before it reaches the seam). An input answers
  // every frame, by a call or, on a board, by reading its scans: one that never does fails the
  // case. An output's worker keeps its board's FIFO ahead and may need no buffer for a frame: its
  // wait for a call ends after a while.
  template <class Done>
  bool Drive(Done isDone, const std::atomic<int>* calls = nullptr) {
    const auto done = [&] { return isDone() || ExitAsked(); };
    int answered = calls ? calls->load() : 0;
    const bool boardInput = !Simulated() && !output_;
    const auto bound =
        output_ ? std::chrono::milliseconds(2000) : std::chrono::duration_cast<std::chrono::milliseconds>(HangBound());
    for (int i = 0; i < kMostFrames && !done(); ++i) {
      if (calls && i > 0) {
        const bool answer = toolbox::ProcessMessagesUntil(
            [&] {
              return done() || calls->load() != answered ||
                     (boardInput && cv::emu::input_scans_waiting(0, AnalogIn) == 0);
            },
            bound);
        if (!answer && !output_) {
          ADD_FAILURE() << "the library never answered frame " << i - 1;
          return false;
        }
        answered = calls->load();
      }
      MoveFrame(Simulated());
      // The board-API adaptor hands its input's frames to the engine's thread.
      (void)toolbox::ProcessMessagesUntil(done, 100ms);
    }
    ParkIfExitAsked();
    return done();
  }

  // Whether the board's subsystem (for the framework's simulated device: none) is held by nobody.
  bool BoardFree() const {
    if (adaptor_ == Adaptor::OxaDaqmSimu) return true;
    return cv::emu::reservation(0, output_ ? AnalogOut : AnalogIn).holder == cv::emu::Holder::None;
  }

  // A fresh device of the same board runs: nothing of the earlier one is left reserved. Its first
  // buffer with points, for a restarted run to be held against.
  void ExpectAFreshRun(std::optional<toolbox::ReturnedBuffer>* first = nullptr) {
    ASSERT_TRUE(test_support::WaitUntil([&] { return BoardFree(); })) << "the board stays reserved";
    toolbox::DeviceEngine fresh;
    ASSERT_NO_FATAL_FAILURE(Open(fresh, false));
    ASSERT_EQ(fresh.Start(), S_OK);
    ASSERT_EQ(fresh.Trigger(), S_OK);
    EXPECT_TRUE(Drive([&] { return FirstFull(fresh, 0).has_value(); })) << "the fresh device moves no buffer";
    if (first) *first = FirstFull(fresh, 0);
    EXPECT_EQ(fresh.Stop(), S_OK);
    fresh.Close();
    EXPECT_EQ(fresh.LateCalls(), 0) << "the fresh device called the engine after its Stop";
  }

  com::ComPtr<ImwAdaptor> adaptor;

 private:
  Adaptor adaptor_;
  bool output_;
  bool endsOnItsOwn_ = false;
  std::shared_ptr<oxasimu::ManualClock> clock_;
};

// Where the act comes in the run, for a row's seam.
struct SeamPlace {
  Seam seam;
  bool endsOnItsOwn;  // the run ends by itself: the event is the adaptor's stop event
  bool triggerEvent;  // the event is the hardware trigger's, reported after the first block
};

// What a property set answers outside a callback, running and stopped: from inside one it
// answers the same, whichever state the run is in there.
struct SetAnswers {
  HRESULT running = E_FAIL, stopped = E_FAIL;
  bool Either(HRESULT hr) const { return hr == running || hr == stopped; }
};

HRESULT SetRate(toolbox::DeviceEngine& engine, double rate) { return engine.Set("SampleRate", com::Variant::R8(rate)); }

double RateOf(const toolbox::DeviceEngine& engine) {
  com::Variant v;
  if (FAILED(engine.Device()->get_MemberValue(com::Bstr("SampleRate").Get(), v.Put())) || v.vt != VT_R8) return -1;
  return v.dblVal;
}

// Nothing of the device's runs is left: no object, no thread (those that ended a run after their
// device had gone included), so the libraries could go.
void ExpectNothingLeft(const Servers& servers) {
  EXPECT_TRUE(test_support::WaitUntil([&] {
    return servers.oxadaqmCanUnload() == S_OK && servers.corvaneCanUnload() == S_OK;
  })) << "a library keeps something of the run";
}

void RunToolboxSeam(Adaptor which, bool output, SeamPlace place, Act act) {
  const Servers& servers = LoadOnce();
  ASSERT_TRUE(servers.oxadaqmCanUnload && servers.corvaneCanUnload);
  ToolboxHost host(which, output);
  toolbox::DeviceEngine engine;
  ASSERT_NO_FATAL_FAILURE(host.Open(engine, place.endsOnItsOwn));
  if (place.triggerEvent) {
    ASSERT_EQ(engine.Set("TriggerType", com::Variant::I4(65541)), S_OK);
  }
  com::ComPtr<ImwDevice> device(engine.OpenedDevice());
  const bool released = act == Act::LastRelease || act == Act::OtherThreadRelease;
  ASSERT_EQ(engine.Start(), S_OK);
  ASSERT_EQ(engine.Trigger(), S_OK);
  SetAnswers answers;
  answers.running = SetRate(engine, kRate);
  if (released) engine.UseDevice(nullptr);  // the host's reference is `device` alone

  std::atomic<bool> entered{false}, acted{false};  // acted: once the act has returned
  HRESULT stopped = E_FAIL, started = E_FAIL, triggered = E_FAIL;
  HRESULT setBefore = E_FAIL, setAfter = E_FAIL, statusBefore = E_FAIL, statusAfter = E_FAIL;
  double rateBefore = 0;
  std::size_t restartFrom = 0;  // the first buffer the restarted run may have returned
  std::optional<HostThread> other;
  std::atomic<int> calls{0};  // every engine call, the seam's or another
  const auto status = [&] {
    LONGLONG samples = 0;
    LONG running = 0;
    return device->GetStatus(&samples, &running);
  };
  engine.ActAtSeams([&](Seam seam) {
    ++calls;
    if (seam != place.seam) return;
    if (act == Act::Exit) ExitFromSeam();
    if (entered.exchange(true)) return;
    SeamStage("the act inside the seam");
    switch (act) {
      // A host that sees the run end closes its engine at once: its buffers are freed while the
      // library's worker may still be on its way back from this call.
      case Act::Stop:
        stopped = engine.Stop();
        engine.FreeBuffers();
        break;
      case Act::StopThenStart:
        stopped = engine.Stop();
        restartFrom = engine.Returned().size();
        if (output) ToolboxHost::QueueOutput(engine, 200);  // as a host puts data before a start
        engine.CountLateCalls(false);                       // the restarted run's calls are the engine's again
        started = device->Start();
        if (started == S_OK) triggered = engine.Trigger();
        break;
      case Act::LastRelease:
        device.Reset();
        engine.CountLateCalls(true);
        break;
      case Act::Properties:
        statusBefore = status();
        rateBefore = RateOf(engine);
        setBefore = SetRate(engine, kRate);
        stopped = engine.Stop();
        statusAfter = status();
        setAfter = SetRate(engine, kRate / 2);
        break;
      // Another host thread acts while this callback is in progress: the callback waits a while
      // for its act (which may wait for the callback to end), then goes on as a host's does, with
      // a property set after the other thread's Stop.
      case Act::OtherThreadStop:
        other.emplace([&] { stopped = engine.Stop(); });
        (void)other->WaitReturned(kActGrace);
        setAfter = SetRate(engine, kRate);
        statusAfter = status();
        break;
      case Act::OtherThreadRelease:
        other.emplace([&, last = std::move(device)]() mutable {
          last.Reset();
          engine.CountLateCalls(true);
        });
        (void)other->WaitReturned(kActGrace);
        break;
      case Act::OtherThreadSet:
        other.emplace([&] { setBefore = SetRate(engine, kRate); });
        (void)other->WaitReturned(kActGrace);
        break;
      // The host exits while its other thread is in our Stop, which waits for this callback where
      // the library joins its worker.
      case Act::ExitInFlight:
        other.emplace([&] { (void)engine.Stop(); });
        other->Leave();
        ExitFromSeam();
      default: break;
    }
    SeamStage("the seam's return");
    acted = true;
  });
  SeamStage("the run up to the seam");
  ASSERT_TRUE(host.Drive([&] { return acted.load(); }, &calls)) << "the seam was never called";
  if (other) {
    SeamStage("the other host thread's act");
    other->Join(std::string("other thread's ") + NameOf(act));
  }
  // At the stop event the run has ended already: the framework's Stop answers that it is not
  // running.
  const bool stops =
      act == Act::Stop || act == Act::StopThenStart || act == Act::Properties || act == Act::OtherThreadStop;
  if (stops) {
    EXPECT_TRUE(stopped == S_OK || (place.endsOnItsOwn && stopped == kNotRunning)) << std::hex << stopped;
  }
  if (act == Act::StopThenStart) {
    EXPECT_EQ(started, S_OK) << "the restart from inside the seam was refused";
    EXPECT_EQ(triggered, S_OK) << "the restarted run was not triggered";
  }
  if (act == Act::Properties) {
    EXPECT_EQ(statusBefore, S_OK);
    EXPECT_EQ(rateBefore, kRate);
    EXPECT_TRUE(answers.Either(setBefore)) << "a set inside the seam answers " << std::hex << setBefore;
  }
  if (act == Act::OtherThreadSet) {
    EXPECT_TRUE(answers.Either(setBefore)) << "the other thread's set answers " << std::hex << setBefore;
  }
  if (act == Act::Properties || act == Act::OtherThreadStop) {
    EXPECT_EQ(statusAfter, S_OK);
  }
  SeamStage("the end of the run");
  std::optional<toolbox::ReturnedBuffer> restarted;
  if (act == Act::StopThenStart && started == S_OK) {
    // The restarted run moves buffers, and an input's first holds the first scans of a run.
    EXPECT_TRUE(host.Drive(
        [&] { return output ? engine.Returned().size() > restartFrom : FirstFull(engine, restartFrom).has_value(); },
        &calls))
        << "the restarted run moves no buffer";
    restarted = FirstFull(engine, restartFrom);
  } else if (act != Act::OtherThreadSet) {
    // The run ends: its board is given back, and the framework's adaptor reports the stop.
    ASSERT_TRUE(test_support::WaitUntil([&] { return host.BoardFree(); })) << "the run never ended";
    if (which != Adaptor::Corvane) {
      EXPECT_TRUE(test_support::WaitUntil([&] { return engine.WaitForEvent(EVENT_STOP, 0ms); })) << "no stop event";
    }
  }
  engine.ActAtSeams({});
  if (device) {
    // A Start that ran configured a fresh session: the host's own stop and close end it.
    SeamStage("the host's stop after the act");
    (void)engine.Stop();
    // What the host sets once the run has stopped.
    answers.stopped = SetRate(engine, kRate);
    device.Reset();
  }
  if (act == Act::Properties) {
    EXPECT_EQ(setAfter, answers.stopped) << "a set inside the seam after its Stop answers " << std::hex << setAfter;
  }
  if (act == Act::OtherThreadStop) {
    EXPECT_TRUE(answers.Either(setAfter))
        << "a set inside the seam after the other thread's Stop answers " << std::hex << setAfter;
  }
  SeamStage("the host's close");
  engine.Close();
  host.adaptor.Reset();
  std::optional<toolbox::ReturnedBuffer> fresh;
  SeamStage("a fresh run");
  ASSERT_NO_FATAL_FAILURE(host.ExpectAFreshRun(&fresh));
  if (restarted && !output) {
    ASSERT_TRUE(fresh);
    EXPECT_EQ(restarted->startPoint, fresh->startPoint);
    EXPECT_EQ(restarted->data, fresh->data) << "the restarted run's first buffer is not a fresh run's";
  }
  host.adaptor.Reset();
  SeamStage("the libraries' end");
  ExpectNothingLeft(servers);
  EXPECT_EQ(engine.LateCalls(), 0) << "the library called the engine after the host's end of the run";
}

// Two devices, each stopping the other from inside its own ReturnBuffer, the two calls in
// progress at once: neither Stop may wait for a worker that is inside the host.
struct Side {
  Adaptor adaptor;
  bool output;
};

void RunCrossStop(Side a, Side b) {
  const Servers& servers = LoadOnce();
  ASSERT_TRUE(servers.oxadaqmCanUnload && servers.corvaneCanUnload);
  ToolboxHost hostA(a.adaptor, a.output), hostB(b.adaptor, b.output);
  toolbox::DeviceEngine engineA, engineB;
  ASSERT_NO_FATAL_FAILURE(hostA.Open(engineA, false));
  ASSERT_NO_FATAL_FAILURE(hostB.Open(engineB, false));
  ASSERT_EQ(engineA.Start(), S_OK);
  ASSERT_EQ(engineA.Trigger(), S_OK);
  ASSERT_EQ(engineB.Start(), S_OK);
  ASSERT_EQ(engineB.Trigger(), S_OK);
  std::atomic<int> inside{0}, calls{0};
  struct Acting {
    std::atomic<bool> entered{false}, overlapped{false}, acted{false};
    HRESULT stopped = E_FAIL;
  } actA, actB;
  const auto stopOther = [&](Acting& self, toolbox::DeviceEngine& other) {
    return [&](Seam seam) {
      ++calls;
      if (seam != Seam::ReturnBuffer || self.entered.exchange(true)) return;
      ++inside;
      self.overlapped = test_support::WaitUntil([&] { return inside.load() == 2; }, 5s);
      self.stopped = other.Stop();
      self.acted = true;
    };
  };
  engineA.ActAtSeams(stopOther(actA, engineB));
  engineB.ActAtSeams(stopOther(actB, engineA));
  const auto done = [&] { return actA.acted && actB.acted; };
  // The simulated clock's advance waits for the listeners it calls: it moves on a thread of its
  // own, so that the other device's callback (the board-API adaptor's, on this thread) can come.
  std::atomic<bool> ticking{a.adaptor == Adaptor::OxaDaqmSimu || b.adaptor == Adaptor::OxaDaqmSimu};
  const bool boardClock = a.adaptor != Adaptor::OxaDaqmSimu || b.adaptor != Adaptor::OxaDaqmSimu;
  const ToolboxHost& simulated = a.adaptor == Adaptor::OxaDaqmSimu ? hostA : hostB;
  HostThread ticker([&] {
    while (ticking && !done()) {
      simulated.MoveFrame(true);
      std::this_thread::sleep_for(1ms);
    }
  });
  SeamStage("the two runs up to their seams");
  const auto until = std::chrono::steady_clock::now() + HangBound();
  int answered = calls.load();
  while (!done() && std::chrono::steady_clock::now() < until) {
    if (boardClock) {
      (void)toolbox::ProcessMessagesUntil([&] { return done() || calls.load() != answered; }, 1s);
      answered = calls.load();
      (a.adaptor != Adaptor::OxaDaqmSimu ? hostA : hostB).MoveFrame(false);
    }
    (void)toolbox::ProcessMessagesUntil(done, 100ms);
  }
  if (!done())
    Hung(std::string("the two stops from inside the callbacks: ") + (actA.entered ? "" : "A's seam never came; ") +
         (actB.entered ? "" : "B's seam never came; ") + (actA.acted ? "" : "A's Stop of B never returned; ") +
         (actB.acted ? "" : "B's Stop of A never returned"));
  ticking = false;
  ticker.Join("simulated clock's advance");
  EXPECT_TRUE(actA.overlapped && actB.overlapped) << "the two callbacks were never in progress at once";
  EXPECT_EQ(actA.stopped, S_OK) << std::hex << actA.stopped;
  EXPECT_EQ(actB.stopped, S_OK) << std::hex << actB.stopped;
  SeamStage("the end of the two runs");
  for (auto [host, engine] : {std::pair{&hostA, &engineA}, std::pair{&hostB, &engineB}}) {
    EXPECT_TRUE(test_support::WaitUntil([&] { return host->BoardFree(); })) << "a run never ended";
    engine->ActAtSeams({});
    engine->Close();
    host->adaptor.Reset();
  }
  SeamStage("fresh runs");
  ASSERT_NO_FATAL_FAILURE(hostA.ExpectAFreshRun());
  ASSERT_NO_FATAL_FAILURE(hostB.ExpectAFreshRun());
  hostA.adaptor.Reset();
  hostB.adaptor.Reset();
  ExpectNothingLeft(servers);
  EXPECT_EQ(engineA.LateCalls(), 0) << "A called the engine after B's Stop of it returned";
  EXPECT_EQ(engineB.LateCalls(), 0) << "B called the engine after A's Stop of it returned";
}

// The other device of a cross stop: of the same library (the framework's other subsystem), or of
// the other library.
Side PartnerOf(Adaptor adaptor, bool output) {
  switch (adaptor) {
    case Adaptor::Corvane: return {Adaptor::OxaDaqmSimu, false};
    case Adaptor::OxaDaqmSimu: return output ? Side{Adaptor::Corvane, false} : Side{Adaptor::OxaDaqmSimu, true};
    case Adaptor::OxaDaqmCorvane: return {Adaptor::OxaDaqmSimu, !output};
  }
  return {};
}

}  // namespace

std::vector<SeamRow> ToolboxRows() {
  const std::vector<Act> all{Act::Stop,           Act::StopThenStart,   Act::LastRelease,
                             Act::Exit,           Act::OtherThreadStop, Act::OtherThreadRelease,
                             Act::OtherThreadSet, Act::Properties,      Act::ExitInFlight};
  struct Family {
    const char* name;
    Adaptor adaptor;
  };
  std::vector<SeamRow> rows;
  for (const Family f : {Family{"OxaDaqm_simu", Adaptor::OxaDaqmSimu},
                         Family{"OxaDaqm_corvane", Adaptor::OxaDaqmCorvane}, Family{"Corvane", Adaptor::Corvane}})
    for (const bool output : {false, true}) {
      const std::string object = std::string(f.name) + (output ? "_output_" : "_input_");
      const auto row = [&](const char* seam, SeamPlace place) {
        std::vector<Act> acts = all;
        if (place.seam == Seam::ReturnBuffer) acts.push_back(Act::CrossStop);
        rows.push_back({object + seam,
                        acts,
                        [adaptor = f.adaptor, output, place](Act act) {
                          if (act == Act::CrossStop) RunCrossStop({adaptor, output}, PartnerOf(adaptor, output));
                          else RunToolboxSeam(adaptor, output, place, act);
                        },
                        {},
                        [] { (void)LoadOnce(); }});
      };
      row("ReturnBuffer", {Seam::ReturnBuffer, false, false});
      row("TakeBuffer", {Seam::TakeBuffer, false, false});
      // The events an object reports while it runs: the framework's input its hardware trigger
      // on the simulated device (the board's waits for a trigger no host gives); the outputs
      // their stop at the end of the data. The board-API adaptor's input reports no event.
      if (f.adaptor == Adaptor::OxaDaqmSimu && !output) row("TriggerEvent", {Seam::Event, false, true});
      else if (output || f.adaptor != Adaptor::Corvane) row("StopEvent", {Seam::Event, true, false});
    }
  return rows;
}

}  // namespace host_seams
