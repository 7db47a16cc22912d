// The device, timing and trigger children: every method through its virtual function and by
// name, compared with each other and with the core object itself; and their lifetime: a child
// outliving its session, or made without one, fails cleanly.
#include <oxadaq/OxaDevice.h>
#include <oxadaq/OxaDeviceEnumerator.h>
#include <oxadaq/OxaTiming.h>

#include <set>

#include "ax_fixture.h"

namespace oxadaqax_test {
namespace {

using com::Variant;

// One method of a child interface, run once through its virtual function by `call` and once by
// name with `args`; both runs must give `expected`. A getter row leaves `observe` null and is
// judged by the value the call returns. A setter returns no value, so its row reads the property
// back through `observe`; without that, a setter that succeeded but stored nothing would pass.
template <class I>
struct ChildCase {
  const char* method;
  // Must hold the same value that `call` has bound, as nothing ties the two together:
  // Variant::I4(4) goes with OxaTimingClockSourceSlave, for instance.
  std::vector<Variant> args;
  std::function<Outcome(I*)> call;
  std::string expected;                    // the result, or what `observe` reads after a setter
  std::function<std::string(I*)> observe;  // a setter's effect, read by a virtual getter
};

// Keeps the getter's text and drops its HRESULT, so a read-back that fails shows up as a text
// differing from `expected`.
template <class I, class T>
std::function<std::string(I*)> Read(HRESULT (I::*fn)(T*)) {
  return [fn](I* self) { return Getter(fn)(self).value; };
}

template <class I, class V>
std::function<Outcome(I*)> Setter(HRESULT (I::*fn)(V), V value) {
  return [fn, value](I* self) { return Finish((self->*fn)(value)); };
}

// Uses EXPECT because ASSERT cannot return from a function that has a result. The failure is
// recorded and the callers go on with whatever pointer they got.
template <class I>
com::ComPtr<I> Child(IOxaSession* s, HRESULT (IOxaSession::*get)(I**)) {
  com::ComPtr<I> child;
  EXPECT_EQ((s->*get)(child.Put()), S_OK);
  return child;
}

// Runs each row twice, each time on a new session. If both runs shared one, a setter that worked
// only through the virtual function would leave its value behind, and the run by name would read
// it and pass.
template <class I>
void RunCases(const std::vector<ChildCase<I>>& cases, HRESULT (IOxaSession::*get)(I**), std::size_t methods) {
  // A set counts a name once, so a row repeated by mistake cannot stand in for a forgotten one: 18
  // timing rows with one duplicate give 17 and fail.
  std::set<std::string> covered;
  for (const ChildCase<I>& c : cases) {
    SCOPED_TRACE(c.method);
    covered.insert(c.method);
    // Takes `auto&&` because it is handed a std::function in one run and a lambda in the other.
    // The session must stay in scope until `observe` is done, since a child fails once its session
    // is gone.
    auto run = [&](auto&& call) {
      com::ComPtr<IOxaSession> s = BoundSession();
      com::ComPtr<I> child = Child(s.Get(), get);
      Outcome o = call(child.Get());
      // Reading back only after success keeps a failing setter's outcome as it is for the
      // comparison.
      if (c.observe && SUCCEEDED(o.hr)) o.value = c.observe(child.Get());
      return o;
    };
    const Outcome virtualCall = run(c.call);
    const Outcome byName = run([&](I* child) { return ByName(child, com::Utf8ToUtf16(c.method), c.args); });
    // This check ties the virtual call to the expected value and the next ties the call by name to
    // the virtual one, so a difference tells which of the two routes is wrong.
    EXPECT_EQ(virtualCall, Ok(c.expected));
    EXPECT_EQ(byName, virtualCall);
  }
  // Getters and setters count separately. Only the number is compared, so it must be raised
  // together with the table when an interface gains a method.
  EXPECT_EQ(covered.size(), methods) << "every method of the interface";
}

// Goes through the same Variant text as the setter rows. std::to_string would write 1000.0 as
// "1000.000000", where the children's values read "1000".
std::string Number(double v) { return Text(Variant::R8(v)); }

using ChildrenTest = AxTest;

TEST_F(ChildrenTest, DeviceMethodsAnswerTheCoreDeviceBothWays) {
  // The expected values are read from the core device, so the rows test that the child forwards
  // correctly. BoundSession has to use this same device for them to agree.
  const OxaDaq::COxaDevice* core = OxaDaq::COxaDeviceEnumerator::GetDeviceFromResource("simu://Dev0");
  // Must stop the test here, because building the table already dereferences `core`.
  ASSERT_TRUE(core);
// Makes the text name and the member pointer from one token, so they cannot drift apart: GetIndex
// gives "GetIndex" and &IOxaDevice::GetIndex.
#define OXADAQAX_ROW(Name, value) {#Name, {}, Getter(&IOxaDevice::Name), value, nullptr}
#define OXADAQAX_INT(Name) OXADAQAX_ROW(Name, std::to_string(core->Name()))
  const std::vector<ChildCase<IOxaDevice>> cases = {
      OXADAQAX_ROW(GetDeviceName, core->GetDeviceName()),
      OXADAQAX_ROW(GetSerialNumber, core->GetSerialNumber()),
      OXADAQAX_INT(GetIndex),
      OXADAQAX_INT(GetNumberOfAIChannels), OXADAQAX_INT(GetNumberOfAOChannels), OXADAQAX_INT(GetNumberOfDIChannels),
      OXADAQAX_INT(GetNumberOfDOChannels), OXADAQAX_INT(GetNumberOfCIChannels), OXADAQAX_INT(GetNumberOfCOChannels),
      OXADAQAX_INT(GetMaxAIRate), OXADAQAX_INT(GetMaxAORate), OXADAQAX_INT(GetMaxDIRate),
      OXADAQAX_INT(GetMaxDORate), OXADAQAX_INT(GetMaxCIRate), OXADAQAX_INT(GetMaxCORate),
      OXADAQAX_INT(GetAIResolution), OXADAQAX_INT(GetAOResolution), OXADAQAX_INT(GetDIResolution),
      OXADAQAX_INT(GetDOResolution), OXADAQAX_INT(GetCIResolution), OXADAQAX_INT(GetCOResolution),
      OXADAQAX_INT(GetAIDataSize), OXADAQAX_INT(GetAODataSize), OXADAQAX_INT(GetDIDataSize),
      OXADAQAX_INT(GetDODataSize), OXADAQAX_INT(GetCIDataSize), OXADAQAX_INT(GetCODataSize),
      OXADAQAX_INT(IsAISimultaneous), OXADAQAX_INT(IsAOSimultaneous),
  };
#undef OXADAQAX_INT
#undef OXADAQAX_ROW
  // Two text rows and 27 numeric ones make the 29 methods.
  RunCases(cases, &IOxaSession::GetDevice, 29);
  // What the rows compare against, for the simulated first device.
  EXPECT_EQ(core->GetDeviceName(), "Simu-Multi16-12");
  // Literals are needed as well: the rows would still agree if the core and the child were wrong
  // in the same way.
  EXPECT_EQ(core->GetAIDataSize(), 2);
  EXPECT_EQ(core->GetNumberOfAIChannels(), 16);
}

TEST_F(ChildrenTest, TimingMethodsGetAndSetTheCoreTimingBothWays) {
  // Supplies what the getter rows expect, which holds only as long as a newly bound session still
  // has its default timing.
  const OxaDaq::COxaTiming defaults;
// Pastes the prefix onto the name: Mode becomes the text "GetMode" and the pointer
// &IOxaTiming::GetMode.
#define OXADAQAX_GET(Name, text) {"Get" #Name, {}, Getter(&IOxaTiming::Get##Name), text, nullptr}
// Takes the value twice, as a Variant for the call by name and in the setter's own type for the
// virtual call. SET(ScanClockSource, I4(4), Slave) must read back as "4" after either one.
#define OXADAQAX_SET(Name, arg, value) \
  {"Set" #Name, {arg}, Setter(&IOxaTiming::Set##Name, value), Text(arg), Read(&IOxaTiming::Get##Name)}
  const std::vector<ChildCase<IOxaTiming>> cases = {
      OXADAQAX_GET(Mode, std::to_string(defaults.GetMode())),
      OXADAQAX_SET(Mode, Variant::I4(1), OxaTimingModeBufferedIO),
      OXADAQAX_GET(ConvertClockSource, std::to_string(defaults.GetConvertClockSource())),
      OXADAQAX_SET(ConvertClockSource, Variant::I4(1), OxaTimingClockSourceExternal),
      OXADAQAX_GET(ScanClockSource, std::to_string(defaults.GetScanClockSource())),
      OXADAQAX_SET(ScanClockSource, Variant::I4(4), OxaTimingClockSourceSlave),
      OXADAQAX_GET(ConvertRate, Number(defaults.GetConvertRate())),
      OXADAQAX_SET(ConvertRate, Variant::R8(2500.5), 2500.5),
      OXADAQAX_GET(ScanRate, Number(defaults.GetScanRate())),
      OXADAQAX_SET(ScanRate, Variant::R8(1000.0), 1000.0),
      OXADAQAX_GET(ConvertEdge, std::to_string(defaults.GetConvertEdge())),
      OXADAQAX_SET(ConvertEdge, Variant::I4(2), OxaDigitalEdgeBoth),
      OXADAQAX_GET(ScanEdge, std::to_string(defaults.GetScanEdge())),
      OXADAQAX_SET(ScanEdge, Variant::I4(1), OxaDigitalEdgeFalling),
      OXADAQAX_GET(Duration, std::to_string(defaults.GetDuration())),
      OXADAQAX_SET(Duration, Variant::I4(1), OxaTimingDurationSingleShot),
      OXADAQAX_GET(Timeout, std::to_string(defaults.GetTimeout())),
      OXADAQAX_SET(Timeout, Variant::I4(-1), -1),
  };
#undef OXADAQAX_GET
#undef OXADAQAX_SET
  // Nine properties, each with a getter and a setter.
  RunCases(cases, &IOxaSession::GetTiming, 18);
}

TEST_F(ChildrenTest, TriggerMethodsGetAndSetTheCoreTriggerBothWays) {
  // One default trigger serves both runs below, so the start and the stop trigger must begin with
  // the same values.
  const OxaDaq::COxaTrigger defaults;
  const std::vector<ChildCase<IOxaTrigger>> cases = {
      {"GetTriggerSource", {}, Getter(&IOxaTrigger::GetTriggerSource), std::to_string(defaults.GetTriggerSource()), nullptr},
      {"SetTriggerSource", {Variant::I4(2)}, Setter(&IOxaTrigger::SetTriggerSource, OxaTriggerSourceExternal), "2",
       Read(&IOxaTrigger::GetTriggerSource)},
      {"GetTriggerEdge", {}, Getter(&IOxaTrigger::GetTriggerEdge), std::to_string(defaults.GetTriggerEdge()), nullptr},
      {"SetTriggerEdge", {Variant::I4(1)}, Setter(&IOxaTrigger::SetTriggerEdge, OxaDigitalEdgeFalling), "1",
       Read(&IOxaTrigger::GetTriggerEdge)},
  };
  // The same table runs for both triggers. Coverage is counted anew in each call, so each must
  // reach the four methods by itself.
  RunCases(cases, &IOxaSession::GetStartTrigger, 4);
  RunCases(cases, &IOxaSession::GetStopTrigger, 4);
}

TEST_F(ChildrenTest, StartAndStopTriggersAreSeparateObjects) {
  com::ComPtr<IOxaSession> s = BoundSession();
  com::ComPtr<IOxaTrigger> start = Child(s.Get(), &IOxaSession::GetStartTrigger);
  com::ComPtr<IOxaTrigger> stop = Child(s.Get(), &IOxaSession::GetStopTrigger);
  EXPECT_FALSE(com::SameObject(start.Get(), stop.Get()));
  ASSERT_EQ(start->SetTriggerSource(OxaTriggerSourceSoftware), S_OK);
  EXPECT_EQ(Getter(&IOxaTrigger::GetTriggerSource)(start.Get()), Ok("1"));
  // If both children worked on one core trigger, this would read "1" as well.
  EXPECT_EQ(Getter(&IOxaTrigger::GetTriggerSource)(stop.Get()), Ok("0"));
  // The session's configuration reaches the same core triggers.
  ASSERT_EQ(s->ConfigureStopDigitalTrigger(OxaTriggerSourceExternal, OxaDigitalEdgeFalling), S_OK);
  EXPECT_EQ(Getter(&IOxaTrigger::GetTriggerEdge)(stop.Get()), Ok("1"));
  EXPECT_EQ(Getter(&IOxaTrigger::GetTriggerEdge)(start.Get()), Ok("0"));
}

// Each child kind with one call, virtual and by name, that must fail with `code`.
void ExpectEveryChildFails(IOxaDevice* device, IOxaTiming* timing, IOxaTrigger* trigger, IOxaDataStream* stream,
                           OxaDaq::_oxaError code) {
  // The same outcome is expected from getters, setters and readers by either route, so each must
  // report the core error in the same way.
  const Outcome failure = CoreFailure(code);
  EXPECT_EQ(Getter(&IOxaDevice::GetDeviceName)(device), failure);
  EXPECT_EQ(ByName(device, u"GetSerialNumber", {}), failure);
  EXPECT_EQ(Finish(timing->SetScanRate(10.0)), failure);
  EXPECT_EQ(ByName(timing, u"GetScanRate", {}), failure);
  EXPECT_EQ(Getter(&IOxaTrigger::GetTriggerEdge)(trigger), failure);
  EXPECT_EQ(ByName(trigger, u"SetTriggerSource", {Variant::I4(1)}), failure);
  EXPECT_EQ(Getter(&IOxaDataStream::GetScanSize)(stream), failure);
  // A non-null marker that is not dereferenced here. The failing read has to set it to null;
  // starting from null would let the check below pass without that.
  SAFEARRAY* scan = reinterpret_cast<SAFEARRAY*>(1);
  EXPECT_EQ(Finish(stream->ReadOneScaledScan(&scan)), failure);
  EXPECT_EQ(scan, nullptr);
  EXPECT_EQ(ByName(stream, u"ReadOneRawScan16", {}), failure);
}

TEST_F(ChildrenTest, ChildrenThatOutliveTheirSessionFailCleanly) {
  // Declared outside the inner block so that they are still held when the session is released at
  // its end.
  com::ComPtr<IOxaDevice> device;
  com::ComPtr<IOxaTiming> timing;
  com::ComPtr<IOxaTrigger> trigger;
  com::ComPtr<IOxaDataStream> stream;
  {
    com::ComPtr<IOxaSession> s = BoundSession();
    ASSERT_EQ(s->ConfigureTimingForSimpleIO(), S_OK);
    // Started, so that the session is released while running and not merely while configured.
    ASSERT_EQ(s->Start(), S_OK);
    device = Child(s.Get(), &IOxaSession::GetDevice);
    timing = Child(s.Get(), &IOxaSession::GetTiming);
    trigger = Child(s.Get(), &IOxaSession::GetStopTrigger);
    stream = Child(s.Get(), &IOxaSession::GetDataStream);
    // Shows that the stream answered while the session lived, so the failures below come from the
    // session's end. The four channels give a scan of 4.
    EXPECT_EQ(Getter(&IOxaDataStream::GetScanSize)(stream.Get()), Ok("4"));
  }
  // The children must not keep the session alive, or these calls would still succeed.
  ExpectEveryChildFails(device.Get(), timing.Get(), trigger.Get(), stream.Get(), OxaDaq::OXADAQ_ERR_INVALID_SESSION);
  // The subsystem went with the session: a new one can take it.
  EXPECT_EQ(Getter(&IOxaSession::GetNumberOfChannels)(BoundSession().Get()), Ok("4"));
}

TEST_F(ChildrenTest, ChildrenMadeWithoutASessionFailCleanly) {
  // Takes the interface from the pointer it fills, so the IID asked for always fits the ComPtr.
  // The dereference inside decltype is not evaluated, so an empty pointer is fine.
  auto make = [](const CLSID& clsid, auto& out) {
    using I = std::remove_reference_t<decltype(*out.Get())>;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, I::iid, out.PutVoid()), S_OK);
  };
  com::ComPtr<IOxaDevice> device;
  com::ComPtr<IOxaTiming> timing;
  com::ComPtr<IOxaTrigger> trigger;
  com::ComPtr<IOxaDataStream> stream;
  make(CLSID_OxaDevice, device);
  make(CLSID_OxaTiming, timing);
  make(CLSID_OxaTrigger, trigger);
  make(CLSID_OxaDataStream, stream);
  // A child that was never given a session reports the same error as one that lost it.
  ExpectEveryChildFails(device.Get(), timing.Get(), trigger.Get(), stream.Get(), OxaDaq::OXADAQ_ERR_INVALID_SESSION);
}

TEST_F(ChildrenTest, AFailedFirstCreationStillGivesWorkingChildren) {
  com::ComPtr<IOxaSession> s = NewSession();
  // The failed creation must leave the session usable: its timing works right after it, and a
  // later channel can still bind it.
  EXPECT_EQ(Finish(s->CreateAIChannel(com::Bstr("nodriver://Dev0/ai0").Get(), -10, 10, OxaAIChannelInputModeSingleEnded)),
            CoreFailure(OxaDaq::OXADAQ_ERR_DRIVER_NOT_FOUND));
  com::ComPtr<IOxaTiming> timing = Child(s.Get(), &IOxaSession::GetTiming);
  ASSERT_EQ(timing->SetScanRate(1000.0), S_OK);
  EXPECT_EQ(Getter(&IOxaTiming::GetScanRate)(timing.Get()), Ok("1000"));
  // The device child made while the session had no device answers with the session's device
  // once it has one.
  com::ComPtr<IOxaDevice> device = Child(s.Get(), &IOxaSession::GetDevice);
  // The session exists but has no device yet, hence a different error from that of a child without
  // a session.
  EXPECT_EQ(Getter(&IOxaDevice::GetDeviceName)(device.Get()), CoreFailure(OxaDaq::OXADAQ_ERR_DEVICE_NOT_FOUND));
  ASSERT_EQ(s->CreateAIChannel(com::Bstr(kAi).Get(), -10, 10, OxaAIChannelInputModeSingleEnded), S_OK);
  com::ComPtr<IOxaDevice> again = Child(s.Get(), &IOxaSession::GetDevice);
  // The session hands out the one child it already has, so a pointer fetched before the binding
  // starts to answer without being fetched again.
  EXPECT_TRUE(com::SameObject(device.Get(), again.Get()));
  EXPECT_EQ(Getter(&IOxaDevice::GetDeviceName)(device.Get()), Ok("Simu-Multi16-12"));
}

TEST_F(ChildrenTest, CleanUpReleasesTheChildrenAndANewBindingMakesNewOnes) {
  com::ComPtr<IOxaSession> s = BoundSession();
  com::ComPtr<IOxaDataStream> first = Child(s.Get(), &IOxaSession::GetDataStream);
  // The temporary child lives until the end of the full expression, so its raw pointer is still
  // valid during the comparison.
  EXPECT_TRUE(com::SameObject(first.Get(), Child(s.Get(), &IOxaSession::GetDataStream).Get()));
  // Never configured: the clean-up is refused, and releases all the same.
  ASSERT_EQ(Finish(s->CleanUp()), CoreFailure(OxaDaq::OXADAQ_ERR_INVALID_STATE));
  // Two channels instead of the earlier four, so the scan size of "2" below shows that the old
  // child reads the new binding and not remembered values.
  ASSERT_EQ(s->CreateAIChannel(com::Bstr("simu://Dev0/ai0:1").Get(), -10, 10, OxaAIChannelInputModeSingleEnded), S_OK);
  com::ComPtr<IOxaDataStream> second = Child(s.Get(), &IOxaSession::GetDataStream);
  // `first` is still held, so the new object cannot have reused its address and the comparison is
  // meaningful. The same goes for `timing` at the end.
  EXPECT_FALSE(com::SameObject(first.Get(), second.Get()));
  // The earlier child still works on this session's core stream while the session lives.
  EXPECT_EQ(Getter(&IOxaDataStream::GetScanSize)(first.Get()), Ok("2"));
  // A failing core CleanUp still releases the children.
  com::ComPtr<IOxaSession> unbound = NewSession();
  com::ComPtr<IOxaTiming> timing = Child(unbound.Get(), &IOxaSession::GetTiming);
  (void)unbound->CleanUp();
  (void)com::TakeErrorDescription();
  EXPECT_FALSE(com::SameObject(timing.Get(), Child(unbound.Get(), &IOxaSession::GetTiming).Get()));
}

TEST_F(ChildrenTest, NullOutPointersAreRefused) {
  com::ComPtr<IOxaSession> s = BoundSession();
  // The session is bound, so a missing device or session cannot be the cause of the failure.
  EXPECT_EQ(s->GetDevice(nullptr), E_POINTER);
  EXPECT_EQ(s->IsRunning(nullptr), E_POINTER);
  EXPECT_EQ(Child(s.Get(), &IOxaSession::GetDevice)->GetDeviceName(nullptr), E_POINTER);
  EXPECT_EQ(Child(s.Get(), &IOxaSession::GetTiming)->GetScanRate(nullptr), E_POINTER);
}

}  // namespace
}  // namespace oxadaqax_test
