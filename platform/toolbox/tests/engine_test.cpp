// The engine's property objects, containers and channel list, driven as an adaptor drives them.
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <utility>

#include "toolbox/engine.h"
#include "vcl/Messages.h"

namespace {

using com::Bstr;
using com::ComPtr;
using com::Variant;

// Looks a member up by name in the container and hands back its property interface. A failed
// lookup is recorded with the name through EXPECT, since the ASSERT macros of GoogleTest return
// without a value and cannot stand in a function that returns one; the caller therefore gets a
// pointer back either way and tests it where the rest depends on it.
ComPtr<IEngineProperty> Attach(IPropContainer* container, const char* name) {
  ComPtr<IEngineProperty> p;
  EXPECT_EQ(container->GetMemberInterface(Bstr(name).Get(), IEngineProperty::iid, p.PutVoid()), S_OK) << name;
  return p;
}

TEST(EngineProperties, ValueDefaultRangeAndUserCode) {
  toolbox::DeviceEngine engine;
  ASSERT_EQ(engine.DefineProperty("SampleRate", Variant::R8(1000)), S_OK);
  ComPtr<IEngineProperty> rate = Attach(engine.Device(), "samplerate");  // any case
  ASSERT_TRUE(rate);
  Variant lo = Variant::R8(1), hi = Variant::R8(5000);
  ASSERT_EQ(rate->SetValueRange(&lo, &hi), S_OK);
  // The range is 1 to 5000, so 6000 is refused with an error rather than cut down to 5000.
  EXPECT_EQ(rate->SetValue(Variant::R8(6000)), DISP_E_OVERFLOW);
  EXPECT_EQ(rate->SetValue(Variant::R8(2500)), S_OK);
  // A new default leaves the current value alone: the read below still gives 2500, and 100 appears
  // only after ResetToDefault.
  EXPECT_EQ(rate->SetDefaultValue(Variant::R8(100)), S_OK);
  Variant v;
  ASSERT_EQ(rate->GetValue(v.Put()), S_OK);
  EXPECT_EQ(v.dblVal, 2500);
  ASSERT_EQ(rate->ResetToDefault(), S_OK);
  // Read by name through the container this time, which shows that the property object and the
  // container's member share one value.
  ASSERT_EQ(engine.Device()->get_MemberValue(Bstr("SampleRate").Get(), v.Put()), S_OK);
  EXPECT_EQ(v.dblVal, 100);
  ASSERT_EQ(rate->SetUserCode(7), S_OK);
  LONG code = 0;
  ASSERT_EQ(rate->GetUserCode(&code), S_OK);
  EXPECT_EQ(code, 7);
  // The same object under its other identities.
  ComPtr<IUnknown> alias;
  EXPECT_EQ(rate->QueryInterface(IPropValue::iid, alias.PutVoid()), S_OK);
  EXPECT_EQ(rate->QueryInterface(IPropRoot::iid, alias.PutVoid()), S_OK);
  EXPECT_EQ(engine.Device()->GetMemberInterface(Bstr("NoSuch").Get(), IEngineProperty::iid, alias.PutVoid()),
            DISP_E_MEMBERNOTFOUND);
}

TEST(EngineProperties, EnumerationsAcceptNamesAndListedValuesOnly) {
  toolbox::DeviceEngine engine;
  ASSERT_EQ(engine.DefineProperty("TriggerType", Variant::I4(0)), S_OK);
  ComPtr<IEngineProperty> p = Attach(engine.Device(), "TriggerType");
  ASSERT_EQ(p->AddEnumValue(0, Bstr("Immediate").Get()), S_OK);
  // Listed values need not follow one another: with 0 and 65541 listed, 2 is refused below
  // although it lies between them.
  ASSERT_EQ(p->AddEnumValue(65541, Bstr("HwDigital").Get()), S_OK);
  EXPECT_EQ(p->AddEnumValue(3, Bstr("").Get()), E_INVALIDARG);
  EXPECT_EQ(p->SetValue(Variant::I4(2)), E_INVALIDARG);
  // A name is matched without regard to case and stored as its number, so the value reads back as
  // a VT_I4 of 65541 and not as the text.
  EXPECT_EQ(p->SetValue(Variant::Str("hwdigital")), S_OK);
  Variant v;
  ASSERT_EQ(p->GetValue(v.Put()), S_OK);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 65541);
  LONG count = 0;
  ASSERT_EQ(p->GetEnumCount(&count), S_OK);
  // Two and not three: the entry with the empty name was refused and left nothing in the list.
  EXPECT_EQ(count, 2);
  // With the list emptied the check goes too, so the same 2 that was refused above is now taken.
  ASSERT_EQ(p->ClearEnumValues(), S_OK);
  EXPECT_EQ(p->SetValue(Variant::I4(2)), S_OK);  // no longer enumerated
}

TEST(EngineContainers, CreatedPropertiesAndMembersInOrder) {
  toolbox::DeviceEngine engine;
  Variant initial = Variant::I4(4);
  ComPtr<IUnknown> created;
  ASSERT_EQ(engine.Device()->CreateProperty(Bstr("StopTriggerType").Get(), &initial, IEnginePropertyAlias::iid,
                                            created.PutVoid()),
            S_OK);
  // Creating a name that exists already succeeds as well, here asking for a different interface
  // than the first call did.
  ASSERT_EQ(engine.Device()->CreateProperty(Bstr("StopTriggerType").Get(), &initial, IEngineProperty::iid,
                                            created.PutVoid()),
            S_OK);
  EXPECT_TRUE(Attach(engine.Device(), "StopTriggerType"));

  ComPtr<IPropContainer> hw;
  ASSERT_EQ(engine.Device()->GetMemberInterface(Bstr("daqhwinfo").Get(), IPropContainer::iid, hw.PutVoid()), S_OK);
  EXPECT_EQ(hw.Get(), engine.HwInfo());
  ASSERT_EQ(hw->put_MemberValue(Bstr("b").Get(), Variant::I4(1)), S_OK);
  ASSERT_EQ(hw->put_MemberValue(Bstr("a").Get(), Variant::Str("x")), S_OK);
  ASSERT_EQ(hw->put_MemberValue(Bstr("B").Get(), Variant::I4(2)), S_OK);  // replaces, keeps its place
  EXPECT_EQ(hw->put_MemberValue(Bstr("").Get(), Variant::I4(2)), E_INVALIDARG);
  std::vector<toolbox::Member> members;
  ASSERT_EQ(toolbox::ReadMembers(hw.Get(), members), S_OK);
  // Three accepted writes make two members, because "B" and "b" are one name. The order is that of
  // first writing, not of the alphabet, and the member keeps its first spelling "b" while taking
  // the later value 2.
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].name, "b");
  EXPECT_EQ(members[0].value.lVal, 2);
  EXPECT_EQ(members[1].name, "a");
}

TEST(EngineChannels, ListGivesDeviceContainerRecordsAndChannelProperties) {
  toolbox::DeviceEngine engine;
  ComPtr<IChannelList> list;
  ASSERT_EQ(engine.Object()->QueryInterface(IChannelList::iid, list.PutVoid()), S_OK);
  ComPtr<IPropContainer> none;
  // The engine object has no container of its own: the empty name gives the device's.
  EXPECT_EQ(engine.Object()->QueryInterface(IPropContainer::iid, none.PutVoid()), E_NOINTERFACE);
  ComPtr<IPropContainer> device;
  ASSERT_EQ(list->GetMemberInterface(Bstr("").Get(), IPropContainer::iid, device.PutVoid()), S_OK);
  EXPECT_EQ(device.Get(), engine.Device());

  // Channel properties can be defined before any channel exists. The list finds them by name,
  // whereas the empty name above gave the device's container.
  ASSERT_EQ(engine.DefineChannelProperty("InputRange", Variant::R8(10)), S_OK);
  EXPECT_TRUE(Attach(list.Get(), "InputRange"));
  ASSERT_EQ(engine.AddChannel(NPAICHANNEL, 3, "ch3"), S_OK);
  ASSERT_EQ(engine.AddChannel(NPDIGITALLINE, 5), S_OK);
  // An unknown channel type is refused and adds nothing, as the count of 2 below confirms.
  EXPECT_EQ(engine.AddChannel(9, 5), E_INVALIDARG);
  LONG count = 0, index = 0;
  ASSERT_EQ(list->GetChannelCount(&count), S_OK);
  EXPECT_EQ(count, 2);
  // The search goes by hardware channel, 5 here, and gives the position in the list counted from
  // 0. A record's own Index counts from 1, so position 0 holds Index 1 and position 1 holds Index
  // 2.
  ASSERT_EQ(list->FindChannel(5, &index), S_OK);
  EXPECT_EQ(index, 1);
  NESTABLEPROP* record = nullptr;
  ASSERT_EQ(list->GetChannelRecord(0, &record), S_OK);
  EXPECT_EQ(record->Index, 1);
  EXPECT_EQ(record->HwChan, 3);
  // The size is that of the whole analog record, although it is read here through a NESTABLEPROP
  // pointer.
  EXPECT_EQ(record->StructSize, static_cast<LONG>(sizeof(ANALOGCHANNELPROP)));
  EXPECT_EQ(com::ToUtf8(record->Name), "ch3");
  EXPECT_EQ(list->GetChannelRecord(2, &record), E_INVALIDARG);
  NESTABLEPROP* copy = nullptr;
  // Unlike the record from GetChannelRecord, which is not freed here, the copy belongs to the
  // caller and is released with CoTaskMemFree.
  ASSERT_EQ(list->CopyChannelRecord(1, &copy), S_OK);
  EXPECT_EQ(copy->Type, NPDIGITALLINE);
  EXPECT_EQ(copy->Index, 2);
  CoTaskMemFree(copy);
  ComPtr<IPropContainer> line;
  EXPECT_EQ(list->GetChannelContainer(1, IPropContainer::iid, line.PutVoid()), S_OK);
  EXPECT_EQ(list->GetChannelContainer(-1, IPropContainer::iid, line.PutVoid()), E_INVALIDARG);
}

TEST(EngineBuffersAndEvents, PoolRunsOutAndEventsAreLogged) {
  toolbox::DeviceEngine engine;
  ComPtr<IDaqEngine> daq;
  ASSERT_EQ(engine.Object()->QueryInterface(IDaqEngine::iid, daq.PutVoid()), S_OK);
  // This sets the figures that GetBufferingConfig reports; it makes no buffers, so TakeBuffer
  // below still fails.
  engine.SetBufferingConfig(500, 3);
  LONG scans = 0, buffers = 0;
  ASSERT_EQ(daq->GetBufferingConfig(&scans, &buffers), S_OK);
  EXPECT_EQ(scans, 500);
  EXPECT_EQ(buffers, 3);
  BUFFER* b = nullptr;
  EXPECT_EQ(daq->TakeBuffer(0, &b), DE_NOT_ENOUGH_BUFFERS);  // no device, no pool
  EXPECT_EQ(b, nullptr);
  // A buffer that did not come from the engine is refused on return.
  BUFFER stranger{};
  EXPECT_EQ(daq->ReturnBuffer(&stranger), E_INVALIDARG);
  engine.SetTime(12.5);
  double t = 0;
  ASSERT_EQ(daq->GetEngineTime(&t), S_OK);
  EXPECT_EQ(t, 12.5);
  ASSERT_EQ(daq->ReportEvent(EVENT_STOP, t, 42, Bstr("done").Get()), S_OK);
  ASSERT_EQ(daq->ReportWarning(Bstr("careful").Get()), S_OK);
  // Still one after the warning, since warnings are kept in a list of their own. ASSERT guards the
  // indexing on the next line.
  ASSERT_EQ(engine.Events().size(), 1u);
  EXPECT_EQ(engine.Events()[0].sample, 42);
  EXPECT_EQ(engine.Warnings(), std::vector<std::string>{"careful"});
}

// Every call a device makes into the engine counts as late once its Stop has returned, the
// fetch of the engine's time as much as a buffer's.
TEST(EngineBuffersAndEvents, EveryDeviceCallAfterStopCountsAsLate) {
  toolbox::DeviceEngine engine;
  ComPtr<IDaqEngine> daq;
  ASSERT_EQ(engine.Object()->QueryInterface(IDaqEngine::iid, daq.PutVoid()), S_OK);
  BUFFER stranger{};
  BUFFER* taken = nullptr;
  double t = 0;
  // Results are dropped because only the count matters here: a call that fails, such as returning
  // a foreign buffer, must count as late too.
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"GetEngineTime", [&] { (void)daq->GetEngineTime(&t); }},
      {"TakeBuffer", [&] { (void)daq->TakeBuffer(0, &taken); }},
      {"ReturnBuffer", [&] { (void)daq->ReturnBuffer(&stranger); }},
      {"ReportEvent", [&] { (void)daq->ReportEvent(EVENT_STOP, 0, 0, Bstr("").Get()); }},
      {"ReportWarning", [&] { (void)daq->ReportWarning(Bstr("late").Get()); }},
  };
  for (const auto& [name, call] : calls) {
    // Taken afresh each round, because the count carries over from one call to the next.
    const int before = engine.LateCalls();
    // The round before left counting switched on, so it has to be switched off before the first
    // call.
    engine.CountLateCalls(false);
    call();
    EXPECT_EQ(engine.LateCalls(), before) << name << " while running";
    engine.CountLateCalls(true);
    call();
    EXPECT_EQ(engine.LateCalls(), before + 1) << name << " after Stop";
  }
}

// The engine's waits run what other threads send its thread, as the toolbox's thread processes
// its messages.
TEST(EngineWaits, RunTheMessagesSentToTheWaitingThread) {
  toolbox::DeviceEngine engine;
  ComPtr<IDaqEngine> daq;
  ASSERT_EQ(engine.Object()->QueryInterface(IDaqEngine::iid, daq.PutVoid()), S_OK);
  const std::thread::id self = std::this_thread::get_id();
  std::thread::id ranOn;
  // The worker blocks in SendThreadMessage until this thread processes its messages, which it does
  // inside WaitForEvent below.
  std::thread worker([&] {
    EXPECT_TRUE(vcl::SendThreadMessage(
        self,
        [&] {
          ranOn = std::this_thread::get_id();
          (void)daq->ReportEvent(1, 0.5, 10, Bstr("").Get());
        },
        {}));
  });
  // The awaited event is reported only by the worker's message, so the wait can succeed only if it
  // runs that message itself; 20 seconds is just the upper limit. EXPECT rather than ASSERT, so
  // that a failure still reaches the join: destroying a joinable std::thread ends the process.
  EXPECT_TRUE(engine.WaitForEvent(1, std::chrono::seconds(20)));
  worker.join();
  EXPECT_EQ(ranOn, self);
  // With no buffers and a timeout of 0 the wait reports false instead of blocking.
  EXPECT_FALSE(engine.WaitForBuffers(1, std::chrono::milliseconds(0)));
}

}  // namespace
