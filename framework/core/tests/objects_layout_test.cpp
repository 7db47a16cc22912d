// Loads a stand-in plug-in built as its own shared object and checks that both sides agree on the
// shared records, and that the interfaces' type information is the core's.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <typeinfo>

#include <oxadaq/OxaSessionImpl.h>

#include "objects_layout_probe.h"
#include "objects_test_driver.h"

using namespace OxaDaq;

namespace {

// Holds the library's handle, which is null when loading failed; Symbol then answers null too.
class PlugIn {
 public:
  // RTLD_NOW resolves every function when the library is loaded, so a missing one fails here and
  // not at some later call. RTLD_LOCAL keeps the plug-in's symbols from serving libraries loaded
  // afterwards.
  PlugIn() : m_handle(dlopen(OBJECTS_LAYOUT_PLUGIN, RTLD_NOW | RTLD_LOCAL)) {}
  // Left loaded: its driver object and worker threads end with the process, as a plug-in's do.
  // Searches the plug-in first, then what it links: finds the plug-in's own definition if it has one.
  void* Symbol(const char* name) const { return m_handle != nullptr ? dlsym(m_handle, name) : nullptr; }
  bool Loaded() const { return m_handle != nullptr; }

 private:
  void* m_handle;
};

// Loads the plug-in at the first call and shares that one handle among all tests.
const PlugIn& Loaded() {
  static const PlugIn plugIn;
  return plugIn;
}

// A missing symbol comes back as a null function pointer, which the tests assert against before
// calling. Nothing checks that Function fits the symbol's real signature; the typedefs in
// objects_layout_probe.h must match the definitions.
template <typename Function>
Function Find(const char* name) {
  return reinterpret_cast<Function>(Loaded().Symbol(name));
}

// Gives the bare file name of the library that contains an address: "/usr/lib/libOxaDaq.so"
// becomes "libOxaDaq.so". Without a slash, npos + 1 wraps to 0 and the whole name is kept.
std::string LibraryOf(const void* address) {
  Dl_info info{};
  // An address that lies in no loaded library gives an empty name, so the caller's comparison
  // fails with a readable message.
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return "";
  const std::string path = info.dli_fname;
  return path.substr(path.find_last_of('/') + 1);
}

// Collects events raised on the plug-in's worker thread and lets the test thread wait for them.
class Completion : public IOxaEventListener {
 public:
  void OnEvent(int event, void*) override {
    const std::lock_guard lock(m_lock);
    m_events.push_back(event);
    m_changed.notify_all();
  }
  // Waits without a time limit until at least count events have arrived, then returns a copy made
  // under the lock.
  std::vector<int> WaitFor(size_t count) {
    std::unique_lock lock(m_lock);
    // The condition is checked before sleeping and after each wake-up, so an event that came
    // before the wait is not missed.
    m_changed.wait(lock, [&] { return m_events.size() >= count; });
    return m_events;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<int> m_events;
};

class LayoutTest : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running, so the tests may use m_driver
  // without checking it.
  void SetUp() override {
    ASSERT_TRUE(Loaded().Loaded()) << dlerror();
    const auto entry = Find<OxaGetOxaDaqDriverFunction>(OxaDaqDriverEntryPoint);
    ASSERT_NE(entry, nullptr);
    m_driver = entry();
    ASSERT_NE(m_driver, nullptr);
  }

  IOxaDaqDriver* m_driver = nullptr;
};

TEST_F(LayoutTest, InterfaceTypeInformationComesFromTheCoreAlone) {
  const auto probe = Find<ObjectsProbeTypeInfoFunction>("ObjectsProbeTypeInfo");
  ASSERT_NE(probe, nullptr);
  const void* seen[ObjectsTypeInfoCount] = {};
  probe(seen);
  const std::type_info* ours[ObjectsTypeInfoCount] = {&typeid(IOxaDaqDriver), &typeid(IOxaDaqDriverSession), &typeid(IOxaEventListener),
                                                      &typeid(COxaSessionImpl), &typeid(COxaDevice), &typeid(COxaDataStream),
                                                      &typeid(COxaObject)};
  for (int i = 0; i < ObjectsTypeInfoCount; ++i) {
    EXPECT_EQ(seen[i], ours[i]) << ours[i]->name();  // one object on both sides
    // The plug-in defines neither the type information nor the vtable; the core does.
    for (const char* prefix : {"_ZTI", "_ZTV"}) {
      // Under the Itanium C++ ABI name() is the mangled name, so prefixing it gives the symbol
      // itself: COxaDevice yields _ZTIN6OxaDaq10COxaDeviceE for its type information.
      const std::string symbol = prefix + std::string(ours[i]->name());
      EXPECT_EQ(LibraryOf(Loaded().Symbol(symbol.c_str())), "libOxaDaq.so") << symbol;
    }
  }
  // The plug-in's device passes the core's run-time type tests.
  COxaObject* device = m_driver->GetDevice(0, 1);
  EXPECT_NE(dynamic_cast<COxaDevice*>(device), nullptr);
}

// The plug-in reads the record directly while the test asks the core's getters about the same
// device, so each comparison sets one view against the other.
TEST_F(LayoutTest, PlugInReadsTheDeviceRecordItFilledAsTheCoreDoes) {
  const auto probe = Find<ObjectsProbeDeviceFunction>("ObjectsProbeDevice");
  ASSERT_NE(probe, nullptr);
  for (int index = 0; index < m_driver->GetNumberOfDevices(0); ++index) {
    const COxaDevice* device = m_driver->GetDevice(0, index);
    ASSERT_NE(device, nullptr);
    // Starts zeroed because the probe writes nothing for a device it does not recognise.
    ObjectsDeviceProbe seen{};
    probe(device, &seen);
    EXPECT_EQ(seen.index, device->GetIndex());
    EXPECT_STREQ(seen.deviceName, device->GetDeviceName().c_str());
    for (int kind = 0; kind < OxaSubsystemKindCount; ++kind) {
      EXPECT_EQ(seen.perKind[0][kind], device->GetNumberOfChannels(kind));
      EXPECT_EQ(seen.perKind[1][kind], device->GetMaxRate(kind));
    }
    EXPECT_EQ(seen.perKind[2][OxaSubsystemKindAI], device->GetAIResolution());
    EXPECT_EQ(seen.perKind[2][OxaSubsystemKindCO], device->GetCOResolution());
    EXPECT_EQ(seen.rangeCount, device->GetAIRanges().size());
    EXPECT_EQ(seen.lastRangeMaximum, device->GetAIRanges().back().second);
    EXPECT_EQ(seen.gainCount, device->GetAIGains().size());
    EXPECT_EQ(seen.aiSimultaneous, device->IsAISimultaneous());
    EXPECT_EQ(seen.aoSimultaneous, device->IsAOSimultaneous());
    // The expected size follows from the index: 1024 for device 0 and 2048 for device 1.
    EXPECT_EQ(seen.fifoSizes[0], 1024 * (index + 1));
  }
}

TEST_F(LayoutTest, PlugInSeesTheSessionRecordTheCoreFilled) {
  const auto probe = Find<ObjectsProbeSessionFunction>("ObjectsProbeSession");
  ASSERT_NE(probe, nullptr);
  COxaSessionImpl session;
  COxaAIChannel first, second;
  first.SetIndex(3);
  session.channels = {&first, &second};
  // Device and kind are filled in before AcquireSubsystem, which receives nothing but the session
  // to tell it what to reserve.
  session.device = m_driver->GetDevice(0, 1);
  session.kind = OxaSubsystemKindAI;
  session.driver = m_driver;
  IOxaDaqDriverSession* driverSession = nullptr;
  ASSERT_EQ(m_driver->AcquireSubsystem(&session, &driverSession), OXADAQ_SUCCESS);
  objects_test::BindForTest(session, session.device, driverSession, OxaSubsystemKindAI, 2);
  COxaDataStream& stream = session.dataStream;
  // The values differ for the most part, so a member read from its neighbour's place gives a
  // visibly wrong number.
  stream.SetNumberOfScans(77);
  stream.SetNumberOfFrames(5);
  stream.SetRegenerate(1);
  stream.SetOffset(-9);
  stream.SetRelativeTo(3);
  stream.SetOverUnderRun(1);
  session.timing.SetScanRate(1234.5);
  session.stopTrigger.SetTriggerSource(OxaTriggerSourceExternal);
  // Must come before the reads, and supplies the 4 expected below as the sample size.
  ASSERT_EQ(driverSession->Configure(&session), 0);  // the plug-in writes the sample size

  // Data flows through the plug-in's session, and its worker's progress reaches the core's view.
  uint32_t buffer[6] = {};
  // Without a listener the data is there on return. Three scans of two channels fill the six
  // places, so buffer[5] is scan 2, channel 1.
  stream.ReadRawData(3, buffer, nullptr);
  EXPECT_EQ(buffer[5], objects_test::TestSample(2, 1, true));
  Completion done;
  stream.ReadRawData(3, buffer, &done);
  // The wait keeps buffer and done alive until the worker has finished with them, and lets the
  // total below settle at 3 + 3 = 6.
  EXPECT_EQ(done.WaitFor(1), std::vector<int>{OxaEventTransferDone});
  EXPECT_EQ(stream.GetTotalScans(), 6);

  ObjectsSessionProbe seen{};
  probe(&session, &seen);
  // In member order: 2 channels per scan, 4 bytes per sample, 77 scans, 5 frames, regenerate 1,
  // current scan 0, available scans, 6 scans in total, offset -9, relative to 3, over/under-run 1.
  // Available scans come from the core's getter, as the test sets no figure for them.
  const int32_t expected[11] = {2, 4, 77, 5, 1, 0, stream.GetAvailableScans(), 6, -9, 3, 1};
  for (int i = 0; i < 11; ++i) EXPECT_EQ(seen.stream[i], expected[i]) << "stream member " << i;
  EXPECT_EQ(seen.streamDriverSession, driverSession);
  EXPECT_EQ(seen.channelCount, 2u);
  EXPECT_EQ(seen.firstChannelIndex, 3);
  EXPECT_EQ(seen.device, session.device);
  EXPECT_EQ(seen.driverSession, driverSession);
  EXPECT_EQ(seen.driver, m_driver);
  EXPECT_EQ(seen.kind, OxaSubsystemKindAI);
  EXPECT_EQ(seen.scanRate, 1234.5);
  EXPECT_EQ(seen.stopTriggerSource, OxaTriggerSourceExternal);

  const char* base = reinterpret_cast<const char*>(&session);
  const void* members[9] = {&session.channels, &session.timing, &session.startTrigger, &session.stopTrigger, &session.dataStream,
                            &session.device, &session.driverSession, &session.driver, &session.kind};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(seen.offsets[i], static_cast<const char*>(members[i]) - base) << "member " << i;

  // Cleaned up while still reserved; after the release the test no longer touches driverSession.
  EXPECT_EQ(driverSession->CleanUp(), 0);
  EXPECT_EQ(m_driver->ReleaseSubsystem(&session, driverSession), OXADAQ_SUCCESS);
}

}  // namespace
