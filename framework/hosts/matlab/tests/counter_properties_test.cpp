// The counters of the digital-I/O object as the toolbox sets them: the 24 properties, a counter
// configured, started and stopped through them, its reads following the device's counter, and
// the refusals.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include <oxadaq/OxaError.h>

#include "corvane/emulator_control.h"
#include "dio_fixture.h"

namespace {

using com::Bstr;
using com::ComPtr;
using com::Variant;
using oxadaqm_test::kDigitalBoard;

constexpr int kMultifunctionBoard = 0;  // corvane://Dev0, 82C54 counters
constexpr std::uint32_t kCounterTimer = 5;  // the board subsystem of the 82C54 counters

// Adds to DioTest the shorthand for reading and writing properties by name. The tests set
// properties through the engine as the toolbox does, then check the result on the engine, on the
// device object or in the emulator's own state.
class CounterTest : public oxadaqm_test::DioTest {
 protected:
  // Runs after a failed ASSERT too. A test that returns early with the manual clock on, or that
  // leaves the 1 kHz input on counter 1, would otherwise pass that emulator state on to the next
  // test.
  void TearDown() override {
    DioTest::TearDown();
    (void)cv::emu::set_counter_input(kMultifunctionBoard, 1, 0);
    cv::emu::use_manual_clock(false);
  }
  HRESULT Set(std::string_view name, const VARIANT& value) { return engine.Set(name, value); }
  // A wrong type is reported but does not stop the caller, which still gets whatever lVal holds.
  LONG Long(std::string_view name) {
    Variant v = Member(name);
    EXPECT_EQ(v.vt, VT_I4) << name;
    return v.lVal;
  }
  // On failure the pointer comes back null after a non-fatal report, so callers must check it
  // before use.
  ComPtr<IEngineProperty> Property(const std::string& name) {
    ComPtr<IEngineProperty> p;
    EXPECT_EQ(engine.Device()->GetMemberInterface(Bstr(name).Get(), IEngineProperty::iid, p.PutVoid()), S_OK) << name;
    return p;
  }
  // Converts seconds to whole nanoseconds, cutting any fraction: 0.25 becomes 250000000. The one
  // caller has switched the emulator to the manual clock first.
  static void Advance(double seconds) {
    cv::emu::advance_clock(std::chrono::nanoseconds(static_cast<std::int64_t>(seconds * 1e9)));
  }
};

TEST_F(CounterTest, EveryCounterStartsDisabledWithItsDefaults) {
  Open("simu://Dev0");
  using Names = std::vector<std::string>;
  // The order matters: each mode's position here is its enum value, from 0 for CountEvents to 4
  // for GeneratePulseTrain.
  const Names modes = {"CountEvents", "MeasurePulseWidth", "MeasurePeriod", "GeneratePulse", "GeneratePulseTrain"};
  const Names sources[] = {
      {"InternalClock", "InternalClockDiv2", "External", "Counter1Output", "Counter2Output"},
      {"InternalClock", "InternalClockDiv2", "External", "Counter0Output", "Counter2Output"},
      {"InternalClock", "InternalClockDiv2", "External", "Counter0Output", "Counter1Output"},
  };
  // The output of counter N has the value 3 + N, whichever counter offers it. A counter does not
  // offer its own output, which leaves a gap in its list: counter 1 has 3 and 5 but not 4.
  const std::vector<LONG> sourceValues[] = {{0, 1, 2, 4, 5}, {0, 1, 2, 3, 5}, {0, 1, 2, 3, 4}};
  struct Case {
    std::string name;
    LONG value;
    Names enums;
    std::vector<LONG> enumValues;
    bool switchRange;
  };
  std::vector<Case> cases;
  // Eight properties for each of three counters make up the 24 cases.
  for (int n = 0; n < 3; ++n) {
    const std::string d = std::to_string(n);
    cases.push_back({"CounterMode" + d, 0, modes, {0, 1, 2, 3, 4}, false});
    cases.push_back({"CounterSource" + d, 0, sources[n], sourceValues[n], false});
    cases.push_back({"CounterGate" + d, 0, {"Internal", "External"}, {0, 1}, false});
    cases.push_back({"CounterEnable" + d, 0, {}, {}, true});
    cases.push_back({"CounterRead" + d, 0, {}, {}, true});
    cases.push_back({"CounterValue" + d, 0, {}, {}, false});
    cases.push_back({"CounterTickLow" + d, 100, {}, {}, false});
    cases.push_back({"CounterTickHigh" + d, 100, {}, {}, false});
  }
  std::vector<LONG> codes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<IEngineProperty> p = Property(c.name);
    ASSERT_TRUE(p);
    EXPECT_EQ(Long(c.name), c.value);
    LONG count = 0;
    ASSERT_EQ(p->GetEnumCount(&count), S_OK);
    Names names;
    std::vector<LONG> values;
    // Names and values are gathered in index order, so the comparisons below check the order of
    // the enumeration as well as its contents.
    for (LONG i = 0; i < count; ++i) {
      LONG value = 0;
      Bstr name;
      ASSERT_EQ(p->GetEnumValue(i, &value, name.Put()), S_OK);
      names.push_back(name.Utf8());
      values.push_back(value);
    }
    EXPECT_EQ(names, c.enums);
    EXPECT_EQ(values, c.enumValues);
    Variant lo, hi;
    ASSERT_EQ(p->GetValueRange(lo.Put(), hi.Put()), S_OK);
    // The two switches, enable and read, are bounded to 0..1 and the bounds come back as doubles.
    // A 2 is therefore refused as out of range. The other properties report an empty range.
    if (c.switchRange) {
      EXPECT_EQ(lo.dblVal, 0);
      EXPECT_EQ(hi.dblVal, 1);
      EXPECT_EQ(Set(c.name, Variant::I4(2)), DISP_E_OVERFLOW);
    } else {
      EXPECT_EQ(lo.vt, VT_EMPTY);
    }
    LONG code = 0;
    ASSERT_EQ(p->GetUserCode(&code), S_OK);
    codes.push_back(code);
  }
  // Each its own small code, none the SampleRate's (1) and none 0.
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(std::adjacent_find(codes.begin(), codes.end()), codes.end());
  EXPECT_GT(codes.front(), 1);
  // With 24 distinct codes, none below 2 and none above 25, every number from 2 to 25 is used
  // exactly once. Adding a property means moving this bound.
  EXPECT_LE(codes.back(), 25);
}

// The multifunction board's 82C54: a pulse train loads the low tick count as its square wave.
TEST_F(CounterTest, AGeneratingCounterTakesNewTicksOnlyWhenEnabledAgain) {
  Open("corvane://Dev0");
  ASSERT_EQ(Set("CounterMode0", Variant::Str("GeneratePulseTrain")), S_OK);
  ASSERT_EQ(Set("CounterSource0", Variant::Str("InternalClock")), S_OK);
  ASSERT_EQ(Set("CounterGate0", Variant::Str("Internal")), S_OK);
  ASSERT_EQ(Set("CounterEnable0", Variant::I4(1)), S_OK);
  // Asks the emulator anew on every call, so each check sees the counter as it is at that moment
  // and not an earlier copy.
  auto counter = [] { return cv::emu::counter_state(kMultifunctionBoard, 0); };
  ASSERT_TRUE(counter());
  EXPECT_EQ(counter()->mode, 3);
  EXPECT_EQ(counter()->initial, 100u);
  EXPECT_TRUE(counter()->gate);
  EXPECT_NE(cv::emu::reservation(kMultifunctionBoard, kCounterTimer).holder, cv::emu::Holder::None);

  // Setting the tick count only stores it: the running counter keeps its 100. Enabling again, with
  // no disable in between, is what loads the 250. As low and high both default to 100, it is also
  // this value that shows the low count is the one loaded.
  ASSERT_EQ(Set("CounterTickLow0", Variant::I4(250)), S_OK);
  EXPECT_EQ(counter()->initial, 100u);
  ASSERT_EQ(Set("CounterEnable0", Variant::I4(1)), S_OK);
  EXPECT_EQ(counter()->initial, 250u);

  ASSERT_EQ(Set("CounterEnable0", Variant::I4(0)), S_OK);
  // Disabling gives the timer subsystem back to the board, not just stops the counter.
  EXPECT_EQ(cv::emu::reservation(kMultifunctionBoard, kCounterTimer).holder, cv::emu::Holder::None);
  EXPECT_EQ(Set("CounterEnable0", Variant::I4(0)), S_OK);  // nothing left to stop
}

// Each reading at the counters' width, as the plug-in answers it.
TEST_F(CounterTest, ReadsFollowTheDevicesCounters) {
  struct Case {
    const char* what;
    const char* resource;
    int counter;
    const char* source;
    std::function<void()> stimulus;
    HRESULT read;
    LONG expected;  // -1: the value stays as it was
  } cases[] = {
      {"82C54 counting a 1 kHz input for 250 ms", "corvane://Dev0", 1, "External",
       [] {
         ASSERT_TRUE(cv::emu::set_counter_input(kMultifunctionBoard, 1, 1000.0));
         Advance(0.25);
       },
       S_OK, 250},
      // The plug-in reads its 24-bit DSP timers in buffered transfers only.
      {"DSP timer counting 25 edges", "corvane://Dev1", 0, "InternalClock",
       [] { ASSERT_TRUE(cv::emu::pulse_dsp_timer_input(kDigitalBoard, 0, 25)); }, OxaDaq::OXADAQ_ERR_PLUGIN, -1},
      {"a simulated counter, which moves no data", "simu://Dev0", 2, "InternalClock", [] {}, S_OK, 0},
      {"a simulated 24-bit counter, which moves none in 32 bits", "simu://Dev2", 0, "InternalClock", [] {},
       OxaDaq::OXADAQ_ERR_PLUGIN, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The clock must be manual before the counter is enabled, so that only Advance moves time. At
    // 1000 Hz, 0.25 s then gives 250 edges, however long the calls themselves take.
    cv::emu::use_manual_clock(true);
    toolbox::DeviceEngine fresh;
    ASSERT_EQ(fresh.DefineProperty("SampleRate", Variant::R8(1000)), S_OK);
    ASSERT_EQ(fresh.Open(adaptor.Get(), ImwDIO::iid, {Variant::Str(c.resource)}), S_OK);
    const std::string n = std::to_string(c.counter);
    ASSERT_EQ(fresh.Set("CounterMode" + n, Variant::Str("CountEvents")), S_OK);
    ASSERT_EQ(fresh.Set("CounterSource" + n, Variant::Str(c.source)), S_OK);
    ASSERT_EQ(fresh.Set("CounterValue" + n, Variant::I4(-1)), S_OK);  // so that a read shows
    ASSERT_EQ(fresh.Set("CounterEnable" + n, Variant::I4(1)), S_OK);
    // The input has to come after the enable, since the expected counts are of edges that arrive
    // while the counter is running.
    c.stimulus();
    EXPECT_EQ(fresh.Set("CounterRead" + n, Variant::I4(1)), c.read);
    Variant value;
    ASSERT_EQ(fresh.Device()->get_MemberValue(Bstr("CounterValue" + n).Get(), value.Put()), S_OK);
    EXPECT_NEAR(value.lVal, c.expected, 1);
    ASSERT_EQ(fresh.Set("CounterEnable" + n, Variant::I4(0)), S_OK);
    fresh.Close();
    cv::emu::use_manual_clock(false);
  }
}

TEST_F(CounterTest, OneCounterMeasuresAtATimeAndOnlyItIsRead) {
  Open("simu://Dev0");
  // No counter has been enabled yet, so there is no measuring session at all. The text differs
  // from the one below, where a session exists but belongs to another counter.
  EXPECT_EQ(Set("CounterRead0", Variant::I4(1)), DISP_E_EXCEPTION);
  EXPECT_EQ(ErrorText(), "OxaDaq: No counter is configured to read data");
  ASSERT_EQ(Set("CounterEnable0", Variant::I4(1)), S_OK);  // counts events
  EXPECT_EQ(Set("CounterRead1", Variant::I4(1)), DISP_E_EXCEPTION);
  EXPECT_EQ(ErrorText(), "OxaDaq: This counter is not configured to read data");
  // Only a 1 asks for a reading. A 0 succeeds even on a counter that was never enabled.
  EXPECT_EQ(Set("CounterRead2", Variant::I4(0)), S_OK);  // reads nothing
  EXPECT_EQ(Set("CounterRead0", Variant::I4(1)), S_OK);
  // A generating counter does not take the measuring one's place.
  ASSERT_EQ(Set("CounterMode2", Variant::Str("GeneratePulse")), S_OK);
  ASSERT_EQ(Set("CounterEnable2", Variant::I4(1)), S_OK);
  EXPECT_EQ(Set("CounterRead0", Variant::I4(1)), S_OK);
  // A second measuring counter does: counter 0 has no session left to stop.
  ASSERT_EQ(Set("CounterMode1", Variant::Str("MeasurePeriod")), S_OK);
  ASSERT_EQ(Set("CounterEnable1", Variant::I4(1)), S_OK);
  EXPECT_EQ(Set("CounterRead0", Variant::I4(1)), DISP_E_EXCEPTION);
  EXPECT_EQ(ErrorText(), "OxaDaq: This counter is not configured to read data");
  // Disabling the counter that lost its place succeeds and leaves counter 1's session alone, as
  // the next read shows.
  EXPECT_EQ(Set("CounterEnable0", Variant::I4(0)), S_OK);
  EXPECT_EQ(Set("CounterRead1", Variant::I4(1)), S_OK);
  EXPECT_EQ(Set("CounterEnable1", Variant::I4(0)), S_OK);
  // Counter 2 is still generating here, yet the message is that no counter is configured:
  // generating counters do not count as readable.
  EXPECT_EQ(Set("CounterRead1", Variant::I4(1)), DISP_E_EXCEPTION);
  EXPECT_EQ(ErrorText(), "OxaDaq: No counter is configured to read data");
  EXPECT_EQ(Set("CounterEnable2", Variant::I4(0)), S_OK);
  // Properties the object keeps no handle on reach it with user code 0 and change nothing.
  ComPtr<ImwDevice> device(engine.OpenedDevice());
  Variant any = Variant::I4(1);
  EXPECT_EQ(device->SetProperty(0, &any), S_OK);
  EXPECT_EQ(device->SetProperty(1000, &any), S_OK);
}

TEST_F(CounterTest, AFrameworkRefusalIsTheResultAndTheCounterStaysDisabled) {
  Open("corvane://Dev1");
  // The DSP timers take no other counter's output as their clock.
  ASSERT_EQ(Set("CounterMode1", Variant::Str("GeneratePulse")), S_OK);
  // The source is accepted when set. The combination is refused only when the counter is enabled,
  // and the framework's own error code comes back unchanged.
  ASSERT_EQ(Set("CounterSource1", Variant::Str("Counter0Output")), S_OK);
  EXPECT_EQ(Set("CounterEnable1", Variant::I4(1)), OxaDaq::OXADAQ_ERR_INVALID_PARAMETER);
  // The engine keeps the old value when the device refuses a new one, so the property still tells
  // the truth about the counter.
  EXPECT_EQ(Long("CounterEnable1"), 0);
  EXPECT_EQ(Set("CounterEnable1", Variant::I4(0)), S_OK);
  // A refusal leaves nothing behind that blocks the counter: with a valid source the same enable
  // succeeds.
  ASSERT_EQ(Set("CounterSource1", Variant::Str("InternalClock")), S_OK);
  EXPECT_EQ(Set("CounterEnable1", Variant::I4(1)), S_OK);
  EXPECT_EQ(Long("CounterEnable1"), 1);
}

// Counters enabled, read and stopped on one thread while ports are written and read on
// another: every call sees a whole session or none.
TEST_F(CounterTest, CountersAndPortsFromSeveralThreads) {
  Open("simu://Dev0");
  constexpr int kRounds = 200;
  std::thread counters([&] {
    for (int i = 0; i < kRounds; ++i) {
      EXPECT_EQ(Set("CounterEnable0", Variant::I4(1)), S_OK);
      EXPECT_EQ(Set("CounterEnable0", Variant::I4(0)), S_OK);
    }
  });
  std::thread reads([&] {
    for (int i = 0; i < kRounds; ++i) {
      // Whether the other thread has the counter enabled at this moment is a matter of timing, so
      // both a reading and the refusal are right. Any other result means the read met a half-built
      // or half-stopped session.
      const HRESULT hr = Set("CounterRead0", Variant::I4(1));
      EXPECT_TRUE(hr == S_OK || hr == DISP_E_EXCEPTION) << std::hex << hr;
    }
  });
  LONG out[] = {1}, in[] = {0};
  for (ULONG i = 0; i < kRounds; ++i) {
    ULONG word[] = {i}, read[] = {0};
    ASSERT_EQ(dio->WriteValues(1, out, word, nullptr), S_OK);
    ASSERT_EQ(dio->ReadValues(1, in, read), S_OK);
    // Output port 1 loops back to input port 0. The words stay below 200, well within the 16 lines
    // of a port, so each must come back uncut.
    EXPECT_EQ(read[0], i);
  }
  counters.join();
  reads.join();
}

}  // namespace
