// A host that acts on the analog objects while one of their callbacks is in progress: it sets a
// property from inside, before and after a stop there; a second host thread stops the device
// while the callback sets a property; and two devices of one host stop each other from inside
// their callbacks at the same time. The devices run on real time, so that a callback may wait
// for another thread or another device's callback. A watchdog bounds each case: a hang fails
// the entry at once instead of holding it until its time-out.
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <oxadaq/OxaError.h>

#include "adaptor_fixture.h"
#include "corvane/emulator_control.h"
#include "wait_until.h"

namespace host_acts {
namespace {

using namespace std::chrono_literals;
using com::Variant;
using oxadaqm_test::Pair;
using Seam = toolbox::DeviceEngine::Seam;

constexpr LONG kScans = 50;
constexpr double kRate = 1000;

// Ends the process with a message when the case has not come back within its bound.
class Watchdog {
 public:
  explicit Watchdog(std::string what) : what_(std::move(what)), thread_([this] { Watch(); }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_one();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  void Watch() {
    std::unique_lock lock(mutex_);
    if (changed_.wait_for(lock, 90s, [this] { return done_; })) return;
    std::fprintf(stderr, "hung: %s\n", what_.c_str());
    std::fflush(stderr);
    std::_Exit(3);
  }

  std::string what_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  std::thread thread_;
};

struct Device {
  const char* board;  // the parameter OpenDevice gets
  bool output;
};

std::string NameOf(const Device& d) { return std::string(d.board) + (d.output ? " output" : " input"); }

bool Running(ImwDevice* device) {
  LONGLONG scans = 0;
  LONG running = 0;
  return SUCCEEDED(device->GetStatus(&scans, &running)) && running != 0;
}

// What a stop answers: S_OK, or that the run is not running once it has ended on an overrun
// first (real time on a loaded machine may outrun a held-up worker even with a deep ring).
void ExpectStopped(HRESULT stopped, const toolbox::DeviceEngine& engine) {
  std::string events;
  bool overran = false;
  for (const toolbox::Event& e : engine.Events()) {
    events += " " + std::to_string(e.code) + " " + e.text + ";";
    overran = overran || e.code == EVENT_OVERRUN;
  }
  EXPECT_TRUE(stopped == S_OK || (overran && stopped == OxaDaq::OXADAQ_ERR_INVALID_STATE)) << stopped << events;
}

double SampleRate(toolbox::DeviceEngine& engine) {
  com::ComPtr<IEngineProperty> rate;
  Variant v;
  if (FAILED(
          engine.Device()->GetMemberInterface(com::Bstr("SampleRate").Get(), IEngineProperty::iid, rate.PutVoid())) ||
      FAILED(rate->GetValue(v.Put())) || v.vt != VT_R8)
    return std::nan("");
  return v.dblVal;
}

class HostActsTest : public oxadaqm_test::AdaptorTest {
 protected:
  void SetUp() override {
    AdaptorTest::SetUp();
    cv::emu::use_manual_clock(false);
  }

  // An opened device with one channel, 32 buffers of 50 scans at 1000 scans a second and a run that
  // goes on until it is stopped.
  void Open(toolbox::DeviceEngine& engine, const Device& d) {
    const REFIID subsystem = d.output ? ImwOutput::iid : ImwInput::iid;
    ASSERT_EQ(engine.DefineStandardProperties(subsystem), S_OK);
    ASSERT_EQ(engine.Open(adaptor.Get(), subsystem, {Variant::Str(d.board)}), S_OK);
    ASSERT_EQ(engine.AddChannel(d.output ? NPAOCHANNEL : NPAICHANNEL, 0), S_OK);
    ASSERT_EQ(engine.Set("BufferingConfig", Pair(kScans, 32)), S_OK);
    ASSERT_EQ(engine.Set("SampleRate", Variant::R8(kRate)), S_OK);
    if (d.output) engine.PutData(std::vector<std::uint16_t>(static_cast<std::size_t>(kScans) * 400, 0x100));
    else ASSERT_EQ(engine.Set("SamplesPerTrigger", Variant::R8(std::numeric_limits<double>::infinity())), S_OK);
  }
  static void Run(toolbox::DeviceEngine& engine) {
    ASSERT_EQ(engine.Start(), S_OK);
    ASSERT_EQ(engine.Trigger(), S_OK);
  }
  // Runs the device and performs `act` inside the first ReturnBuffer once it runs (an output may
  // hand back what its ring took before the trigger), waiting until the act has returned.
  static void ActInsideTheFirstReturn(toolbox::DeviceEngine& engine, std::function<void()> act) {
    std::atomic<bool> entered{false}, acted{false};
    ASSERT_NO_FATAL_FAILURE(Run(engine));
    engine.ActAtSeams([&](Seam seam) {
      if (seam != Seam::ReturnBuffer || entered.exchange(true)) return;
      act();
      acted = true;
    });
    ASSERT_TRUE(test_support::WaitUntil([&] { return acted.load(); })) << "the seam was never called";
    engine.ActAtSeams({});
  }
  // The run has ended: the stop event is in, the device no longer runs.
  static void ExpectEnded(toolbox::DeviceEngine& engine) {
    EXPECT_TRUE(test_support::WaitUntil([&] { return engine.WaitForEvent(EVENT_STOP, 0ms); })) << "no stop event";
    EXPECT_TRUE(test_support::WaitUntil([&] { return !Running(engine.OpenedDevice()); })) << "still running";
  }
  // The same device runs again and moves a buffer.
  static void ExpectItRunsAgain(toolbox::DeviceEngine& engine) {
    const std::size_t before = engine.Returned().size();
    ASSERT_NO_FATAL_FAILURE(Run(engine));
    EXPECT_TRUE(test_support::WaitUntil([&] { return engine.Returned().size() > before; })) << "no buffer";
    EXPECT_EQ(engine.Stop(), S_OK);
  }
};

const Device kDevices[] = {{"0", false}, {"0", true}, {"corvane://Dev0", false}, {"corvane://Dev0", true}};

// Inside ReturnBuffer the host sets the rate, stops the device, waits until the stop is under
// way and sets the rate again, as it prepares the next run: every call answers, the engine keeps
// the rate set last, the run ends and the device runs again.
TEST_F(HostActsTest, PropertiesSetFromInsideACallbackBeforeAndAfterAStopThere) {
  for (const Device& d : kDevices) {
    SCOPED_TRACE(NameOf(d));
    const Watchdog watchdog("property sets around a stop inside ReturnBuffer, " + NameOf(d));
    toolbox::DeviceEngine engine;
    ASSERT_NO_FATAL_FAILURE(Open(engine, d));
    ImwDevice* device = engine.OpenedDevice();
    HRESULT before = E_FAIL, stopped = E_FAIL, after = E_FAIL;
    double seen = 0;
    bool stopBegan = false;
    ASSERT_NO_FATAL_FAILURE(ActInsideTheFirstReturn(engine, [&] {
      before = engine.Set("SampleRate", Variant::R8(500));
      stopped = device->Stop();
      stopBegan = test_support::WaitUntil([&] { return !Running(device); }, 10s);
      after = engine.Set("SampleRate", Variant::R8(800));
      seen = SampleRate(engine);
    }));
    EXPECT_EQ(before, S_OK);
    ExpectStopped(stopped, engine);
    EXPECT_TRUE(stopBegan);
    EXPECT_EQ(after, S_OK);
    EXPECT_EQ(seen, 800);
    ASSERT_NO_FATAL_FAILURE(ExpectEnded(engine));
    ASSERT_NO_FATAL_FAILURE(ExpectItRunsAgain(engine));
    engine.Close();
  }
}

// A second host thread stops the device while its callback is in progress; the callback, once
// the stop is under way, sets a property. The set answers, the stop returns once the callback
// has, and nothing reaches the engine after it.
TEST_F(HostActsTest, AStopFromASecondThreadWhileTheCallbackSetsAProperty) {
  for (const Device& d : kDevices) {
    SCOPED_TRACE(NameOf(d));
    const Watchdog watchdog("a second thread's stop while ReturnBuffer sets a property, " + NameOf(d));
    toolbox::DeviceEngine engine;
    ASSERT_NO_FATAL_FAILURE(Open(engine, d));
    ImwDevice* device = engine.OpenedDevice();
    std::atomic<HRESULT> stopped{E_FAIL};
    HRESULT set = E_FAIL;
    bool stopBegan = false;
    std::thread host;
    ASSERT_NO_FATAL_FAILURE(ActInsideTheFirstReturn(engine, [&] {
      host = std::thread([&] { stopped = engine.Stop(); });
      stopBegan = test_support::WaitUntil([&] { return !Running(device); }, 10s);
      set = engine.Set("SampleRate", Variant::R8(800));
    }));
    host.join();
    EXPECT_TRUE(stopBegan);
    EXPECT_EQ(set, S_OK);
    ExpectStopped(stopped.load(), engine);
    ASSERT_NO_FATAL_FAILURE(ExpectEnded(engine));
    if (stopped.load() == S_OK) {
      EXPECT_EQ(engine.LateCalls(), 0);  // the stop that ended the run
    }
    EXPECT_EQ(SampleRate(engine), 800);
    ASSERT_NO_FATAL_FAILURE(ExpectItRunsAgain(engine));
    engine.Close();
  }
}

// An input and an output of one host, each stopping the other from inside its own ReturnBuffer
// once both callbacks are in progress: both stops return, both runs end, both devices run again.
TEST_F(HostActsTest, TwoDevicesStoppingEachOtherFromInsideTheirCallbacks) {
  for (const char* board : {"0", "corvane://Dev0"}) {
    SCOPED_TRACE(board);
    const Watchdog watchdog(std::string("two devices stopping each other, ") + board);
    toolbox::DeviceEngine input, output;
    ASSERT_NO_FATAL_FAILURE(Open(input, {board, false}));
    ASSERT_NO_FATAL_FAILURE(Open(output, {board, true}));
    std::atomic<int> inside{0}, acted{0};
    HRESULT stoppedInput = E_FAIL, stoppedOutput = E_FAIL;
    // Each callback, once the other is in progress too, stops the other device.
    const auto act = [&](toolbox::DeviceEngine& other, HRESULT& stopped) {
      return [&, entered = std::make_shared<std::atomic<bool>>(false)](Seam seam) {
        if (seam != Seam::ReturnBuffer || entered->exchange(true)) return;
        ++inside;
        (void)test_support::SpinUntil([&] { return inside.load() == 2; }, 10s);
        stopped = other.OpenedDevice()->Stop();
        ++acted;
      };
    };
    ASSERT_NO_FATAL_FAILURE(Run(output));
    ASSERT_NO_FATAL_FAILURE(Run(input));
    input.ActAtSeams(act(output, stoppedOutput));
    output.ActAtSeams(act(input, stoppedInput));
    ASSERT_TRUE(test_support::WaitUntil([&] { return acted.load() == 2; })) << "a seam was never called";
    input.ActAtSeams({});
    output.ActAtSeams({});
    EXPECT_EQ(inside.load(), 2);
    ExpectStopped(stoppedInput, input);
    ExpectStopped(stoppedOutput, output);
    ASSERT_NO_FATAL_FAILURE(ExpectEnded(input));
    ASSERT_NO_FATAL_FAILURE(ExpectEnded(output));
    ASSERT_NO_FATAL_FAILURE(ExpectItRunsAgain(input));
    ASSERT_NO_FATAL_FAILURE(ExpectItRunsAgain(output));
    input.Close();
    output.Close();
  }
}

}  // namespace
}  // namespace host_acts
