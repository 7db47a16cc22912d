/*
 * Drives COxaSession against a scripted driver and checks both what the session stores and the
 * state the driver's subsystem is left in. A session begins unbound; its first channel creation
 * binds it to a driver, device and subsystem kind and reserves that subsystem, after which come
 * timing, Start, transfers, Stop and CleanUp. Refusals are compared as error codes through CodeOf.
 * The scripted subsystems outlive the sessions of a test, so a reservation that one session leaves
 * behind shows up when the next one binds.
 */
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <oxadaq/OxaTemperature.h>

#include "session_fixture.h"

namespace session_test {
namespace {

// GetChannel takes a position in the session while GetIndex gives the number on the device: ai0:3
// fills positions 0 to 3, then ai7 takes position 4 with index 7. Each channel adds one sample to
// a scan, so the scan size goes from 4 to 5.
TEST_F(SessionTest, ChannelsJoinTheSessionAndTheFirstIsAnswered) {
  COxaSession session;
  COxaAIChannel* first = session.CreateAIChannel("ObjTest://Dev0/ai0:3", -5.0, 5.0, OxaAIChannelInputModeDifferential);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(session.GetNumberOfChannels(), 4);
  for (int i = 0; i < 4; ++i) {
    auto* channel = dynamic_cast<COxaAIChannel*>(session.GetChannel(i));
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->GetIndex(), i);
    EXPECT_EQ(channel->GetResourceName(), "ObjTest://Dev0/ai0:3");  // as given, the whole list
    EXPECT_EQ(channel->GetMinimum(), -5.0);
    EXPECT_EQ(channel->GetInputMode(), OxaAIChannelInputModeDifferential);
  }
  EXPECT_EQ(session.GetDataStream()->GetScanSize(), 4);

  // A later creation still returns the session's first channel and not the one it just added; a
  // caller who wants ai7 has to fetch it with GetChannel(4). ObjTest above and objtest here land
  // on the same binding, so case does not matter.
  EXPECT_EQ(session.CreateAIChannel("objtest://dev0/ai7", 0, 1, OxaAIChannelInputModeSingleEnded), first);
  EXPECT_EQ(session.GetDataStream()->GetScanSize(), 5);
  EXPECT_EQ(session.GetChannel(4)->GetIndex(), 7);
  EXPECT_EQ(session.GetChannel(5), nullptr);
  EXPECT_EQ(session.GetChannel(-1), nullptr);

  // Everything that talks to the plug-in reaches the reserved subsystem.
  COxaSessionImpl* record = session.GetImpl();
  CTestDriverSession* subsystem = Subsystem(0, OxaSubsystemKindAI);
  EXPECT_EQ(record->driverSession, subsystem);
  EXPECT_EQ(record->dataStream.GetImpl()->driverSession, subsystem);
  EXPECT_EQ(session.GetTiming()->GetDriverSession(), subsystem);
  EXPECT_EQ(session.GetStartTrigger()->GetDriverSession(), subsystem);
  EXPECT_EQ(session.GetStopTrigger()->GetDriverSession(), subsystem);
  EXPECT_EQ(session.GetDevice(), driver.GetDevice(0, 0));
  EXPECT_EQ(record->kind, OxaSubsystemKindAI);

  // Another kind, device or driver than the binding's is refused and adds nothing.
  EXPECT_EQ(CodeOf([&] { session.CreateAOChannel("objtest://dev0/ao0"); }), OXADAQ_ERR_BAD_RESOURCE);
  EXPECT_EQ(CodeOf([&] { session.CreateAIChannel("objtest://dev1/ai0", 0, 1, OxaAIChannelInputModeSingleEnded); }), OXADAQ_ERR_BAD_RESOURCE);
  // An unknown scheme is a bad resource here because the session is already bound; on an unbound
  // session the same string gives OXADAQ_ERR_DRIVER_NOT_FOUND, as the table in the next test has
  // it.
  EXPECT_EQ(CodeOf([&] { session.CreateAIChannel("nosuch://dev0/ai0", 0, 1, OxaAIChannelInputModeSingleEnded); }), OXADAQ_ERR_BAD_RESOURCE);
  EXPECT_EQ(session.GetNumberOfChannels(), 5);
}

// The rows fail at different depths: reading the string, matching its kind against the operation,
// then finding driver, device and channel. The code tells which of these refused.
TEST_F(SessionTest, BindingFailuresCreateNothing) {
  struct Case {
    const char* resource;
    int kind;  // the operation's
    int code;
  };
  // In the row with ai0,3,16 the first two channels exist and the third does not, so a count of 0
  // shows that a list is taken as a whole or not at all.
  constexpr Case kCases[] = {
      {"not a resource", OxaSubsystemKindAI, OXADAQ_ERR_BAD_RESOURCE},
      {"objtest://dev0", OxaSubsystemKindAI, OXADAQ_ERR_BAD_RESOURCE},
      {"objtest://dev0/ao0", OxaSubsystemKindAI, OXADAQ_ERR_BAD_RESOURCE},
      {"objtest://dev0/ai0", OxaSubsystemKindDI, OXADAQ_ERR_BAD_RESOURCE},
      {"nosuch://dev0/ai0", OxaSubsystemKindAI, OXADAQ_ERR_DRIVER_NOT_FOUND},
      {"objtest://dev7/ai0", OxaSubsystemKindAI, OXADAQ_ERR_DEVICE_NOT_FOUND},
      {"objtest://dev0/ai16", OxaSubsystemKindAI, OXADAQ_ERR_CHANNEL_NOT_FOUND},
      {"objtest://dev0/ai0,3,16", OxaSubsystemKindAI, OXADAQ_ERR_CHANNEL_NOT_FOUND},
      {"objtest://dev1/co2", OxaSubsystemKindCO, OXADAQ_ERR_CHANNEL_NOT_FOUND},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.resource);
    COxaSession session;
    const int code = CodeOf([&] {
      switch (c.kind) {
        case OxaSubsystemKindAI: session.CreateAIChannel(c.resource, 0, 1, OxaAIChannelInputModeSingleEnded); break;
        case OxaSubsystemKindDI: session.CreateDIChannel(c.resource); break;
        default: session.CreateCOChannel(c.resource, OxaCounterSourceClock, OxaCounterModeCountEvents, OxaCounterGateInternal, 1, 1, 0);
      }
    });
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(session.GetNumberOfChannels(), 0);
  }
}

// Binding goes through driver, device and then reservation, and a failure keeps the steps that had
// succeeded. `first` holds analog input of device 0, `second` is refused it and gets it later, and
// `third` uses analog output, a separate reservation on the same device.
TEST_F(SessionTest, AReservationIsExclusiveAndEachStepKeepsWhatItFound) {
  COxaSession first;
  // An empty list creates no channel, yet binds.
  EXPECT_EQ(first.CreateAIChannel("objtest://dev0/ai", 0, 1, OxaAIChannelInputModeSingleEnded), nullptr);
  EXPECT_EQ(first.GetNumberOfChannels(), 0);

  COxaSession second;
  EXPECT_EQ(CodeOf([&] { second.CreateAIChannel("objtest://dev0/ai1", 0, 1, OxaAIChannelInputModeSingleEnded); }),
            OXADAQ_ERR_SUBSYSTEM_RESERVED);
  EXPECT_EQ(second.GetDevice(), driver.GetDevice(0, 0));  // kept although the reservation failed
  EXPECT_EQ(second.GetImpl()->driver, &driver);
  // Knowing driver and device is not enough to run: without a reserved driver session Start gives
  // the same code as on a session that was never bound.
  EXPECT_EQ(CodeOf([&] { second.Start(); }), OXADAQ_ERR_DRIVER_NOT_FOUND);

  EXPECT_EQ(CodeOf([&] { first.CleanUp(); }), OXADAQ_ERR_INVALID_STATE);  // never configured; released all the same
  EXPECT_NE(second.CreateAIChannel("objtest://dev0/ai1", 0, 1, OxaAIChannelInputModeSingleEnded), nullptr);

  // A reservation that gives no driver session.
  COxaSession third;
  driver.FailNextAcquire(OXADAQ_ERR_DEVICE_ACCESS);
  EXPECT_EQ(CodeOf([&] { third.CreateAOChannel("objtest://dev0/ao0"); }), OXADAQ_ERR_DEVICE_ACCESS);
  EXPECT_NE(third.CreateAOChannel("objtest://dev0/ao0"), nullptr);
}

TEST_F(SessionTest, AnUnboundSessionRefusesWhatNeedsAPlugIn) {
  COxaSession session;
  int32_t value = 0;
  // The order matters for the timing calls: each stores its mode before it is refused, so the last
  // of them, time sequencing, is the mode found after the loop.
  for (const auto& call : std::vector<std::function<void()>>{
           [&] { session.Start(); },
           [&] { session.Stop(); },
           [&] { session.CleanUp(); },
           [&] { session.ConfigureTimingForSimpleIO(); },
           [&] { session.ConfigureTimingForBufferedIO(10, OxaTimingClockSourceInternal, 0.0, OxaDigitalEdgeRising, OxaTimingDurationSingleShot); },
           [&] { session.ConfigureTimingForEdgeDetection(OxaDigitalEdgeRising); },
           [&] { session.ConfigureTimingForTimeSequencing(3, OxaTimingDurationSingleShot); },
           [&] { session.SetCustomProperty("gain", sizeof value, &value); },
           [&] { session.GetCustomProperty("gain", sizeof value, &value); },
       })
    EXPECT_EQ(CodeOf(call), OXADAQ_ERR_DRIVER_NOT_FOUND);
  EXPECT_FALSE(session.IsRunning());
  EXPECT_FALSE(session.WaitUntilDone(0));
  EXPECT_EQ(session.GetDevice(), nullptr);
  // The settings were stored before the refusal.
  EXPECT_EQ(session.GetTiming()->GetMode(), OxaTimingModeTimeSequencing);
}

// Each block has a session of its own because a binding can be configured once. The destructor
// frees the reservation, which the last block relies on: it binds digital input of device 0, as
// the edge detection block did before it.
TEST_F(SessionTest, TimingConfigurationsStoreTheirSettings) {
  {
    COxaSession session;
    session.CreateAIChannel("objtest://dev0/ai0:1", 0, 1, OxaAIChannelInputModeSingleEnded);
    session.ConfigureTimingForBufferedIO(1000, OxaTimingClockSourceExternal, 500.0, OxaDigitalEdgeFalling, OxaTimingDurationSingleShot);
    const COxaTiming& timing = *session.GetTiming();
    EXPECT_EQ(timing.GetMode(), OxaTimingModeBufferedIO);
    EXPECT_EQ(timing.GetConvertClockSource(), OxaTimingClockSourceContinuous);
    EXPECT_EQ(timing.GetScanClockSource(), OxaTimingClockSourceExternal);
    EXPECT_EQ(timing.GetScanRate(), 500.0);
    EXPECT_EQ(timing.GetScanEdge(), OxaDigitalEdgeFalling);
    EXPECT_EQ(timing.GetDuration(), OxaTimingDurationSingleShot);
    // 1000 scans at a rate of 500 give a quotient of 2; times 1000, plus a margin of 1000, that is
    // 3000.
    EXPECT_EQ(timing.GetTimeout(), 3000);
    EXPECT_EQ(session.GetDataStream()->GetNumberOfScans(), 1000);
    EXPECT_EQ(Subsystem(0, OxaSubsystemKindAI)->GetState(), OxaDriverSessionStateConfigured);
    // Once per binding.
    EXPECT_EQ(CodeOf([&] { session.ConfigureTimingForSimpleIO(); }), OXADAQ_ERR_INVALID_STATE);
  }
  {
    COxaSession session;
    session.CreateDOChannel("objtest://dev0/do0");
    session.ConfigureTimingForSimpleIO();
    EXPECT_EQ(session.GetTiming()->GetMode(), OxaTimingModeSimpleIO);
    EXPECT_EQ(session.GetTiming()->GetScanClockSource(), OxaTimingClockSourceSoftware);
    EXPECT_EQ(session.GetDataStream()->GetNumberOfScans(), 1);
    EXPECT_EQ(session.GetDataStream()->GetNumberOfFrames(), 1);
  }
  {
    COxaSession session;
    session.CreateDIChannel("objtest://dev0/di0:7");
    session.ConfigureTimingForEdgeDetection(OxaDigitalEdgeBoth);
    EXPECT_EQ(session.GetTiming()->GetMode(), OxaTimingModeChangeDetection);
    EXPECT_EQ(session.GetTiming()->GetScanEdge(), OxaDigitalEdgeBoth);
  }
  {
    COxaSession session;
    session.CreateAIChannel("objtest://dev1/ai0", 0, 1, OxaAIChannelInputModeSingleEnded);
    session.ConfigureTimingForTimeSequencing(5, OxaTimingDurationSingleShot);
    EXPECT_EQ(session.GetTiming()->GetMode(), OxaTimingModeTimeSequencing);
    EXPECT_EQ(session.GetTiming()->GetDuration(), OxaTimingDurationSingleShot);
  }
  {
    // Device 0 has no paced digital input: refused before anything is stored.
    COxaSession session;
    session.CreateDIChannel("objtest://dev0/di0");
    // Compared before and after, so that calls an earlier block left on this subsystem do not
    // matter.
    const size_t configured = Subsystem(0, OxaSubsystemKindDI)->CallsOf(Op::Configure).size();
    EXPECT_EQ(CodeOf([&] { session.ConfigureTimingForBufferedIO(10, OxaTimingClockSourceInternal, 10.0, OxaDigitalEdgeFalling, OxaTimingDurationSingleShot); }),
              OXADAQ_ERR_NO_BUFFERED_IO);
    EXPECT_EQ(CodeOf([&] { session.ConfigureTimingForTimeSequencing(1, OxaTimingDurationSingleShot); }), OXADAQ_ERR_NO_BUFFERED_IO);
    // The refused requests asked for other modes, one of them with a falling edge, so simple I/O
    // with a rising edge shows the old values survived. An unbound session differs: there the
    // settings are stored before the refusal.
    EXPECT_EQ(session.GetTiming()->GetMode(), OxaTimingModeSimpleIO);
    EXPECT_EQ(session.GetTiming()->GetScanEdge(), OxaDigitalEdgeRising);
    EXPECT_EQ(Subsystem(0, OxaSubsystemKindDI)->CallsOf(Op::Configure).size(), configured);
  }
}

// The timeout is 1000 times samples over rate, plus 1000, worked out in floating point and clamped
// to the range from 0 to the largest int32_t. Without the clamp an infinite or oversized value
// would be converted to an integer, which C++ leaves undefined.
TEST_F(SessionTest, TheBufferedTimeoutSaturates) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  struct Case {
    int32_t samples;
    double rate;
    int32_t timeout;
  };
  // 1 sample at rate 3 gives 333.3 + 1000, cut to 1333. 1 sample at -0.5 gives -2000 + 1000 =
  // -1000, raised to 0. 1 over 0 is plus infinity and ends at the maximum, as does NaN, which a
  // plain comparison against the limits would let through. The largest count at 1e-6 is finite but
  // far out of range.
  const Case kCases[] = {
      {1000, 500.0, 3000},
      {1, 3.0, 1333},  // the quotient first, truncated toward zero
      {0, 10.0, 1000},
      {1, 0.0, kMax},
      {-1, 0.0, 0},  // minus infinity
      {1, -0.5, 0},
      {1, std::nan(""), kMax},
      {kMax, 1e-6, kMax},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.rate);
    COxaSession session;
    session.CreateAIChannel("objtest://dev0/ai0", 0, 1, OxaAIChannelInputModeSingleEnded);
    session.ConfigureTimingForBufferedIO(c.samples, OxaTimingClockSourceInternal, c.rate, OxaDigitalEdgeRising, OxaTimingDurationContinuous);
    EXPECT_EQ(session.GetTiming()->GetTimeout(), c.timeout);
  }
}

// The list co1:2 names two channels and the call returns the first, hence index 1. Ticks 7 and 9
// differ so that swapped arguments would show.
TEST_F(SessionTest, ChannelSettingsAreStored) {
  COxaSession counters;
  COxaCOChannel* co = counters.CreateCOChannel("objtest://dev0/co1:2", OxaCounterSourceInput, OxaCounterModeGeneratePulseTrain,
                                               OxaCounterGateExternal, 7, 9, 1);
  ASSERT_NE(co, nullptr);
  EXPECT_EQ(co->GetIndex(), 1);
  EXPECT_EQ(co->GetCounterSource(), OxaCounterSourceInput);
  EXPECT_EQ(co->GetCounterMode(), OxaCounterModeGeneratePulseTrain);
  EXPECT_EQ(co->GetCounterGate(), OxaCounterGateExternal);
  EXPECT_EQ(co->GetTick1(), 7);
  EXPECT_EQ(co->GetTick2(), 9);
  EXPECT_EQ(co->GetInverted(), 1);

  COxaSession inputs;
  COxaCIChannel* ci = inputs.CreateCIChannel("objtest://dev0/ci2", OxaCounterSourceClockDiv2, OxaCounterModeMeasurePeriod,
                                             OxaCounterGateExternal, 1);
  ASSERT_NE(ci, nullptr);
  EXPECT_EQ(ci->GetCounterMode(), OxaCounterModeMeasurePeriod);
  EXPECT_EQ(ci->GetInverted(), 1);
}

// The range is given in the caller's temperature scale but kept in volts: 32 and 212 Fahrenheit
// are 0 and 100 Celsius, and a type K couple gives 0 V at 0 Celsius. The expected maximum comes
// from the library's own conversion, so what is checked is the scale step and not the thermocouple
// curve.
TEST_F(SessionTest, ThermocoupleRangesBecomeVolts) {
  COxaSession session;
  COxaTCChannel* tc = session.CreateTCChannel("objtest://dev0/ai2", 32.0, 212.0, OxaThermocoupleTypeK, OxaTemperatureScaleFahrenheit,
                                              OxaCJCTypeConstant, 25.0, "objtest://dev0/ai0",
                                              OxaAIChannelInputModeDifferential);
  ASSERT_NE(tc, nullptr);
  double volts100 = 0;
  ASSERT_EQ(OxaDaqTempToVolts(OxaThermocoupleTypeK, 100.0, &volts100), 0);
  EXPECT_NEAR(tc->GetMinimum(), 0.0, 1e-12);
  EXPECT_NEAR(tc->GetMaximum(), volts100, 1e-12);
  EXPECT_EQ(tc->GetThermocoupleType(), OxaThermocoupleTypeK);
  EXPECT_EQ(tc->GetTemperatureScale(), OxaTemperatureScaleFahrenheit);
  EXPECT_EQ(tc->GetCJCType(), OxaCJCTypeConstant);
  EXPECT_EQ(tc->GetCJCConstant(), 25.0);
  EXPECT_EQ(tc->GetCJCChannel(), "objtest://dev0/ai0");
  // An analog-input session: a thermocouple channel is one too.
  EXPECT_EQ(session.CreateAIChannel("objtest://dev0/ai3", 0, 1, OxaAIChannelInputModeSingleEnded), tc);

  // `session` still holds analog input of device 0, so an attempt to bind here would give
  // OXADAQ_ERR_SUBSYSTEM_RESERVED. Getting the temperature codes instead means that scale and type
  // are checked before the session tries to reserve.
  COxaSession refused;
  EXPECT_EQ(CodeOf([&] {
              refused.CreateTCChannel("objtest://dev0/ai5", 0, 1, OxaThermocoupleTypeK, static_cast<_tOxaTemperatureScale>(42),
                                      OxaCJCTypeConstant, 25.0, "", OxaAIChannelInputModeSingleEnded);
            }),
            OXADAQ_ERR_TEMPERATURE_SCALE);
  EXPECT_EQ(CodeOf([&] {
              refused.CreateTCChannel("objtest://dev0/ai5", 0, 1, static_cast<_tOxaThermocoupleType>(42), OxaTemperatureScaleCelsius,
                                      OxaCJCTypeConstant, 25.0, "", OxaAIChannelInputModeSingleEnded);
            }),
            OXADAQ_ERR_THERMOCOUPLE_TYPE);
  EXPECT_EQ(refused.GetNumberOfChannels(), 0);
}

// Counts finished transfers and ignores other events. The counter is atomic because events arrive
// on the driver's worker thread while the test thread reads it.
class CountingListener : public IOxaEventListener {
 public:
  void OnEvent(int event, void*) override {
    if (event == OxaEventTransferDone) ++done;
  }
  std::atomic<int> done{0};
};

TEST_F(SessionTest, RunsAndCleansUp) {
  COxaSession session;
  COxaAIChannel* channel = session.CreateAIChannel("objtest://dev0/ai0:1", 0, 1, OxaAIChannelInputModeSingleEnded);
  CountingListener listener;
  session.AddEventListener(&listener);
  session.AddEventListener(&listener);  // twice, called twice
  session.AddEventListener(nullptr);
  session.ConfigureTimingForBufferedIO(100, OxaTimingClockSourceInternal, 1000.0, OxaDigitalEdgeRising, OxaTimingDurationContinuous);
  session.ConfigureStartDigitalTrigger(OxaTriggerSourceExternal, OxaDigitalEdgeFalling);
  EXPECT_EQ(session.GetStartTrigger()->GetTriggerSource(), OxaTriggerSourceExternal);
  EXPECT_EQ(session.GetStartTrigger()->GetTriggerEdge(), OxaDigitalEdgeFalling);
  session.ConfigureStopDigitalTrigger(OxaTriggerSourceSoftware, OxaDigitalEdgeBoth);
  EXPECT_EQ(session.GetStopTrigger()->GetTriggerSource(), OxaTriggerSourceSoftware);

  int32_t gain = 4;
  // Set as `Gain` and read back as `gain`: property names are matched without regard to case.
  session.SetCustomProperty("Gain", sizeof gain, &gain);
  int32_t read = 0;
  session.GetCustomProperty("gain", sizeof read, &read);
  EXPECT_EQ(read, 4);
  EXPECT_EQ(CodeOf([&] { session.GetCustomProperty("nothing", sizeof read, &read); }), OXADAQ_ERR_ATTRIBUTE_NOT_FOUND);

  session.Start();
  EXPECT_TRUE(session.IsRunning());
  EXPECT_TRUE(session.GetDataStream()->IsStreamActive());
  // A timeout of 0 polls: false while the continuous run goes on, true after Stop.
  EXPECT_FALSE(session.WaitUntilDone(0));
  std::vector<uint16_t> buffer(2 * 10);
  session.GetDataStream()->ReadRawData(10, buffer.data(), &listener);
  // Completion comes from another thread, so the count is read once the queue has drained; earlier
  // it could still be short of 3.
  Subsystem(0, OxaSubsystemKindAI)->WaitUntilIdle();
  EXPECT_EQ(listener.done, 3);  // the request's own listener, then the session's two
  session.Stop();
  EXPECT_FALSE(session.IsRunning());
  EXPECT_TRUE(session.WaitUntilDone(0));
  EXPECT_TRUE(session.WaitUntilDone(-1));

  session.CleanUp();
  EXPECT_EQ(session.GetNumberOfChannels(), 0);
  EXPECT_EQ(session.GetChannel(0), nullptr);
  EXPECT_EQ(session.GetDevice(), nullptr);
  EXPECT_EQ(session.GetDataStream()->GetImpl()->driverSession, nullptr);
  EXPECT_EQ(channel->GetIndex(), 0);  // handed out before: still valid
  EXPECT_EQ(CodeOf([&] { session.CleanUp(); }), OXADAQ_ERR_DRIVER_NOT_FOUND);
  EXPECT_EQ(CodeOf([&] { session.GetDataStream()->ReadRawData(1, buffer.data(), nullptr); }), OXADAQ_ERR_DRIVER_NOT_FOUND);

  // Bound anew, maybe elsewhere; the listeners went with the old binding.
  session.CreateAIChannel("objtest://dev1/ai0", 0, 1, OxaAIChannelInputModeSingleEnded);
  EXPECT_EQ(session.GetDevice(), driver.GetDevice(0, 1));
  EXPECT_TRUE(session.GetImpl()->GetEventListeners().empty());
  // `session` now sits on device 1, so a second session can take its former subsystem if the
  // clean-up really gave it back.
  COxaSession other;
  EXPECT_NE(other.CreateAIChannel("objtest://dev0/ai0", 0, 1, OxaAIChannelInputModeSingleEnded), nullptr);
}

// Whatever the plug-in answers, or however the record was changed meanwhile, the reservation the
// binding made is released exactly then. A subsystem idle or done refuses the clean-up, and the
// session says so; the one that ended on its own is still left idle for the next.
TEST_F(SessionTest, CleanUpReleasesTheReservationOfTheBinding) {
  // Each value names what happens between binding and clean-up. Whichever it is, `next` must be
  // able to bind the same subsystem afterwards.
  enum class Twist { None, EndedOnItsOwn, CleanUpFails, DeviceReplaced, Destroyed, NeverConfigured };
  struct Case {
    Twist twist;
    int code;  // of CleanUp
  };
  constexpr Case kCases[] = {
      {Twist::None, 0},
      {Twist::EndedOnItsOwn, OXADAQ_ERR_INVALID_STATE},
      {Twist::CleanUpFails, OXADAQ_ERR_DEVICE_ACCESS},
      {Twist::DeviceReplaced, 0},
      {Twist::Destroyed, 0},
      {Twist::NeverConfigured, OXADAQ_ERR_INVALID_STATE},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.twist));
    CTestDriverSession* subsystem = Subsystem(0, OxaSubsystemKindAI);
    {
      COxaSession session;
      session.CreateAIChannel("objtest://dev0/ai0", 0, 1, OxaAIChannelInputModeSingleEnded);
      if (c.twist != Twist::NeverConfigured) {
        session.ConfigureTimingForSimpleIO();
        session.Start();
      }
      if (c.twist == Twist::EndedOnItsOwn) {
        subsystem->EndRun();
        EXPECT_FALSE(session.IsRunning());
        EXPECT_TRUE(session.WaitUntilDone(-1));
      }
      if (c.twist == Twist::CleanUpFails) subsystem->FailNext(Op::CleanUp, OXADAQ_ERR_DEVICE_ACCESS);
      // The record now names device 1 while the reservation is on device 0. A release that went by
      // the record's device would free the wrong subsystem, and `next` would be refused below.
      if (c.twist == Twist::DeviceReplaced) session.GetImpl()->device = driver.GetDevice(0, 1);
      // For Destroyed nothing is called here; the destructor at the end of the enclosing block has
      // to release the reservation.
      if (c.twist != Twist::Destroyed) {
        EXPECT_EQ(CodeOf([&] { session.CleanUp(); }), c.code);
        EXPECT_EQ(session.GetDevice(), nullptr);
      }
    }
    // Free again, and usable from the start.
    if (c.twist != Twist::CleanUpFails) {
      EXPECT_EQ(subsystem->GetState(), OxaDriverSessionStateIdle);
    }
    COxaSession next;
    EXPECT_NE(next.CreateAIChannel("objtest://dev0/ai0", 0, 1, OxaAIChannelInputModeSingleEnded), nullptr);
    if (c.twist != Twist::CleanUpFails) next.ConfigureTimingForSimpleIO();
    // The rows share one subsystem, so it is stopped here before the following row has to
    // configure it.
    if (c.twist == Twist::CleanUpFails) (void)subsystem->Stop();  // the plug-in's own fault; bring it back
  }
}

// Under the sanitizers: nothing of a session outlives it.
TEST_F(SessionTest, AThousandCyclesLeakNothing) {
  CTestDriverSession* subsystem = Subsystem(0, OxaSubsystemKindAI);
  COxaSession reused;
  for (int i = 0; i < 1000; ++i) {
    COxaSession fresh;
    // Even passes run on `reused` and odd ones on `fresh`, so rebinding one session and building a
    // new one are each repeated 500 times on the same subsystem.
    COxaSession& session = i % 2 == 0 ? reused : fresh;
    session.CreateAIChannel("objtest://dev0/ai0:3", 0, 1, OxaAIChannelInputModeSingleEnded);
    session.ConfigureTimingForBufferedIO(8, OxaTimingClockSourceInternal, 1000.0, OxaDigitalEdgeRising, OxaTimingDurationContinuous);
    session.Start();
    std::vector<double> scans(4 * 8);
    session.GetDataStream()->ReadScaledData(8, scans.data(), nullptr);
    session.Stop();
    // `reused` outlives the pass and must clean up here, or the next `fresh` would be refused the
    // reservation. Of the odd passes, 3, 9 and 15 clean up explicitly, while 1, 5 and 7 leave it
    // to the destructor.
    if (&session == &reused || i % 3 == 0) session.CleanUp();  // the others by their destructor
  }
  EXPECT_EQ(subsystem->GetState(), OxaDriverSessionStateIdle);
}

}  // namespace
}  // namespace session_test
