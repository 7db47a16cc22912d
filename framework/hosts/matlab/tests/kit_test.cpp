// The adaptor kit in-process: property handles and their user codes, the hardware-information
// writer, buffers, error texts and stop threads.
#include <gtest/gtest.h>

#include <condition_variable>

#include "AdaptorErrors.h"
#include "AdaptorKit.h"
#include "toolbox/engine.h"
#include "vcl/Thread.h"
#include "wait_until.h"

// The kit's objects made in this program count here.
COM_DEFINE_MODULE()

namespace {

using com::Bstr;
using com::ComPtr;
using com::Variant;
using oxadaqm::AdaptorDevice;

// A device of the kit that records what the engine tells it.
class KitDevice : public AdaptorDevice {
 public:
  using Interfaces = com::Interfaces<ImwDevice>;
  HRESULT SetProperty(LONG user, VARIANT* value) override {
    lastUser = user;
    if (oxadaqm::PropertyHandle* h = HandleOf(user)) return h->Load(*value);
    return S_OK;
  }
  HRESULT Start() override { return S_OK; }
  HRESULT Stop() override {
    std::unique_lock lock(mutex);
    // With holdStop, the first Stop (the stop thread's) is held until the test lets it go; the
    // engine's own Stop when it closes the device returns at once.
    if (!holdStop || stops++ > 0) return S_OK;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
    return S_OK;
  }

  oxadaqm::LongProperty mode{0};
  oxadaqm::DoubleProperty range;
  oxadaqm::LongProperty created{7};
  LONG lastUser = -1;
  std::mutex mutex;
  std::condition_variable changed;
  int stops = 0;
  bool released = false;
  bool holdStop = false;
};

struct Bound {
  toolbox::DeviceEngine engine;
  ComPtr<ImwDevice> device;
  KitDevice* kit = nullptr;

  Bound() {
    EXPECT_EQ(engine.DefineProperty("SampleRate", Variant::R8(1000)), S_OK);
    EXPECT_EQ(engine.DefineProperty("Mode", Variant::I4(3)), S_OK);
    EXPECT_EQ(engine.DefineProperty("Range", Variant::R8(2.5)), S_OK);
    EXPECT_EQ(engine.DefineProperty("Untracked", Variant::I4(0)), S_OK);
    EXPECT_EQ(com::ComObject<KitDevice>::Create(nullptr, ImwDevice::iid, device.PutVoid()), S_OK);
    kit = static_cast<KitDevice*>(device.Get());
    EXPECT_EQ(kit->BindEngine(engine.Object()), S_OK);
    engine.UseDevice(device.Get());
  }
  ~Bound() { engine.Close(); }
};

TEST(AdaptorKit, UserCodesAreSmallIndicesOfTheDevicesHandles) {
  Bound b;
  KitDevice& kit = *b.kit;
  ASSERT_EQ(kit.AttachProperty(kit.mode, "Mode"), S_OK);
  ASSERT_EQ(kit.AttachProperty(kit.range, "Range"), S_OK);
  ASSERT_EQ(kit.CreateProperty(kit.created, "OwnProperty"), S_OK);
  EXPECT_EQ(kit.mode.value, 3);  // the engine's value, cached
  EXPECT_EQ(kit.range.value, 2.5);
  EXPECT_EQ(kit.mode.UserCode(), 2);  // SampleRate took 1
  EXPECT_EQ(kit.range.UserCode(), 3);
  EXPECT_EQ(kit.created.UserCode(), 4);
  EXPECT_EQ(kit.HandleOf(2), &kit.mode);
  EXPECT_EQ(kit.HandleOf(0), nullptr);
  EXPECT_EQ(kit.HandleOf(99), nullptr);
  EXPECT_EQ(kit.HandleOf(-5), nullptr);

  // The engine's `set` reaches SetProperty with the handle's code, and 0 for untracked ones.
  ASSERT_EQ(b.engine.Set("Mode", Variant::I4(9)), S_OK);
  EXPECT_EQ(kit.lastUser, 2);
  EXPECT_EQ(kit.mode.value, 9);
  ASSERT_EQ(b.engine.Set("Untracked", Variant::I4(1)), S_OK);
  EXPECT_EQ(kit.lastUser, 0);
  // The created property holds the handle's value as its default and value.
  Variant v;
  ASSERT_EQ(b.engine.Device()->get_MemberValue(Bstr("OwnProperty").Get(), v.Put()), S_OK);
  EXPECT_EQ(v.lVal, 7);
  ASSERT_EQ(kit.SetValue(kit.created, 11), S_OK);
  ASSERT_EQ(b.engine.Device()->get_MemberValue(Bstr("OwnProperty").Get(), v.Put()), S_OK);
  EXPECT_EQ(v.lVal, 11);
  EXPECT_EQ(kit.AttachProperty(kit.mode, "NoSuch"), DISP_E_MEMBERNOTFOUND);
}

TEST(AdaptorKit, ChannelPropertiesCarryTheirIntegerCode) {
  Bound b;
  ASSERT_EQ(b.engine.DefineChannelProperty("InputRange", Variant::R8(10)), S_OK);
  ASSERT_EQ(b.kit->AttachChannelProperty("InputRange", 2), S_OK);
  ComPtr<IEngineProperty> p;
  ASSERT_EQ(b.engine.Channels()->GetMemberInterface(Bstr("InputRange").Get(), IEngineProperty::iid, p.PutVoid()), S_OK);
  LONG code = 0;
  ASSERT_EQ(p->GetUserCode(&code), S_OK);
  EXPECT_EQ(code, 2);
}

TEST(AdaptorKit, HardwareInformationTypesAndTablesColumnByColumn) {
  Bound b;
  const oxadaqm::HwInfoWriter w = b.kit->HwInfo();
  const double gains[] = {1, 10};
  const LONG ids[] = {4, 5, 6};
  const std::string cells[] = {"r0c0", "r0c1", "r1c0", "r1c1"};  // given row by row
  ASSERT_EQ(w.Put("gains", gains), S_OK);
  ASSERT_EQ(w.Put("ids", ids), S_OK);
  ASSERT_EQ(w.Put("name", std::string_view("x")), S_OK);
  ASSERT_EQ(w.PutTable("table", 2, 2, cells), S_OK);
  EXPECT_EQ(w.PutTable("bad", 3, 2, cells), E_INVALIDARG);
  std::vector<toolbox::Member> m;
  ASSERT_EQ(toolbox::ReadMembers(b.engine.HwInfo(), m), S_OK);
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m[0].value.vt, VT_ARRAY | VT_R8);
  EXPECT_EQ(m[1].value.vt, VT_ARRAY | VT_I4);
  EXPECT_EQ(m[2].value.vt, VT_BSTR);
  ASSERT_EQ(m[3].value.vt, VT_ARRAY | VT_BSTR);
  com::SafeArrayData<BSTR> t(m[3].value.parray);
  EXPECT_EQ(com::ToUtf8(t[0]), "r0c0");
  EXPECT_EQ(com::ToUtf8(t[1]), "r1c0");
  EXPECT_EQ(com::ToUtf8(t[2]), "r0c1");
}

TEST(AdaptorKit, BuffersThroughTheEnginePool) {
  Bound b;
  BUFFER buffer{};
  buffer.Size = 64;
  ASSERT_EQ(b.device->AllocBufferData(&buffer), S_OK);
  ASSERT_NE(buffer.ptr, nullptr);
  ASSERT_EQ(b.device->FreeBufferData(&buffer), S_OK);
  EXPECT_EQ(buffer.ptr, nullptr);
  EXPECT_EQ(buffer.Size, 0);
  EXPECT_EQ(b.device->FreeBufferData(&buffer), S_OK);  // again: harmless
  buffer.Size = -1;
  EXPECT_EQ(b.device->AllocBufferData(&buffer), E_INVALIDARG);

  // The engine's pool, made by the device: two buffers, then none left until one comes back.
  b.engine.SetBufferingConfig(10, 2);
  ASSERT_EQ(b.engine.AllocateBuffers(80), S_OK);
  ComPtr<IDaqEngine> daq;
  ASSERT_EQ(b.engine.Object()->QueryInterface(IDaqEngine::iid, daq.PutVoid()), S_OK);
  BUFFER *first = nullptr, *second = nullptr, *third = nullptr;
  ASSERT_EQ(daq->TakeBuffer(0, &first), S_OK);
  ASSERT_EQ(daq->TakeBuffer(0, &second), S_OK);
  ASSERT_NE(first->ptr, nullptr);
  EXPECT_EQ(first->Size, 80);
  EXPECT_EQ(daq->TakeBuffer(0, &third), DE_NOT_ENOUGH_BUFFERS);
  EXPECT_EQ(third, nullptr);
  first->StartPoint = 0;
  first->ValidPoints = 40;
  ASSERT_EQ(daq->ReturnBuffer(first), S_OK);
  EXPECT_EQ(daq->ReturnBuffer(first), E_INVALIDARG);  // already back
  ASSERT_EQ(daq->TakeBuffer(0, &third), S_OK);
  EXPECT_EQ(third, first);
  ASSERT_EQ(b.engine.Returned().size(), 1u);
  EXPECT_EQ(b.engine.Returned()[0].validPoints, 40);
}

TEST(AdaptorKit, ErrorTexts) {
  EXPECT_EQ(oxadaqm::GetErrorText(static_cast<HRESULT>(0x80290066u)).text, "Oxadaq");
  EXPECT_EQ(oxadaqm::GetErrorText(static_cast<HRESULT>(0x80290066u)).count, 0);
  EXPECT_EQ(oxadaqm::GetErrorText(E_NOTIMPL).count, 15);
  EXPECT_TRUE(oxadaqm::GetErrorText(static_cast<HRESULT>(0x8123ABCDu)).text.empty());
  // Without a registered class the report has no source.
  EXPECT_EQ(oxadaqm::ReportClassError(GUID_NULL, "bad array"), DISP_E_EXCEPTION);
  ComPtr<IErrorInfo> error;
  ASSERT_EQ(GetErrorInfo(0, error.Put()), S_OK);
  Bstr description, source;
  ASSERT_EQ(error->GetDescription(description.Put()), S_OK);
  ASSERT_EQ(error->GetSource(source.Put()), S_OK);
  EXPECT_EQ(description.Utf8(), "bad array");
  EXPECT_EQ(source.Utf8(), "");
}

// The engine lets go of the device while its stop thread still runs: the thread's reference
// keeps the device alive until Stop has returned; the thread then ends on its own, and the
// library's count of running threads (what DllCanUnloadNow asks) joins it.
TEST(AdaptorKit, StopThreadOutlivesTheEnginesReference) {
  Bound b;
  KitDevice* kit = b.kit;
  kit->holdStop = true;
  kit->StartStopThread();
  {
    std::unique_lock lock(kit->mutex);
    kit->changed.wait(lock, [&] { return kit->stops == 1; });
  }
  b.engine.Close();
  b.device.Reset();  // the engine's release: the device must still be there for Stop
  EXPECT_NE(com::ThisModule().Count(), 0) << "the device went while its stop thread still ran";
  {
    std::lock_guard lock(kit->mutex);
    kit->released = true;
    kit->changed.notify_all();
  }
  // The thread makes the last release; the module count reaches zero once it has.
  EXPECT_TRUE(test_support::WaitUntil([] { return com::ThisModule().Count() == 0; }))
      << "the stop thread never released the device";
  EXPECT_TRUE(test_support::WaitUntil([] { return vcl::TThread::RunningThreads() == 0; }))
      << "the stop thread never ended";
}

}  // namespace
