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
#include <optional>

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

// Registers a server as its installer does: loaded by path, its entry point called. It stays
// loaded, as a toolbox session keeps its adaptors; its DllCanUnloadNow is kept for the checks.
EntryFn Register(const char* path) {
  void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  EXPECT_TRUE(module) << dlerror();
  if (!module) return nullptr;
  auto reg = reinterpret_cast<EntryFn>(dlsym(module, "DllRegisterServer"));
  EXPECT_TRUE(reg && reg() == S_OK) << path;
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

// One run of one device as a toolbox session makes it, with the host's act at one seam.
class ToolboxHost {
 public:
  ToolboxHost(Adaptor adaptor, bool output) : adaptor_(adaptor), output_(output) {}

  void Open(toolbox::DeviceEngine& engine, bool endsOnItsOwn) {
    const bool framework = adaptor_ != Adaptor::Corvane;
    ASSERT_EQ(toolbox::CreateAdaptor(framework ? "Oxadaqm.Adaptor" : "Corvane.CoImwAdaptor", adaptor), S_OK);
    if (adaptor_ == Adaptor::OxaDaqmSimu && !clock_) clock_.emplace();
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
      engine.PutData(std::vector<std::uint16_t>(static_cast<std::size_t>(kScans) * (endsOnItsOwn ? 2 : 200), 0x100));
    } else if (framework) {
      // The board-API adaptor's input keeps the toolbox's count, beyond what a case moves.
      const double scans = endsOnItsOwn ? 2.0 * kScans : std::numeric_limits<double>::infinity();
      ASSERT_EQ(engine.Set("SamplesPerTrigger", com::Variant::R8(scans)), S_OK);
    }
    endsOnItsOwn_ = endsOnItsOwn;
  }

  // Moves the emulated time a frame at a time until `done` holds; false when it never does.
  // `calls`, where given, counts the engine calls the library has made: a frame is not moved on
  // past a worker that has not answered the last one yet (a worker held up on a loaded machine
  // would otherwise find its board run dry and end before it reaches the seam), within a bound.
  template <class Done>
  bool Drive(Done isDone, const std::atomic<int>* calls = nullptr) {
    const auto done = [&] { return isDone() || ExitAsked(); };
    int answered = calls ? calls->load() : 0;
    for (int i = 0; i < kMostFrames && !done(); ++i) {
      if (calls && i > 0) {
        (void)toolbox::ProcessMessagesUntil([&] { return done() || calls->load() != answered; }, 2s);
        answered = calls->load();
      }
      const auto frame = std::chrono::milliseconds(static_cast<int>(kScans * 1000 / kRate));
      if (clock_) (void)clock_->Advance(frame);  // false once no worker runs
      else cv::emu::advance_clock(frame);
      // The board-API adaptor's output ends once its board's FIFO has run dry, which the
      // emulator tells when asked.
      if (adaptor_ == Adaptor::Corvane && output_ && endsOnItsOwn_)
        (void)cv::emu::raise_user_events(0, AnalogOut, kFifoRanDry);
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

  // A fresh device of the same board runs: nothing of the earlier one is left reserved.
  void ExpectAFreshRun() {
    ASSERT_TRUE(test_support::WaitUntil([&] { return BoardFree(); })) << "the board stays reserved";
    toolbox::DeviceEngine fresh;
    ASSERT_NO_FATAL_FAILURE(Open(fresh, false));
    ASSERT_EQ(fresh.Start(), S_OK);
    ASSERT_EQ(fresh.Trigger(), S_OK);
    EXPECT_TRUE(Drive([&] { return !fresh.Returned().empty(); })) << "the fresh device moves no buffer";
    EXPECT_EQ(fresh.Stop(), S_OK);
    fresh.Close();
  }

  com::ComPtr<ImwAdaptor> adaptor;

 private:
  Adaptor adaptor_;
  bool output_;
  bool endsOnItsOwn_ = false;
  std::optional<oxasimu::ManualClock> clock_;
};

// Where the act comes in the run, for a row's seam.
struct SeamPlace {
  Seam seam;
  bool endsOnItsOwn;  // the run ends by itself: the event is the adaptor's stop event
  bool triggerEvent;  // the event is the hardware trigger's, reported after the first block
};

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
  ASSERT_EQ(engine.Start(), S_OK);
  ASSERT_EQ(engine.Trigger(), S_OK);
  if (act == Act::LastRelease) engine.UseDevice(nullptr);  // the host's reference is `device` alone

  std::atomic<bool> entered{false}, acted{false};  // acted: once the act has returned
  HRESULT stopped = E_FAIL, started = E_FAIL;
  std::atomic<int> calls{0};  // every engine call, the seam's or another
  engine.ActAtSeams([&](Seam seam) {
    ++calls;
    if (seam != place.seam) return;
    if (act == Act::Exit) ExitFromSeam();
    if (entered.exchange(true)) return;
    switch (act) {
      case Act::Stop: stopped = device->Stop(); break;
      case Act::StopThenStart:
        stopped = device->Stop();
        started = device->Start();
        break;
      case Act::LastRelease: device.Reset(); break;
      default: break;
    }
    acted = true;
  });
  ASSERT_TRUE(host.Drive([&] { return acted.load(); }, &calls)) << "the seam was never called";
  // A Start after the Stop either runs a fresh session or is refused: either way nothing of the
  // stopped run stays behind.
  // At the stop event the run has ended already: the framework's Stop answers that it is not
  // running.
  if (act == Act::Stop || act == Act::StopThenStart) {
    EXPECT_TRUE(stopped == S_OK || (place.endsOnItsOwn && stopped == kNotRunning)) << std::hex << stopped;
  }
  // The run ends: its board is given back, and the framework's adaptor reports the stop.
  ASSERT_TRUE(test_support::WaitUntil([&] { return host.BoardFree() || started == S_OK; })) << "the run never ended";
  if (which != Adaptor::Corvane) {
    EXPECT_TRUE(test_support::WaitUntil([&] { return engine.WaitForEvent(EVENT_STOP, 0ms); })) << "no stop event";
  }
  engine.ActAtSeams({});
  if (device) {
    // A Start that ran configured a fresh session: the host's own stop and close end it.
    (void)device->Stop();
    device.Reset();
  }
  engine.Close();
  host.adaptor.Reset();
  ASSERT_NO_FATAL_FAILURE(host.ExpectAFreshRun());
  // Nothing of either run is left: no object, no thread (those that ended a run after their
  // device had gone included), so the library could go.
  host.adaptor.Reset();
  EXPECT_TRUE(test_support::WaitUntil([&] {
    return servers.oxadaqmCanUnload() == S_OK && servers.corvaneCanUnload() == S_OK;
  })) << "a library keeps something of the run";
}

}  // namespace

std::vector<SeamRow> ToolboxRows() {
  const std::vector<Act> all{Act::Stop, Act::StopThenStart, Act::LastRelease, Act::Exit};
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
        rows.push_back({object + seam, all, [adaptor = f.adaptor, output, place](Act act) {
                          RunToolboxSeam(adaptor, output, place, act);
                        }});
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
