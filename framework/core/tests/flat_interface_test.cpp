// The flat functions over the scripted driver, which the fixture puts into the driver registry.
// This program binds no LabVIEW run time.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <oxadaq/OxaDaqAttributes.h>
#include <oxadaq/OxaDaqFlat.h>

#include "session_fixture.h"
#include "wait_until.h"

namespace {

using namespace OxaDaq;
using session_test::SessionTest;

// Held as int32_t, the type the flat functions return, so that results are compared with a value
// of their own type. The codes have the top bit set and are negative here; the other checks use a
// cast for the same purpose.
constexpr int32_t kInvalidHandle = OXADAQ_ERR_INVALID_SESSION;
constexpr int32_t kInvalidParameter = OXADAQ_ERR_INVALID_PARAMETER;
constexpr int32_t kNotFound = OXADAQ_ERR_ATTRIBUTE_NOT_FOUND;

// Gives each test one open session over the scripted driver. The helpers turn the getters' output
// parameters into return values and record a failure if the getter does not return 0.
class Flat : public SessionTest {
 protected:
  void SetUp() override {
    // The base comes first so that the scripted driver is in the registry before a test can name
    // it.
    SessionTest::SetUp();
    // If this fails, the test body is skipped but TearDown still runs, which is why that one
    // checks for a null session.
    ASSERT_EQ(OxaDaqCreateSession(&session), 0);
  }
  void TearDown() override {
    if (session != nullptr) {
      // Closed before the base fixture is taken down, because a session may still hold a subsystem
      // of the scripted driver and closing is what frees it.
      EXPECT_EQ(OxaDaqCloseSession(session), 0);
    }
    SessionTest::TearDown();
  }

  // Takes the getter itself, which works for the timing, stream, trigger and device getters
  // because they share one signature. A null result is possible without a failure: the device
  // getter succeeds with null while the session has no device.
  OxaDaqHandle Handle(int32_t (*get)(OxaDaqHandle, OxaDaqHandle*), OxaDaqHandle from) {
    OxaDaqHandle out = nullptr;
    EXPECT_EQ(get(from, &out), 0);
    return out;
  }
  // An index out of range also returns 0 and gives null, so a caller that must have a channel
  // checks the result itself.
  OxaDaqHandle Channel(OxaDaqHandle from, int32_t index) {
    OxaDaqHandle out = nullptr;
    EXPECT_EQ(OxaDaqGetChannelHandle(from, index, &out), 0);
    return out;
  }

  OxaDaqHandle session = nullptr;
};

// ---- handles

TEST_F(Flat, HandlesOfAnotherClassOrNoObjectAreRefusedAndNothingIsWritten) {
  ASSERT_EQ(OxaDaqCreateDOChannel(session, "objtest://dev0/do0"), 0);
  OxaDaqHandle timing = Handle(OxaDaqGetTimingHandle, session);
  OxaDaqHandle device = Handle(OxaDaqGetDeviceHandle, session);
  OxaDaqHandle doChannel = Channel(session, 0);
  ASSERT_NE(device, nullptr);
  ASSERT_NE(doChannel, nullptr);
  // Keeps the address of a session that has been closed, so the functions must recognise a stale
  // handle by its address and not by looking into the object.
  OxaDaqHandle closed = nullptr;
  ASSERT_EQ(OxaDaqCreateSession(&closed), 0);
  ASSERT_EQ(OxaDaqCloseSession(closed), 0);
  int local = 0;  // an address that is no framework object

  const std::vector<OxaDaqHandle> notSessions = {nullptr, timing, device, doChannel, closed, &local};
  for (OxaDaqHandle h : notSessions) {
    // The marker values -7 and &local are ones no successful call would give here, so finding them
    // afterwards shows that the refused call wrote nothing.
    int32_t count = -7;
    OxaDaqHandle out = &local;
    EXPECT_EQ(OxaDaqGetNumberOfChannels(h, &count), kInvalidHandle);
    EXPECT_EQ(count, -7);
    EXPECT_EQ(OxaDaqGetTimingHandle(h, &out), kInvalidHandle);
    EXPECT_EQ(out, &local);
    EXPECT_EQ(OxaDaqStartSession(h), kInvalidHandle);
    EXPECT_EQ(OxaDaqCreateAIChannel(h, "objtest://dev0/ai0", -1, 1, 1), kInvalidHandle);
    // The buffer is null too, yet the handle's error is expected: the handle is checked before the
    // buffer. With a good session a null buffer gives kInvalidParameter instead.
    EXPECT_EQ(OxaDaqReadRawData16(h, 0, 1, nullptr), kInvalidHandle);
    EXPECT_EQ(OxaDaqCloseSession(h), kInvalidHandle);
    EXPECT_EQ(OxaDaqEnumDeviceFromSession(h, "objtest://dev0"), kInvalidHandle);
  }
  // Each property family wants its own class.
  uint32_t mask = 5;
  // Being a channel is not enough: a digital-output channel is refused by a function meant for
  // digital inputs.
  EXPECT_EQ(OxaDaqGetDIChannelEdgeMask(doChannel, &mask), kInvalidHandle);
  EXPECT_EQ(mask, 5u);
  int32_t value = -7;
  EXPECT_EQ(OxaDaqGetTimingMode(session, &value), kInvalidHandle);
  EXPECT_EQ(OxaDaqGetTriggerSource(timing, &value), kInvalidHandle);
  EXPECT_EQ(OxaDaqGetDataStreamScanSize(timing, &value), kInvalidHandle);
  EXPECT_EQ(OxaDaqGetDeviceIndex(doChannel, &value), kInvalidHandle);
  EXPECT_EQ(OxaDaqGetChannelIndex(device, &value), kInvalidHandle);
  EXPECT_EQ(OxaDaqGetCOChannelTick1(doChannel, &value), kInvalidHandle);
  // One check covers the six refused getters above, as they all share this variable.
  EXPECT_EQ(value, -7);
  EXPECT_EQ(OxaDaqCloseDevice(timing), kInvalidHandle);
  EXPECT_EQ(OxaDaqCloseDevice(nullptr), kInvalidHandle);
  // A channel passes the channel-wide functions whatever its kind.
  EXPECT_EQ(OxaDaqGetChannelIndex(doChannel, &value), 0);
  // The value changed from -7 to 0, so this call did write its output.
  EXPECT_EQ(value, 0);
}

TEST_F(Flat, HandlesFromAClosedSessionDieWithIt) {
  OxaDaqHandle other = nullptr;
  ASSERT_EQ(OxaDaqCreateSession(&other), 0);
  ASSERT_EQ(OxaDaqCreateAIChannel(other, "objtest://dev0/ai0:1", -5, 5, 1), 0);
  OxaDaqHandle timing = Handle(OxaDaqGetTimingHandle, other);
  OxaDaqHandle stream = Handle(OxaDaqGetDataStreamHandle, other);
  // The resource ai0:1 makes two channels, so index 1 is the second one.
  OxaDaqHandle channel = Channel(other, 1);
  OxaDaqHandle device = Handle(OxaDaqGetDeviceHandle, other);
  // From here on the timing, stream and channel handles point at objects that ended with their
  // session; the calls below must refuse them by address alone.
  ASSERT_EQ(OxaDaqCloseSession(other), 0);
  int32_t value = -7;
  double rate = -7;
  EXPECT_EQ(OxaDaqGetTimingScanRate(timing, &rate), kInvalidHandle);
  EXPECT_EQ(OxaDaqGetDataStreamScanSize(stream, &value), kInvalidHandle);
  EXPECT_EQ(OxaDaqGetChannelIndex(channel, &value), kInvalidHandle);
  EXPECT_EQ(OxaDaqCloseSession(other), kInvalidHandle);
  // The device is the driver's and outlives the session; the subsystem is free again.
  EXPECT_EQ(OxaDaqGetDeviceIndex(device, &value), 0);
  // Closing a device succeeds but does not end it, as the next call still gets an answer from the
  // same handle.
  EXPECT_EQ(OxaDaqCloseDevice(device), 0);
  EXPECT_EQ(OxaDaqGetDeviceIndex(device, &value), 0);
  EXPECT_EQ(OxaDaqCreateAIChannel(session, "objtest://dev0/ai0", -5, 5, 1), 0);
}

TEST_F(Flat, OnlySessionsMadeHereAreClosedHere) {
  COxaSession own;
  // The session lives on the stack, so deleting it would be an error; it is therefore refused
  // although it is a valid session. The cast matters: a handle is an untyped pointer, and it has
  // to carry the address of the COxaObject part.
  EXPECT_EQ(OxaDaqCloseSession(static_cast<COxaObject*>(&own)), kInvalidHandle);
  int32_t count = -1;
  EXPECT_EQ(OxaDaqGetNumberOfChannels(static_cast<COxaObject*>(&own), &count), 0);  // still usable
  EXPECT_EQ(count, 0);
}

// A client's own class of session is still a session to every session function, and to no other.
TEST_F(Flat, ASessionOfAClassDerivedFromTheSessionsIsASession) {
  struct CClientSession : COxaSession {};
  CClientSession own;
  OxaDaqHandle handle = static_cast<COxaObject*>(&own);
  EXPECT_EQ(OxaDaqCreateAIChannel(handle, "objtest://dev0/ai0:1", -5, 5, 1), 0);
  int32_t count = -1;
  EXPECT_EQ(OxaDaqGetNumberOfChannels(handle, &count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(OxaDaqGetDeviceIndex(handle, &count), kInvalidHandle);
  // The refused call left the 2 from the previous query in place.
  EXPECT_EQ(count, 2);
}

// The caller and the LabVIEW clean-up may close one session at the same moment on two threads:
// one close wins, and the other must not look into the session being destroyed.
TEST_F(Flat, TwoClosesAtOnceDestroyTheSessionOnce) {
  // Whether the two calls really overlap depends on the scheduler, so the race is tried many
  // times, with a new session in each round.
  for (int round = 0; round < 200; ++round) {
    OxaDaqHandle shared = nullptr;
    ASSERT_EQ(OxaDaqCreateSession(&shared), 0);
    // Works as a starting gate: both threads count themselves in and spin until the count is 2, so
    // the two closes begin as close together as possible.
    std::atomic<int> ready{0};
    // -1 is neither success nor the invalid-handle code, so a close that never stored its result
    // would fail both counts below.
    int32_t results[2] = {-1, -1};
    auto close = [&](int which) {
      ready.fetch_add(1);
      EXPECT_TRUE(test_support::SpinUntil([&] { return ready.load() >= 2; })) << "close " << which << " set off alone";
      results[which] = OxaDaqCloseSession(shared);
    };
    std::thread other(close, 1);
    close(0);
    // Must come before the results are read and before the asserts: it makes the other thread's
    // write visible, and leaving the scope with a thread still joinable would terminate the
    // program.
    other.join();
    // Two successes would mean a double destruction, and none would mean that both closes lost;
    // exactly one success and one refusal are accepted.
    ASSERT_EQ(std::count(std::begin(results), std::end(results), 0), 1) << "round " << round;
    ASSERT_EQ(std::count(std::begin(results), std::end(results), kInvalidHandle), 1) << "round " << round;
  }
}

TEST_F(Flat, NullOutputsAndTextsAreRefusedBeforeAnythingHappens) {
  EXPECT_EQ(OxaDaqCreateSession(nullptr), kInvalidParameter);
  EXPECT_EQ(OxaDaqCreateAIChannel(session, nullptr, -1, 1, 1), kInvalidParameter);
  // The resource here is valid and only a later text argument is null. It still has to be refused
  // before channels are made, which the count of 0 below confirms.
  EXPECT_EQ(OxaDaqCreateTCChannel(session, "objtest://dev0/ai0", 0, 100, 2, 0, 1, 25, nullptr, 1), kInvalidParameter);
  int32_t count = -1;
  ASSERT_EQ(OxaDaqGetNumberOfChannels(session, &count), 0);
  EXPECT_EQ(count, 0);  // no binding was made
  EXPECT_EQ(OxaDaqGetNumberOfChannels(session, nullptr), kInvalidParameter);
  EXPECT_EQ(OxaDaqIsSessionRunning(session, nullptr), kInvalidParameter);
  EXPECT_EQ(OxaDaqGetChannelHandle(session, 0, nullptr), kInvalidParameter);
  EXPECT_EQ(OxaDaqGetVersion(nullptr, 8), kInvalidParameter);
  EXPECT_EQ(OxaDaqEnumDevice("objtest://dev0", nullptr), kInvalidParameter);
  EXPECT_EQ(OxaDaqEnumDevice(nullptr, nullptr), kInvalidParameter);
  EXPECT_EQ(OxaDaqEnumDriver(0, nullptr), kInvalidParameter);
  EXPECT_EQ(OxaDaqParseResource(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), kInvalidParameter);

  ASSERT_EQ(OxaDaqCreateAIChannel(session, "objtest://dev0/ai0", -1, 1, 1), 0);
  OxaDaqHandle channel = Channel(session, 0);
  EXPECT_EQ(OxaDaqGetChannelResourceName(channel, nullptr, nullptr), kInvalidParameter);
  EXPECT_EQ(OxaDaqSetChannelAliasName(channel, nullptr), kInvalidParameter);
  EXPECT_EQ(OxaDaqSetSessionCustomProperty(session, "gain", 4, nullptr), kInvalidParameter);
  EXPECT_EQ(OxaDaqReadScaledData(session, 0, 2, nullptr), kInvalidParameter);
  // The scripted subsystem logs its calls; an empty log shows that the null buffer was refused
  // before any read reached the plug-in.
  EXPECT_EQ(Subsystem(0, OxaSubsystemKindAI)->CallsOf(session_test::Op::ReadMultipleScans).size(), 0u);
}

// ---- sessions

TEST_F(Flat, ChannelsCreatedBelongToTheSessionAndAreReachedByIndex) {
  ASSERT_EQ(OxaDaqCreateTCChannel(session, "objtest://dev0/ai0:2", 0, 100, OxaThermocoupleTypeK,
                                  OxaTemperatureScaleCelsius, 1, 25.0, "", 0), 0);
  int32_t count = 0;
  ASSERT_EQ(OxaDaqGetNumberOfChannels(session, &count), 0);
  EXPECT_EQ(count, 3);
  // Starts as a non-null address so that the null found afterwards must have been written by the
  // call.
  OxaDaqHandle out = &count;
  EXPECT_EQ(OxaDaqGetChannelHandle(session, -1, &out), 0);
  EXPECT_EQ(out, nullptr);
  out = &count;
  // The count itself is one past the last index: with three channels the valid indices are 0 to 2.
  // As with -1, this is not an error but a successful answer of null.
  EXPECT_EQ(OxaDaqGetChannelHandle(session, count, &out), 0);
  EXPECT_EQ(out, nullptr);

  // A thermocouple channel is an analog-input channel to every AI function.
  OxaDaqHandle tc = Channel(session, 2);
  int32_t index = -1, mode = -1;
  double maximum = 0;
  EXPECT_EQ(OxaDaqGetChannelIndex(tc, &index), 0);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(OxaDaqGetAIChannelMaximum(tc, &maximum), 0);
  EXPECT_NEAR(maximum, 4096e-6, 1e-6);  // 100 °C of a type K couple, in volts
  EXPECT_EQ(OxaDaqSetAIChanelInputMode(tc, OxaAIChannelInputModeSingleEnded), 0);
  EXPECT_EQ(OxaDaqGetAIChannelInputMode(tc, &mode), 0);
  EXPECT_EQ(mode, OxaAIChannelInputModeSingleEnded);

  // Failures of the class operations come back as their codes.
  EXPECT_EQ(OxaDaqCreateAOChannel(session, "objtest://dev0/ao0"), static_cast<int32_t>(OXADAQ_ERR_BAD_RESOURCE));
  EXPECT_EQ(OxaDaqCreateAIChannel(session, "objtest://dev0/ai16", -1, 1, 1), static_cast<int32_t>(OXADAQ_ERR_CHANNEL_NOT_FOUND));
  OxaDaqHandle fresh = nullptr;
  ASSERT_EQ(OxaDaqCreateSession(&fresh), 0);
  // A session without channels has no driver to start, so it reports the same code as a driver
  // name that isn't registered.
  EXPECT_EQ(OxaDaqStartSession(fresh), static_cast<int32_t>(OXADAQ_ERR_DRIVER_NOT_FOUND));
  EXPECT_EQ(OxaDaqCreateAIChannel(fresh, "nosuch://dev0/ai0", -1, 1, 1), static_cast<int32_t>(OXADAQ_ERR_DRIVER_NOT_FOUND));
  EXPECT_EQ(OxaDaqCloseSession(fresh), 0);
}

TEST_F(Flat, AcquisitionWithAPlugInFailurePassedOnUnchanged) {
  ASSERT_EQ(OxaDaqCreateAIChannel(session, "objtest://dev0/ai0:1", -10, 10, 1), 0);
  ASSERT_EQ(OxaDaqConfigureTimingForBufferedIO(session, 64, OxaTimingClockSourceInternal, 1000.0, OxaDigitalEdgeRising,
                                               OxaTimingDurationContinuous), 0);
  // Arms a single failure. The code 0x1234 is not in the error table and must still come back as
  // it is, and the second start must succeed, so a failed start leaves the session ready for
  // another try.
  Subsystem(0, OxaSubsystemKindAI)->FailNext(session_test::Op::Start, 0x1234);
  EXPECT_EQ(OxaDaqStartSession(session), 0x1234);
  ASSERT_EQ(OxaDaqStartSession(session), 0);
  int32_t running = -1;
  ASSERT_EQ(OxaDaqIsSessionRunning(session, &running), 0);
  EXPECT_EQ(running, 1);

  // The reserved argument is never read.
  std::vector<uint16_t> first(4), second(4);
  ASSERT_EQ(OxaDaqReadRawData16(session, 0, 2, first.data()), 0);
  ASSERT_EQ(OxaDaqReadRawData16(session, -99, 2, second.data()), 0);
  EXPECT_EQ(first[0], objects_test::TestSample(0, 0, false));
  // The second read goes on where the first ended, at scan 2, although -99 was passed as the
  // reserved argument.
  EXPECT_EQ(second[0], objects_test::TestSample(2, 0, false));
  uint32_t wide[4];
  // The device's samples are 16 bits wide, so the 32-bit read is refused. It must use up no data
  // either: the scaled read below continues at scan 4.
  EXPECT_EQ(OxaDaqReadRawData32(session, 0, 2, wide), static_cast<int32_t>(OXADAQ_ERR_DATA_TYPE));
  double scaled[4];
  ASSERT_EQ(OxaDaqReadScaledData(session, 7, 2, scaled), 0);
  // Element 1 is channel 1 of the first scan in this read. Four scans were taken before it, so
  // that scan is number 4.
  EXPECT_EQ(scaled[1], objects_test::TestScale(objects_test::TestSample(4, 1, false)));

  int32_t gain = 3, back = 0;
  EXPECT_EQ(OxaDaqSetSessionCustomProperty(session, "gain", 4, &gain), 0);
  EXPECT_EQ(OxaDaqGetSessionCustomProperty(session, "gain", 4, &back), 0);
  EXPECT_EQ(back, 3);

  ASSERT_EQ(OxaDaqStopSession(session), 0);
  int32_t done = -1;
  EXPECT_EQ(OxaDaqWaitUntilSessionIsDone(session, 0, &done), 0);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(OxaDaqCleanUpSession(session), 0);
  // The first clean-up released the driver, so a second one finds none and reports that instead of
  // succeeding again.
  EXPECT_EQ(OxaDaqCleanUpSession(session), static_cast<int32_t>(OXADAQ_ERR_DRIVER_NOT_FOUND));
}

// ---- texts and the library-level functions

TEST_F(Flat, TextByLengthReportsCopiesAndTerminatesOnlyWhenThereIsRoom) {
  OxaDaqHandle device = nullptr;
  ASSERT_EQ(OxaDaqEnumDevice("objtest://dev0", &device), 0);
  const std::string name = "Test device 0";
  uint32_t length = 99;
  // With a null buffer the call only reports the text's length, without a terminator: the 99
  // passed in is replaced by 13.
  ASSERT_EQ(OxaDaqGetDeviceName(device, nullptr, &length), 0);
  EXPECT_EQ(length, name.size());

  struct Case {
    uint32_t room;
    uint32_t copied;
    bool terminated;
  };
  // The rooms are 0, 4, 13 and 14 for a name of 13 characters. At 13 the text fits exactly and
  // gets no terminator; only at 14 is there a place for one.
  for (const Case c : {Case{0, 0, false}, Case{4, 4, false}, Case{static_cast<uint32_t>(name.size()), 13, false},
                       Case{static_cast<uint32_t>(name.size() + 1), 13, true}}) {
    // Two bytes more than the room, so that the byte just after it can be checked in every case.
    // For a room of 14 the terminator is at index 13 and the marker must survive at index 14.
    std::vector<char> buffer(c.room + 2, '#');
    length = c.room;
    ASSERT_EQ(OxaDaqGetDeviceName(device, buffer.data(), &length), 0);
    EXPECT_EQ(length, c.copied) << c.room;
    EXPECT_EQ(std::string(buffer.data(), c.copied), name.substr(0, c.copied));
    // Where no terminator is due, the byte after the copied text must still be the marker.
    EXPECT_EQ(c.terminated, buffer[c.copied] == '\0') << c.room;
    EXPECT_EQ(buffer[c.room], '#') << c.room;  // never past the room
  }

  // The mixed case is on purpose: the scheme and device are found regardless of case, while the
  // resource name read back below keeps the spelling given here.
  ASSERT_EQ(OxaDaqCreateAIChannel(session, "ObjTest://Dev0/ai3", -1, 1, 1), 0);
  OxaDaqHandle channel = Channel(session, 0);
  EXPECT_EQ(OxaDaqSetChannelAliasName(channel, "left arm"), 0);
  char text[32];
  length = sizeof text;
  ASSERT_EQ(OxaDaqGetChannelAliasName(channel, text, &length), 0);
  EXPECT_STREQ(text, "left arm");
  // The length is both input and output, so it is set again before each call. After the alias it
  // holds 8, and the resource name would be cut to that.
  length = sizeof text;
  ASSERT_EQ(OxaDaqGetChannelResourceName(channel, text, &length), 0);
  EXPECT_STREQ(text, "ObjTest://Dev0/ai3");
  length = sizeof text;
  ASSERT_EQ(OxaDaqGetDeviceSerialNumber(device, text, &length), 0);
  EXPECT_STREQ(text, "SN-0");
}

TEST_F(Flat, VersionIsCutToSizeAndAlwaysTerminated) {
  char buffer[16];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(OxaDaqGetVersion(buffer, 4), 0);
  // Unlike the texts by length, the version gives up a character for the terminator: a room of 4
  // holds three characters and the zero, and byte 4 stays untouched.
  EXPECT_STREQ(buffer, "1, ");
  EXPECT_EQ(buffer[4], '#');
  std::memset(buffer, '#', sizeof buffer);
  // A room of zero or less leaves no place even for the terminator; the call succeeds and writes
  // nothing.
  EXPECT_EQ(OxaDaqGetVersion(buffer, 0), 0);
  EXPECT_EQ(OxaDaqGetVersion(buffer, -3), 0);
  EXPECT_EQ(buffer[0], '#');
  EXPECT_EQ(OxaDaqGetVersion(buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "1, 0, 8, 3");
  EXPECT_STREQ(OxaDaqTranslateError(0), "Success");
  EXPECT_STREQ(OxaDaqTranslateError(0x12345), "Unknown Error");
}

TEST_F(Flat, DriversAndDevicesAreEnumeratedUntilNoMoreData) {
  char name[OXADAQ_DRIVER_PREFIX_ROOM] = "untouched";
  // The scripted driver is the only one registered, so index 0 is the sole valid one and both
  // neighbours end the enumeration.
  EXPECT_EQ(OxaDaqEnumDriver(-1, name), static_cast<int32_t>(OXADAQ_ERR_NO_MORE_DATA));
  EXPECT_EQ(OxaDaqEnumDriver(1, name), static_cast<int32_t>(OXADAQ_ERR_NO_MORE_DATA));
  EXPECT_STREQ(name, "untouched");
  ASSERT_EQ(OxaDaqEnumDriver(0, name), 0);
  EXPECT_STREQ(name, "objtest://");

  // The variable's own address serves as a non-null marker that can't be a device.
  OxaDaqHandle device = &device;
  EXPECT_EQ(OxaDaqEnumDevice("nosuch://dev0", &device), static_cast<int32_t>(OXADAQ_ERR_DRIVER_NOT_FOUND));
  // The slashes after the colon are missing, so this is a malformed resource and not an unknown
  // driver.
  EXPECT_EQ(OxaDaqEnumDevice("objtest:dev0", &device), static_cast<int32_t>(OXADAQ_ERR_BAD_RESOURCE));
  // The driver has devices 0 and 1, so number 2 is reported as the end of the list, which lets a
  // client count up until this code appears.
  EXPECT_EQ(OxaDaqEnumDevice("objtest://dev2", &device), static_cast<int32_t>(OXADAQ_ERR_NO_MORE_DATA));
  EXPECT_EQ(device, &device);
  ASSERT_EQ(OxaDaqEnumDevice("ObjTest://Dev1", &device), 0);
  // Compared through COxaObject because that base address is what the handle holds.
  EXPECT_EQ(device, static_cast<COxaObject*>(driver.GetDevice(0, 1)));
}

TEST_F(Flat, ParseResourceFillsWhatIsAskedFor) {
  char driverName[32] = "", host[32] = "";
  // On input, count is the room in channels, here 2; on output it becomes the number of channels
  // named.
  int32_t device = -1, subsystem = -1, channels[2] = {-1, -1}, count = 2;
  ASSERT_EQ(OxaDaqParseResource("Simu://10.0.0.2/Dev3/DI1,4:6", driverName, host, &device, &subsystem, channels, &count), 0);
  EXPECT_STREQ(driverName, "simu");
  EXPECT_STREQ(host, "10.0.0.2");
  EXPECT_EQ(device, 3);
  EXPECT_EQ(subsystem, OxaSubsystemKindDI);
  // DI1,4:6 expands to 1, 4, 5 and 6, of which the first two fit.
  EXPECT_EQ(channels[0], 1);
  EXPECT_EQ(channels[1], 4);
  EXPECT_EQ(count, 4);  // the list's length, beyond the room

  count = 0;
  // Outputs that aren't wanted may be null. With a room of 0 the call still reports how many
  // channels there are: ai0:2 gives 3.
  ASSERT_EQ(OxaDaqParseResource("simu://dev0/ai0:2", nullptr, nullptr, nullptr, nullptr, nullptr, &count), 0);
  EXPECT_EQ(count, 3);
  // A resource may stop at the device. The list is then empty and count becomes 0, and the host is
  // filled in with the local machine as the default.
  ASSERT_EQ(OxaDaqParseResource("simu://dev5", nullptr, host, &device, nullptr, channels, &count), 0);
  EXPECT_STREQ(host, "127.0.0.1");
  EXPECT_EQ(device, 5);
  EXPECT_EQ(count, 0);

  // One text has no driver prefix and the other only one slash. A failed parse must leave the
  // outputs as they were, including those it could have worked out before the error.
  for (const char* bad : {"dev0/ai0", "simu:/dev0/ai0"}) {
    std::strcpy(driverName, "kept");
    device = count = -9;
    EXPECT_EQ(OxaDaqParseResource(bad, driverName, host, &device, &subsystem, channels, &count),
              static_cast<int32_t>(OXADAQ_ERR_BAD_RESOURCE)) << bad;
    EXPECT_STREQ(driverName, "kept");
    EXPECT_EQ(device, -9);
    EXPECT_EQ(count, -9);
  }
}

TEST_F(Flat, PropertiesGoToTheObjectsTheyName) {
  ASSERT_EQ(OxaDaqCreateCOChannel(session, "objtest://dev0/co1", 2, 3, 1, 40, 60, 1), 0);
  OxaDaqHandle co = Channel(session, 0);
  int32_t value = 0;
  EXPECT_EQ(OxaDaqGetCOChannelTick2(co, &value), 0);
  // 60 was passed right after 40 when the channel was created, so this also catches the two tick
  // values being swapped.
  EXPECT_EQ(value, 60);
  EXPECT_EQ(OxaDaqSetCOChannelCounterMode(co, 4), 0);
  EXPECT_EQ(OxaDaqGetCOChannelCounterMode(co, &value), 0);
  EXPECT_EQ(value, 4);

  OxaDaqHandle timing = Handle(OxaDaqGetTimingHandle, session);
  EXPECT_EQ(OxaDaqSettimingDuration(timing, OxaTimingDurationSingleShot), 0);
  EXPECT_EQ(OxaDaqSetTimingTimeout(timing, 2500), 0);
  EXPECT_EQ(OxaDaqGetTimingDuration(timing, &value), 0);
  EXPECT_EQ(value, OxaTimingDurationSingleShot);
  EXPECT_EQ(OxaDaqGetTimingTimeout(timing, &value), 0);
  EXPECT_EQ(value, 2500);

  OxaDaqHandle start = Handle(OxaDaqGetStartTriggerHandle, session);
  OxaDaqHandle stop = Handle(OxaDaqGetStopTriggerHandle, session);
  EXPECT_NE(start, stop);
  EXPECT_EQ(OxaDaqSetTriggerSource(stop, OxaTriggerSourceExternal), 0);
  EXPECT_EQ(OxaDaqGetTriggerSource(start, &value), 0);
  // Only the stop trigger was changed; the start trigger keeps its default, so the two handles
  // lead to separate objects.
  EXPECT_EQ(value, OxaTriggerSourceImmediate);

  OxaDaqHandle stream = Handle(OxaDaqGetDataStreamHandle, session);
  EXPECT_EQ(OxaDaqSetDataStreamNumberOfFrames(stream, 9), 0);
  EXPECT_EQ(OxaDaqGetDataStreamNumberOfFrames(stream, &value), 0);
  EXPECT_EQ(value, 9);
  EXPECT_EQ(OxaDaqGetDataStreamScanSize(stream, &value), 0);
  // One counter-output channel was created, so a scan has one sample.
  EXPECT_EQ(value, 1);
}

// ---- attributes without the LabVIEW run time

TEST_F(Flat, AttributeNumbersAreCheckedBeforeTheirObjects) {
  int32_t value = -7;
  // Numbers that name no attribute are refused as not found, even on a valid session.
  for (int32_t number : {0, 48, 69, -1}) EXPECT_EQ(OxaDaqGetAttribute(session, number, &value), kNotFound) << number;
  // Numbers 22 and 38 are accepted without doing anything: they return 0, leave the value at -7
  // and, as the next call shows, don't mind a null pointer.
  EXPECT_EQ(OxaDaqGetAttribute(session, 22, &value), 0);
  EXPECT_EQ(OxaDaqGetAttribute(session, 38, nullptr), 0);
  EXPECT_EQ(value, -7);
  // Setting has its own list of accepted numbers: 22 and 38, which can be read without an error,
  // are refused here.
  for (int32_t number : {22, 38, 41, 45, 46, 47, 48, 63, 68, 1})
    EXPECT_EQ(OxaDaqSetAttribute(session, number, &value), kNotFound) << number;

  // A fresh session has its stream, timing and triggers but no device yet.
  EXPECT_EQ(OxaDaqGetAttribute(session, OXADAQ_ATTR_DEVICE_NAME, &value), kNotFound);
  EXPECT_EQ(OxaDaqGetAttribute(session, OXADAQ_ATTR_NUMBER_OF_AI_CHANNELS, &value), kNotFound);
  ASSERT_EQ(OxaDaqGetAttribute(session, OXADAQ_ATTR_NUMBER_OF_SCANS, &value), 0);
  // 2048 is the number of scans a new session's stream starts with, readable before any channel
  // exists.
  EXPECT_EQ(value, 2048);

  OxaDaqHandle timing = Handle(OxaDaqGetTimingHandle, session);
  // Attributes are asked of a session or a device; a timing handle is refused even for a timing
  // attribute.
  EXPECT_EQ(OxaDaqGetAttribute(timing, OXADAQ_ATTR_TIMING_MODE, &value), kInvalidHandle);
  EXPECT_EQ(OxaDaqGetAttribute(nullptr, OXADAQ_ATTR_TIMING_MODE, &value), kInvalidHandle);
  EXPECT_EQ(OxaDaqGetAttribute(session, OXADAQ_ATTR_TIMING_MODE, nullptr), kInvalidParameter);
}

TEST_F(Flat, AttributesReadAndWriteTheSessionsObjects) {
  const int32_t sampleSize = 4;
  // The sample size can be read but not set. The cast only satisfies the non-const parameter, and
  // the value read below is still 2, not 4.
  EXPECT_EQ(OxaDaqSetAttribute(session, OXADAQ_ATTR_SAMPLE_SIZE, const_cast<int32_t*>(&sampleSize)), kNotFound);
  int32_t value = 0;
  ASSERT_EQ(OxaDaqGetAttribute(session, OXADAQ_ATTR_SAMPLE_SIZE, &value), 0);
  EXPECT_EQ(value, 2);

  double rate = 2500.5;
  int32_t mode = OxaTimingModeTimeSequencing;
  ASSERT_EQ(OxaDaqSetAttribute(session, OXADAQ_ATTR_TIMING_SCAN_RATE, &rate), 0);
  ASSERT_EQ(OxaDaqSetAttribute(session, OXADAQ_ATTR_TIMING_MODE, &mode), 0);
  OxaDaqHandle timing = Handle(OxaDaqGetTimingHandle, session);
  double back = 0;
  // Written by attribute number and read back through the timing handle, which shows that both
  // routes reach the same object.
  ASSERT_EQ(OxaDaqGetTimingScanRate(timing, &back), 0);
  EXPECT_EQ(back, 2500.5);
  ASSERT_EQ(OxaDaqGetAttribute(session, OXADAQ_ATTR_TIMING_SCAN_RATE, &back), 0);
  EXPECT_EQ(back, 2500.5);
  ASSERT_EQ(OxaDaqGetTimingMode(timing, &value), 0);
  EXPECT_EQ(value, OxaTimingModeTimeSequencing);

  // Two different sources are used so that a mix-up of the start and stop triggers would show in
  // the values read back.
  int32_t external = OxaTriggerSourceExternal, software = OxaTriggerSourceSoftware;
  ASSERT_EQ(OxaDaqSetAttribute(session, OXADAQ_ATTR_START_TRIGGER_SOURCE, &external), 0);
  ASSERT_EQ(OxaDaqSetAttribute(session, OXADAQ_ATTR_STOP_TRIGGER_SOURCE, &software), 0);
  ASSERT_EQ(OxaDaqGetTriggerSource(Handle(OxaDaqGetStartTriggerHandle, session), &value), 0);
  EXPECT_EQ(value, OxaTriggerSourceExternal);
  ASSERT_EQ(OxaDaqGetAttribute(session, OXADAQ_ATTR_STOP_TRIGGER_SOURCE, &value), 0);
  EXPECT_EQ(value, OxaTriggerSourceSoftware);
}

TEST_F(Flat, ADeviceHandleAnswersOnlyItsOwnNumbers) {
  OxaDaqHandle device = nullptr;
  ASSERT_EQ(OxaDaqEnumDevice("objtest://dev1", &device), 0);
  int32_t value = 0;
  ASSERT_EQ(OxaDaqGetAttribute(device, OXADAQ_ATTR_NUMBER_OF_AI_CHANNELS, &value), 0);
  EXPECT_EQ(value, 4);
  ASSERT_EQ(OxaDaqGetAttribute(device, OXADAQ_ATTR_AI_RESOLUTION, &value), 0);
  EXPECT_EQ(value, 18);
  // The number of scans belongs to a session's stream, which a device doesn't have, so a number
  // valid for a session is not found here.
  EXPECT_EQ(OxaDaqGetAttribute(device, OXADAQ_ATTR_NUMBER_OF_SCANS, &value), kNotFound);
  // No number from 39 to 62 can be set through a device handle.
  for (int32_t number = 39; number <= 62; ++number) EXPECT_EQ(OxaDaqSetAttribute(device, number, &value), kNotFound);

  // One byte for a flag, whatever the value pointer points at.
  unsigned char flags[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  // The pointer aims at the middle of the marked bytes, so a write wider than one byte would
  // change flags[2].
  ASSERT_EQ(OxaDaqGetAttribute(device, OXADAQ_ATTR_IS_AI_SIMULTANEOUS, flags + 1), 0);
  EXPECT_EQ(flags[0], 0xAA);
  EXPECT_EQ(flags[1], 1);
  EXPECT_EQ(flags[2], 0xAA);

  // Texts and arrays need the run time to size a handle; without it nothing is written.
  void* handle = &value;
  for (int32_t number : {1, 2, 63, 66, 67, 68})
    EXPECT_EQ(OxaDaqGetAttribute(device, number, &handle), static_cast<int32_t>(OXADAQ_ERR_NOT_CAPABLE)) << number;
  // The six refused calls left the pointer as it was, so a client never sees a half-made handle.
  EXPECT_EQ(handle, &value);
}

TEST_F(Flat, AnAttachedDeviceAnswersForTheSessionAndBindsIt) {
  int32_t value = -1;
  // Starts non-null so that the null read after the failed attempts is known to come from the
  // call, and shows that none of them attached a device.
  OxaDaqHandle device = &value;
  EXPECT_EQ(OxaDaqEnumDeviceFromSession(session, "nosuch://dev0"), static_cast<int32_t>(OXADAQ_ERR_DRIVER_NOT_FOUND));
  EXPECT_EQ(OxaDaqEnumDeviceFromSession(session, "objtest:/dev0"), static_cast<int32_t>(OXADAQ_ERR_BAD_RESOURCE));
  EXPECT_EQ(OxaDaqEnumDeviceFromSession(session, "objtest://dev7"), static_cast<int32_t>(OXADAQ_ERR_NO_MORE_DATA));
  ASSERT_EQ(OxaDaqGetDeviceHandle(session, &device), 0);
  EXPECT_EQ(device, nullptr);

  ASSERT_EQ(OxaDaqEnumDeviceFromSession(session, "objtest://dev0"), 0);
  ASSERT_EQ(OxaDaqEnumDeviceFromSession(session, "objtest://dev1"), 0);  // the second replaces the first
  // Device attributes are answered by the attached device although the session has no channel yet.
  ASSERT_EQ(OxaDaqGetAttribute(session, OXADAQ_ATTR_DEVICE_INDEX, &value), 0);
  EXPECT_EQ(value, 1);
  ASSERT_EQ(OxaDaqGetDeviceHandle(session, &device), 0);
  EXPECT_EQ(device, static_cast<COxaObject*>(driver.GetDevice(0, 1)));
  // Nothing is bound yet, so there is nothing to clean up; the device stays.
  EXPECT_EQ(OxaDaqCleanUpSession(session), static_cast<int32_t>(OXADAQ_ERR_DRIVER_NOT_FOUND));

  // Binding must name that device.
  EXPECT_EQ(OxaDaqCreateAIChannel(session, "objtest://dev0/ai0", -1, 1, 1), static_cast<int32_t>(OXADAQ_ERR_BAD_RESOURCE));
  ASSERT_EQ(OxaDaqCreateAIChannel(session, "objtest://dev1/ai0", -1, 1, 1), 0);
  // A bound session takes another device too: it answers for it, a further channel must name
  // it, and the clean-up still frees the device the binding reserved.
  ASSERT_EQ(OxaDaqEnumDeviceFromSession(session, "objtest://dev0"), 0);
  // The session is still bound to dev1 but answers for dev0, the device attached last.
  ASSERT_EQ(OxaDaqGetAttribute(session, OXADAQ_ATTR_DEVICE_INDEX, &value), 0);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(OxaDaqCreateAIChannel(session, "objtest://dev1/ai1", -1, 1, 1), static_cast<int32_t>(OXADAQ_ERR_BAD_RESOURCE));
  // The error reports the session's state, yet the reservation must be released all the same, as
  // the binding below shows.
  EXPECT_EQ(OxaDaqCleanUpSession(session), static_cast<int32_t>(OXADAQ_ERR_INVALID_STATE));  // never configured
  OxaDaqHandle other = nullptr;
  ASSERT_EQ(OxaDaqCreateSession(&other), 0);
  // The first session is still open here, so dev1's analog input can only be free because the
  // failed clean-up released it.
  EXPECT_EQ(OxaDaqCreateAIChannel(other, "objtest://dev1/ai0", -1, 1, 1), 0);
  EXPECT_EQ(OxaDaqCloseSession(other), 0);
}

}  // namespace
