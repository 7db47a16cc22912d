// Settings objects: channels, timing, triggers, devices and the session record, without transfers.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <thread>
#include <vector>

#include <oxadaq/OxaSessionImpl.h>

#include "objects_test_driver.h"

using namespace OxaDaq;

namespace {

// One line of a table of expected values. Everything is widened to double so that enumerators,
// 32-bit integers and rates fit in one array; a double holds every 32-bit integer exactly, so
// comparing with EXPECT_EQ loses nothing.
struct ValueRow {
  template <typename Value>
  ValueRow(const char* what, Value actual, double expected) : what(what), actual(static_cast<double>(actual)), expected(expected) {}
  // Only the pointer is kept, so the text must outlive the row; the table uses string literals.
  const char* what;
  double actual;
  double expected;
};

// Pins the numbers behind the names. A plug-in has them compiled in as constants, so renumbering
// an enumeration would make an already built plug-in and the core mean different things by the
// same value.
TEST(ObjectsSettings, EnumerationsAndDefaultsMatchTheirFixedValues) {
  const COxaTiming timing;
  const COxaTrigger trigger;
  // Session states count from 1, so a zeroed state equals none of them, whereas the other
  // enumerations start at 0. The rows after the enumerations read the defaults of a freshly built
  // timing and trigger.
  const ValueRow rows[] = {
      {"OxaSubsystemKindAI", OxaSubsystemKindAI, 0},
      {"OxaSubsystemKindAO", OxaSubsystemKindAO, 1},
      {"OxaSubsystemKindDI", OxaSubsystemKindDI, 2},
      {"OxaSubsystemKindDO", OxaSubsystemKindDO, 3},
      {"OxaSubsystemKindCI", OxaSubsystemKindCI, 4},
      {"OxaSubsystemKindCO", OxaSubsystemKindCO, 5},
      {"OxaDriverSessionStateIdle", OxaDriverSessionStateIdle, 1},
      {"OxaDriverSessionStateConfigured", OxaDriverSessionStateConfigured, 2},
      {"OxaDriverSessionStateRunning", OxaDriverSessionStateRunning, 3},
      {"OxaDriverSessionStateDone", OxaDriverSessionStateDone, 4},
      {"OxaEventTransferDone", OxaEventTransferDone, 0},
      {"OxaEventWorkerFailed", OxaEventWorkerFailed, 2},
      {"OxaEventDigitalInputChanged", OxaEventDigitalInputChanged, 3},
      {"OxaTimingModeSimpleIO", OxaTimingModeSimpleIO, 0},
      {"OxaTimingModeBufferedIO", OxaTimingModeBufferedIO, 1},
      {"OxaTimingModeChangeDetection", OxaTimingModeChangeDetection, 2},
      {"OxaTimingModeTimeSequencing", OxaTimingModeTimeSequencing, 3},
      {"OxaTimingClockSourceInternal", OxaTimingClockSourceInternal, 0},
      {"OxaTimingClockSourceExternal", OxaTimingClockSourceExternal, 1},
      {"OxaTimingClockSourceContinuous", OxaTimingClockSourceContinuous, 2},
      {"OxaTimingClockSourceSoftware", OxaTimingClockSourceSoftware, 3},
      {"OxaTimingClockSourceSlave", OxaTimingClockSourceSlave, 4},
      {"OxaDigitalEdgeRising", OxaDigitalEdgeRising, 0},
      {"OxaDigitalEdgeFalling", OxaDigitalEdgeFalling, 1},
      {"OxaDigitalEdgeBoth", OxaDigitalEdgeBoth, 2},
      {"OxaTimingDurationContinuous", OxaTimingDurationContinuous, 0},
      {"OxaTimingDurationSingleShot", OxaTimingDurationSingleShot, 1},
      {"OxaTriggerSourceImmediate", OxaTriggerSourceImmediate, 0},
      {"OxaTriggerSourceSoftware", OxaTriggerSourceSoftware, 1},
      {"OxaTriggerSourceExternal", OxaTriggerSourceExternal, 2},
      {"OxaAIChannelInputModeDifferential", OxaAIChannelInputModeDifferential, 0},
      {"OxaAIChannelInputModeSingleEnded", OxaAIChannelInputModeSingleEnded, 1},
      {"OxaCounterSourceClock", OxaCounterSourceClock, 0},
      {"OxaCounterSourceClockDiv2", OxaCounterSourceClockDiv2, 1},
      {"OxaCounterSourceInput", OxaCounterSourceInput, 2},
      {"OxaCounterSourceCounter0Out", OxaCounterSourceCounter0Out, 3},
      {"OxaCounterSourceCounter1Out", OxaCounterSourceCounter1Out, 4},
      {"OxaCounterSourceCounter2Out", OxaCounterSourceCounter2Out, 5},
      {"OxaCounterModeCountEvents", OxaCounterModeCountEvents, 0},
      {"OxaCounterModeMeasurePulseWidth", OxaCounterModeMeasurePulseWidth, 1},
      {"OxaCounterModeMeasurePeriod", OxaCounterModeMeasurePeriod, 2},
      {"OxaCounterModeGeneratePulse", OxaCounterModeGeneratePulse, 3},
      {"OxaCounterModeGeneratePulseTrain", OxaCounterModeGeneratePulseTrain, 4},
      {"OxaCounterGateInternal", OxaCounterGateInternal, 0},
      {"OxaCounterGateExternal", OxaCounterGateExternal, 1},
      {"OxaThermocoupleTypeE", OxaThermocoupleTypeE, 0},
      {"OxaThermocoupleTypeJ", OxaThermocoupleTypeJ, 1},
      {"OxaThermocoupleTypeK", OxaThermocoupleTypeK, 2},
      {"OxaThermocoupleTypeR", OxaThermocoupleTypeR, 3},
      {"OxaThermocoupleTypeS", OxaThermocoupleTypeS, 4},
      {"OxaThermocoupleTypeT", OxaThermocoupleTypeT, 5},
      {"OxaThermocoupleTypeB", OxaThermocoupleTypeB, 6},
      {"OxaThermocoupleTypeN", OxaThermocoupleTypeN, 7},
      {"OxaTemperatureScaleCelsius", OxaTemperatureScaleCelsius, 0},
      {"OxaTemperatureScaleFahrenheit", OxaTemperatureScaleFahrenheit, 1},
      {"OxaTemperatureScaleKelvin", OxaTemperatureScaleKelvin, 2},
      {"OxaTemperatureScaleRankine", OxaTemperatureScaleRankine, 3},
      {"OxaCJCTypeBuiltIn", OxaCJCTypeBuiltIn, 0},
      {"OxaCJCTypeConstant", OxaCJCTypeConstant, 1},
      {"OxaCJCTypeChannel", OxaCJCTypeChannel, 2},
      {"timing mode", timing.GetMode(), 0},
      {"timing convert clock source", timing.GetConvertClockSource(), 3},
      {"timing scan clock source", timing.GetScanClockSource(), 3},
      {"timing convert rate", timing.GetConvertRate(), 10000.0},
      {"timing scan rate", timing.GetScanRate(), 10000.0},
      {"timing convert edge", timing.GetConvertEdge(), 0},
      {"timing scan edge", timing.GetScanEdge(), 0},
      {"timing duration", timing.GetDuration(), 0},
      {"timing timeout", timing.GetTimeout(), 1000},
      {"trigger source", trigger.GetTriggerSource(), 0},
      {"trigger edge", trigger.GetTriggerEdge(), 0},
  };
  // The row's name goes into the message, since two bare numbers would not tell which entry
  // failed.
  for (const ValueRow& row : rows) EXPECT_EQ(row.actual, row.expected) << row.what;
  // Pointers do not convert to double, so they are checked outside the table.
  EXPECT_EQ(timing.GetDriverSession(), nullptr);
  EXPECT_EQ(trigger.GetDriverSession(), nullptr);
  // Four bytes is the width of the integers that hold such settings in the shared records. A
  // different underlying type stops the build instead of failing at run time.
  static_assert(sizeof(_tOxaTimingMode) == 4 && sizeof(_tOxaCounterSource) == 4 && sizeof(_tOxaThermocoupleType) == 4);
}

// The setters neither check nor clamp: a zero or negative rate and a mode that no enumerator names
// come back exactly as given. Whoever uses the settings has to expect such values.
TEST(ObjectsSettings, TimingAndTriggerStoreAnyValueUnchanged) {
  COxaTiming timing;
  timing.SetScanRate(0.0);
  timing.SetConvertRate(-3.5);
  timing.SetMode(static_cast<_tOxaTimingMode>(42));
  timing.SetScanClockSource(static_cast<_tOxaTimingClockSource>(-1));
  timing.SetDuration(OxaTimingDurationSingleShot);
  // The largest 32-bit value, which would show a setter that narrows or scales the timeout.
  timing.SetTimeout(INT32_MAX);
  timing.SetScanEdge(OxaDigitalEdgeBoth);
  EXPECT_EQ(timing.GetScanRate(), 0.0);
  EXPECT_EQ(timing.GetConvertRate(), -3.5);
  EXPECT_EQ(timing.GetMode(), 42);
  EXPECT_EQ(timing.GetScanClockSource(), -1);
  EXPECT_EQ(timing.GetDuration(), OxaTimingDurationSingleShot);
  EXPECT_EQ(timing.GetTimeout(), INT32_MAX);
  EXPECT_EQ(timing.GetScanEdge(), OxaDigitalEdgeBoth);
  EXPECT_EQ(timing.GetConvertEdge(), OxaDigitalEdgeRising);  // untouched neighbours keep theirs

  COxaTrigger trigger;
  // No trigger source has the value 9; it is kept all the same.
  trigger.SetTriggerSource(static_cast<_tOxaTriggerSource>(9));
  trigger.SetTriggerEdge(OxaDigitalEdgeFalling);
  EXPECT_EQ(trigger.GetTriggerSource(), 9);
  EXPECT_EQ(trigger.GetTriggerEdge(), OxaDigitalEdgeFalling);
}

// Checks each channel class as its constructor leaves it. The objects are const, so this also
// requires the getters to be callable on a const channel.
TEST(ObjectsSettings, ChannelsStartWithTheirDefaults) {
  const COxaAIChannel ai;
  EXPECT_EQ(ai.GetResourceName(), "");
  EXPECT_EQ(ai.GetAliasName(), "");
  EXPECT_EQ(ai.GetIndex(), 0);
  EXPECT_EQ(ai.GetMinimum(), -10.0);
  EXPECT_EQ(ai.GetMaximum(), 10.0);
  EXPECT_EQ(ai.GetInputMode(), OxaAIChannelInputModeSingleEnded);

  // The edge mask starts with no bit set.
  const COxaDIChannel di;
  EXPECT_EQ(di.GetEdgeMask(), 0u);

  const COxaCIChannel ci;
  EXPECT_EQ(ci.GetCounterSource(), 0);
  EXPECT_EQ(ci.GetCounterMode(), 0);
  EXPECT_EQ(ci.GetCounterGate(), 0);
  EXPECT_EQ(ci.GetInverted(), 0);

  const COxaCOChannel co;
  EXPECT_EQ(co.GetCounterSource(), 0);
  EXPECT_EQ(co.GetCounterMode(), 0);
  EXPECT_EQ(co.GetCounterGate(), 0);
  EXPECT_EQ(co.GetInverted(), 0);
  EXPECT_EQ(co.GetTick1(), 100);
  EXPECT_EQ(co.GetTick2(), 100);

  // A thermocouple channel is also an analog input channel, so the inherited range of -10 to 10
  // and the single-ended mode are checked again: its own constructor must leave them alone.
  const COxaTCChannel tc;
  EXPECT_EQ(tc.GetThermocoupleType(), OxaThermocoupleTypeK);
  EXPECT_EQ(tc.GetTemperatureScale(), OxaTemperatureScaleCelsius);
  EXPECT_EQ(tc.GetCJCType(), OxaCJCTypeConstant);
  EXPECT_EQ(tc.GetCJCChannel(), "");
  EXPECT_EQ(tc.GetCJCConstant(), 25.0);
  EXPECT_EQ(tc.GetMinimum(), -10.0);
  EXPECT_EQ(tc.GetMaximum(), 10.0);
  EXPECT_EQ(tc.GetInputMode(), OxaAIChannelInputModeSingleEnded);
}

// All settings of an object are written before the first is read back, so a setter that overwrites
// another class level's field is caught.
TEST(ObjectsSettings, ChannelSettersStoreAnyValueAndKeepEachLevelApart) {
  COxaTCChannel tc;
  // Names are kept letter by letter: neither the capitals nor the channel range "0:3" are
  // normalised. The lower-case CJC channel below is likewise returned as written.
  tc.SetResourceName("Simu://Dev0/AI0:3");
  tc.SetAliasName("oven");
  // A negative index is stored as it is.
  tc.SetIndex(-7);
  tc.SetMinimum(0.001);
  tc.SetMaximum(0.05);
  tc.SetInputMode(static_cast<_tOxaAIChannelInputMode>(5));
  tc.SetThermocoupleType(static_cast<_tOxaThermocoupleType>(99));
  tc.SetTemperatureScale(OxaTemperatureScaleRankine);
  tc.SetCJCType(OxaCJCTypeChannel);
  tc.SetCJCChannel("simu://dev0/ai15");
  tc.SetCJCConstant(-40.0);
  EXPECT_EQ(tc.GetResourceName(), "Simu://Dev0/AI0:3");
  EXPECT_EQ(tc.GetAliasName(), "oven");
  EXPECT_EQ(tc.GetIndex(), -7);
  EXPECT_EQ(tc.GetMinimum(), 0.001);
  EXPECT_EQ(tc.GetMaximum(), 0.05);
  EXPECT_EQ(tc.GetInputMode(), 5);
  EXPECT_EQ(tc.GetThermocoupleType(), 99);
  EXPECT_EQ(tc.GetTemperatureScale(), OxaTemperatureScaleRankine);
  EXPECT_EQ(tc.GetCJCType(), OxaCJCTypeChannel);
  EXPECT_EQ(tc.GetCJCChannel(), "simu://dev0/ai15");
  EXPECT_EQ(tc.GetCJCConstant(), -40.0);

  // The counter output's settings get values other than their defaults, so a setter that did
  // nothing would be noticed.
  COxaCOChannel co;
  co.SetCounterSource(OxaCounterSourceCounter2Out);
  co.SetCounterMode(OxaCounterModeGeneratePulseTrain);
  co.SetCounterGate(OxaCounterGateExternal);
  co.SetInverted(1);
  // One tick takes the largest value and the other a negative one, so mixing up the two fields
  // cannot pass.
  co.SetTick1(INT32_MAX);
  co.SetTick2(-1);
  EXPECT_EQ(co.GetCounterSource(), OxaCounterSourceCounter2Out);
  EXPECT_EQ(co.GetCounterMode(), OxaCounterModeGeneratePulseTrain);
  EXPECT_EQ(co.GetCounterGate(), OxaCounterGateExternal);
  EXPECT_EQ(co.GetInverted(), 1);
  EXPECT_EQ(co.GetTick1(), INT32_MAX);
  EXPECT_EQ(co.GetTick2(), -1);

  COxaDIChannel di;
  // All 32 bits set: a signed or narrower field on the way would change the value.
  di.SetEdgeMask(0xFFFFFFFFu);
  EXPECT_EQ(di.GetEdgeMask(), 0xFFFFFFFFu);
}

// Code that holds only a COxaObject pointer relies on dynamic_cast to learn what it has; this
// fixes which casts succeed and which give null.
TEST(ObjectsSettings, RunTimeTypesFollowTheClassTree) {
  // The checks below pick objects by position, so the order of the push_back calls matters: 0 is
  // the thermocouple channel, 1 counter input, 2 counter output, 5 timing and 7 the data stream.
  std::vector<std::unique_ptr<COxaObject>> objects;
  objects.push_back(std::make_unique<COxaTCChannel>());
  objects.push_back(std::make_unique<COxaCIChannel>());
  objects.push_back(std::make_unique<COxaCOChannel>());
  objects.push_back(std::make_unique<COxaAOChannel>());
  objects.push_back(std::make_unique<COxaDOChannel>());
  objects.push_back(std::make_unique<COxaTiming>());
  objects.push_back(std::make_unique<COxaTrigger>());
  objects.push_back(std::make_unique<COxaDataStream>());
  objects.push_back(std::make_unique<COxaDevice>());

  COxaObject* tc = objects[0].get();
  EXPECT_NE(dynamic_cast<COxaAIChannel*>(tc), nullptr);
  EXPECT_NE(dynamic_cast<COxaChannel*>(tc), nullptr);
  // Counter input and counter output share the same settings but are siblings: neither can be cast
  // to the other.
  EXPECT_EQ(dynamic_cast<COxaCOChannel*>(objects[1].get()), nullptr);
  EXPECT_EQ(dynamic_cast<COxaCIChannel*>(objects[2].get()), nullptr);
  // Timing is a COxaObject but not a channel.
  EXPECT_EQ(dynamic_cast<COxaChannel*>(objects[5].get()), nullptr);
  EXPECT_NE(dynamic_cast<COxaDataStream*>(objects[7].get()), nullptr);
  // Destruction through the base runs each class's destructor; the sanitizer reports any record left behind.
  objects.clear();
}

// Sizes grow in steps of 16 bits, rounded up: 16 bits take 2 bytes, 17 take 4 and 33 take 6. Zero
// and negative resolutions give 0. For INT32_MAX the steps number 134217728, hence 268435456
// bytes; adding 15 before dividing would overflow a 32-bit integer there.
TEST(ObjectsSettings, DataSizeFollowsTheResolution) {
  const struct {
    int32_t bits, bytes;
  } rows[] = {{0, 0}, {1, 2}, {12, 2}, {16, 2}, {17, 4}, {18, 4}, {24, 4}, {32, 4}, {33, 6}, {-20, 0}, {-1, 0}, {INT32_MAX, 268435456}};
  // The bit count is printed on failure, since all rows share this one line.
  for (const auto& row : rows) EXPECT_EQ(OxaDataSizeForResolution(row.bits), row.bytes) << row.bits;
}

// Goes from a default-built device, whose record is empty, to the test driver's two devices and
// compares every getter with the figures known for them.
TEST(ObjectsSettings, DeviceReportsItsRecord) {
  const COxaDevice empty;
  EXPECT_EQ(empty.GetDeviceName(), "");
  EXPECT_EQ(empty.GetIndex(), 0);
  EXPECT_EQ(empty.GetNumberOfAIChannels(), 0);
  EXPECT_EQ(empty.GetAIDataSize(), 0);
  EXPECT_FALSE(empty.IsAISimultaneous());
  EXPECT_TRUE(empty.GetAIRanges().empty());

  // Must stay in scope for the whole test, as dev0 and dev1 are plain pointers obtained from it.
  objects_test::CTestDriver driver;
  const COxaDevice* dev0 = driver.GetDevice(0, 0);
  const COxaDevice* dev1 = driver.GetDevice(0, 1);
  // Fatal checks, because the pointers are dereferenced right after them.
  ASSERT_NE(dev0, nullptr);
  ASSERT_NE(dev1, nullptr);
  // One past the last device gives null and no exception.
  EXPECT_EQ(driver.GetDevice(0, 2), nullptr);
  EXPECT_EQ(dev0->GetDeviceName(), "Test device 0");
  EXPECT_EQ(dev0->GetResourceName(), "objtest://Dev0");
  EXPECT_EQ(dev0->GetSerialNumber(), "SN-0");
  EXPECT_EQ(dev1->GetIndex(), 1);

  // All these arrays are in the order AI, AO, DI, DO, CI, CO, the order of the kind values 0 to 5.
  // That lets the loop use one index both for the named getters and for the getters that take a
  // kind.
  const int32_t counts[] = {dev1->GetNumberOfAIChannels(), dev1->GetNumberOfAOChannels(), dev1->GetNumberOfDIChannels(),
                            dev1->GetNumberOfDOChannels(), dev1->GetNumberOfCIChannels(), dev1->GetNumberOfCOChannels()};
  const int32_t rates[] = {dev1->GetMaxAIRate(), dev1->GetMaxAORate(), dev1->GetMaxDIRate(),
                           dev1->GetMaxDORate(), dev1->GetMaxCIRate(), dev1->GetMaxCORate()};
  const int32_t bits[] = {dev1->GetAIResolution(), dev1->GetAOResolution(), dev1->GetDIResolution(),
                          dev1->GetDOResolution(), dev1->GetCIResolution(), dev1->GetCOResolution()};
  const int32_t sizes[] = {dev1->GetAIDataSize(), dev1->GetAODataSize(), dev1->GetDIDataSize(),
                           dev1->GetDODataSize(), dev1->GetCIDataSize(), dev1->GetCODataSize()};
  const int32_t expectedCounts[] = {4, 2, 32, 32, 2, 2};
  const int32_t expectedRates[] = {200000, 0, 10000, 10000, 0, 0};
  const int32_t expectedBits[] = {18, 16, 32, 32, 24, 24};
  // Follows from the resolutions by the 16-bit steps: 18 bits need 4 bytes, 16 need 2, 24 and 32
  // need 4.
  const int32_t expectedSizes[] = {4, 2, 4, 4, 4, 4};
  // Each figure is checked by two routes, the getter named after the kind and the one that takes
  // the kind as an argument, so a getter wired to the wrong entry shows up.
  for (int kind = 0; kind < OxaSubsystemKindCount; ++kind) {
    EXPECT_EQ(counts[kind], expectedCounts[kind]) << kind;
    EXPECT_EQ(dev1->GetNumberOfChannels(kind), expectedCounts[kind]) << kind;
    EXPECT_EQ(rates[kind], expectedRates[kind]) << kind;
    EXPECT_EQ(dev1->GetMaxRate(kind), expectedRates[kind]) << kind;
    EXPECT_EQ(bits[kind], expectedBits[kind]) << kind;
    EXPECT_EQ(sizes[kind], expectedSizes[kind]) << kind;
  }
  // 6 is just past the last kind and -1 just before the first. Both must answer 0 instead of
  // reading outside the record's arrays.
  EXPECT_EQ(dev1->GetNumberOfChannels(6), 0);
  EXPECT_EQ(dev1->GetMaxRate(-1), 0);
  // Device 0 has 2-byte analog input samples and device 1 has 4-byte ones, so the two devices
  // cover both sample widths of the driver interface.
  EXPECT_EQ(dev0->GetAIDataSize(), 2);
  EXPECT_FALSE(dev0->IsAISimultaneous());
  EXPECT_TRUE(dev1->IsAISimultaneous());
  EXPECT_TRUE(dev1->IsAOSimultaneous());

  // The lists are copies: changing one changes nothing in the device.
  std::vector<std::pair<double, double>> ranges = dev0->GetAIRanges();
  // Fatal because the next line reads ranges[1], which needs at least two entries.
  ASSERT_EQ(ranges.size(), 3u);
  EXPECT_EQ(ranges[1], std::make_pair(-5.0, 5.0));
  ranges.clear();
  EXPECT_EQ(dev0->GetAIRanges().size(), 3u);
  EXPECT_EQ(dev0->GetAIGains(), (std::vector<double>{1.0, 2.0, 10.0}));
}

// Writes its own number and the event into a log that several listeners share, so one list shows
// who was called and in which order. The log is not owned and must outlive the listener. There is
// no lock: read the log only after the thread that raises events has been joined.
class RecordingListener : public IOxaEventListener {
 public:
  explicit RecordingListener(std::vector<std::pair<int, int>>* log, int id) : m_log(log), m_id(id) {}
  void OnEvent(int event, void*) override { m_log->push_back({m_id, event}); }

 private:
  std::vector<std::pair<int, int>>* m_log;
  int m_id;
};

// A new record belongs to no device or driver, yet its timing and data stream already carry usable
// defaults.
TEST(ObjectsSessionRecord, StartsUnboundWithTheDefaultsOfItsParts) {
  COxaSessionImpl session;
  EXPECT_TRUE(session.channels.empty());
  EXPECT_EQ(session.device, nullptr);
  EXPECT_EQ(session.driverSession, nullptr);
  EXPECT_EQ(session.driver, nullptr);
  // Zero would not do as the empty value, since it is the kind of analog input.
  EXPECT_EQ(session.kind, COxaSessionImpl::NoKind);
  EXPECT_TRUE(session.GetEventListeners().empty());
  EXPECT_EQ(session.timing.GetScanRate(), 10000.0);
  EXPECT_EQ(session.dataStream.GetNumberOfScans(), 2048);
}

// Events go out in the order of registration, and registrations are not merged: a listener added
// twice hears each event twice.
TEST(ObjectsSessionRecord, PassesEveryEventToEachListenerInOrder) {
  std::vector<std::pair<int, int>> log;
  RecordingListener first(&log, 1), second(&log, 2);
  COxaSessionImpl session;
  session.AddEventListener(&first);
  session.AddEventListener(nullptr);  // ignored
  session.AddEventListener(&second);
  session.AddEventListener(&first);  // called twice
  session.OnEvent(OxaEventTransferDone, nullptr);
  // The error code is packed into the data pointer. The listeners here ignore it, so only the
  // event number 2 reaches the log.
  session.OnEvent(OxaEventWorkerFailed, OxaEventData(OXADAQ_ERR_OVERRUN));
  // Listeners 1, 2 and 1 hear event 0, then the same three hear event 2: six entries.
  const std::vector<std::pair<int, int>> expected = {{1, 0}, {2, 0}, {1, 0}, {1, 2}, {2, 2}, {1, 2}};
  EXPECT_EQ(log, expected);
  session.ClearEventListeners();
  // With the list cleared this event reaches nobody, so the log stays at six entries.
  session.OnEvent(OxaEventTransferDone, nullptr);
  EXPECT_EQ(log.size(), expected.size());
}

// A listener may add another from inside its callback, on the worker thread: no lock is held while
// listeners run, and the newcomer hears from the next event on.
TEST(ObjectsSessionRecord, AListenerMayAddAnotherFromItsCallback) {
  std::vector<std::pair<int, int>> log;
  RecordingListener late(&log, 2);
  // Registers a second listener while it is being called itself. If the session held a
  // non-recursive lock during its callbacks, this call would block for good.
  struct Adder : IOxaEventListener {
    COxaSessionImpl* session = nullptr;
    IOxaEventListener* late = nullptr;
    std::vector<std::pair<int, int>>* log = nullptr;
    void OnEvent(int event, void*) override {
      log->push_back({1, event});
      // std::exchange hands over the pointer and clears it in one step, so only the first event
      // adds the newcomer; without that, the second event would register it again.
      if (late != nullptr) session->AddEventListener(std::exchange(late, nullptr));
    }
  } adder;
  COxaSessionImpl session;
  adder.session = &session;
  adder.late = &late;
  adder.log = &log;
  session.AddEventListener(&adder);
  // Both events are raised on this thread one after the other, as a driver's worker would raise
  // them.
  std::thread worker([&] {
    session.OnEvent(OxaEventTransferDone, nullptr);
    session.OnEvent(OxaEventDigitalInputChanged, nullptr);
  });
  // Joining first makes the thread's log entries visible here and ends all writing to the log
  // before it is read.
  worker.join();
  // Event 0 reaches only the adder, although the newcomer is registered during it. Event 3 then
  // reaches the adder and the newcomer, in that order.
  const std::vector<std::pair<int, int>> expected = {{1, 0}, {1, 3}, {2, 3}};
  EXPECT_EQ(log, expected);
}

TEST(ObjectsEvents, FailureCodesTravelInTheDataPointer) {
  // The round trip must keep the sign: -1 and INT32_MIN would come back changed if the code were
  // widened or cut off wrongly inside a 64-bit pointer.
  for (const int32_t code : {0, 1, -1, static_cast<int32_t>(OXADAQ_ERR_TIMEOUT), INT32_MIN, INT32_MAX})
    EXPECT_EQ(OxaEventCode(OxaEventData(code)), code);
}

}  // namespace
