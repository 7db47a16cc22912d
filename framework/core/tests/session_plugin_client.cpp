// The client half of session_plugin_test: a test program that links libOxaDaq.so, so that the
// core has loaded the scripted plug-in from the configured plug-in folder before main. The parent
// test starts it with that folder set, one scenario per process, and reports what it printed.
#include <dlfcn.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <oxadaq/OxaDriverRegistry.h>
#include <oxadaq/OxaReaders.h>
#include <oxadaq/OxaSession.h>

#include "objects_test_driver.h"
#include "session_fixture.h"
#include "session_plugin_hooks.h"

namespace {

using namespace OxaDaq;
using objects_test::Op;
using objects_test::TestSample;
using objects_test::TestScale;
using session_test::CodeOf;

struct Event {
  int event;
  void* data;
  std::thread::id thread;
};

// Records what reaches a client listener; `during` runs inside the callback.
class Recorder : public IOxaEventListener {
 public:
  void OnEvent(int event, void* data) override {
    {
      const std::lock_guard lock(m_lock);
      m_events.push_back({event, data, std::this_thread::get_id()});
    }
    if (during) during(event);
  }
  std::vector<Event> Events() const {
    const std::lock_guard lock(m_lock);
    return m_events;
  }
  std::function<void(int)> during;

 private:
  mutable std::mutex m_lock;
  std::vector<Event> m_events;
};

// Scans [first, first + count) of two channels, as the scripted driver produces them.
std::vector<uint32_t> Samples(int64_t first, int count, bool wide) {
  std::vector<uint32_t> samples;
  for (int64_t scan = first; scan < first + count; ++scan)
    for (int channel = 0; channel < 2; ++channel) samples.push_back(TestSample(scan, channel, wide));
  return samples;
}

std::vector<double> Scaled(const std::vector<uint32_t>& raw) {
  std::vector<double> scaled;
  for (uint32_t value : raw) scaled.push_back(TestScale(value));
  return scaled;
}

class PluginSession : public ::testing::Test {
 protected:
  void SetUp() override {
    // The plug-in is in the process only because the core loaded it.
    m_library = dlopen(SESSION_PLUGIN_FILE, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(m_library, nullptr) << "the core did not load " << SESSION_PLUGIN_FILE;
    std::string prefix;
    ASSERT_TRUE(GetDriverPrefix(0, prefix));
    EXPECT_EQ(prefix, "objtest://");
    EXPECT_FALSE(GetDriverPrefix(1, prefix));
    failNext = Hook<session_plugin::FailNextFunction>(session_plugin::kFailNext);
    endRun = Hook<session_plugin::SubsystemFunction>(session_plugin::kEndRun);
    waitUntilIdle = Hook<session_plugin::SubsystemFunction>(session_plugin::kWaitUntilIdle);
    calls = Hook<session_plugin::CallsFunction>(session_plugin::kCalls);
    ASSERT_TRUE(failNext != nullptr && endRun != nullptr && waitUntilIdle != nullptr && calls != nullptr);
  }
  void TearDown() override {
    if (m_library != nullptr) dlclose(m_library);
  }

  template <typename Function>
  Function Hook(const char* name) {
    auto function = reinterpret_cast<Function>(dlsym(m_library, name));
    EXPECT_NE(function, nullptr) << name;
    return function;
  }
  int Calls(int device, Op op) { return calls(device, OxaSubsystemKindAI, static_cast<int>(op)); }
  void WaitUntilIdle(int device) { ASSERT_EQ(waitUntilIdle(device, OxaSubsystemKindAI), 0); }

  session_plugin::FailNextFunction failNext = nullptr;
  session_plugin::SubsystemFunction endRun = nullptr;
  session_plugin::SubsystemFunction waitUntilIdle = nullptr;
  session_plugin::CallsFunction calls = nullptr;

 private:
  void* m_library = nullptr;
};

void Configure(COxaSession& session) {
  session.ConfigureTimingForBufferedIO(64, OxaTimingClockSourceInternal, 1000.0, OxaDigitalEdgeRising, OxaTimingDurationContinuous);
}

TEST_F(PluginSession, ACompleteRunReadsThroughEveryPathAndReleasesTheSubsystem) {
  COxaSession stray;
  EXPECT_EQ(CodeOf([&] { stray.CreateAIChannel("nosuch://Dev0/ai0", 0, 1, OxaAIChannelInputModeSingleEnded); }),
            OXADAQ_ERR_DRIVER_NOT_FOUND);
  EXPECT_EQ(CodeOf([&] { stray.CreateAIChannel("objtest:/Dev0/ai0", 0, 1, OxaAIChannelInputModeSingleEnded); }), OXADAQ_ERR_BAD_RESOURCE);

  COxaSession session;
  ASSERT_NE(session.CreateAIChannel("ObjTest://Dev0/ai0:1", -10.0, 10.0, OxaAIChannelInputModeSingleEnded), nullptr);
  ASSERT_NE(session.GetDevice(), nullptr);
  EXPECT_EQ(session.GetDevice()->GetDeviceName(), "Test device 0");
  EXPECT_EQ(CodeOf([&] { session.Start(); }), OXADAQ_ERR_INVALID_STATE);  // not configured yet

  // While it is held, no other session gets the subsystem; another device's is free.
  COxaSession second;
  EXPECT_EQ(CodeOf([&] { second.CreateAIChannel("objtest://dev0/ai2", 0, 1, OxaAIChannelInputModeSingleEnded); }),
            static_cast<int32_t>(0x8029000Cu));
  {
    COxaSession other;
    EXPECT_NE(other.CreateAIChannel("objtest://dev1/ai0", 0, 1, OxaAIChannelInputModeSingleEnded), nullptr);
    EXPECT_EQ(CodeOf([&] { other.CleanUp(); }), OXADAQ_ERR_INVALID_STATE);  // never configured; released all the same
  }

  Recorder sessionListener;
  session.AddEventListener(&sessionListener);
  Configure(session);
  session.Start();
  EXPECT_TRUE(session.IsRunning());
  EXPECT_FALSE(session.WaitUntilDone(0));

  COxaAnalogRawReader raw(session.GetDataStream());
  COxaAnalogScaledReader scaled(session.GetDataStream());
  std::vector<uint16_t> rawScans(6);
  raw.ReadMultipleScans(3, rawScans.data());
  EXPECT_EQ(std::vector<uint32_t>(rawScans.begin(), rawScans.end()), Samples(0, 3, false));
  std::vector<double> scaledScans(4);
  scaled.ReadMultipleScans(2, scaledScans.data());
  EXPECT_EQ(scaledScans, Scaled(Samples(3, 2, false)));

  // Completions arrive on the plug-in's worker, with the client's buffer for a raw read.
  Recorder rawListener;
  raw.AddEventListener(&rawListener);
  raw.ReadMultipleScansAsync(2, rawScans.data());
  WaitUntilIdle(0);
  std::vector<Event> events = rawListener.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, OxaEventTransferDone);
  EXPECT_EQ(events[0].data, rawScans.data());
  EXPECT_NE(events[0].thread, std::this_thread::get_id());
  EXPECT_EQ(std::vector<uint32_t>(rawScans.begin(), rawScans.begin() + 4), Samples(5, 2, false));

  // A scaled listener queues its next read from inside its callback.
  constexpr int kReads = 4;
  Recorder scaledListener;
  std::vector<double> seen;
  scaledListener.during = [&](int event) {
    if (event != OxaEventTransferDone) return;
    seen.insert(seen.end(), scaledScans.begin(), scaledScans.begin() + 2);
    if (seen.size() < 2 * kReads) scaled.ReadSingleScanAsync(scaledScans.data());
  };
  scaled.AddEventListener(&scaledListener);
  scaled.ReadSingleScanAsync(scaledScans.data());
  WaitUntilIdle(0);
  EXPECT_EQ(seen, Scaled(Samples(7, kReads, false)));
  events = scaledListener.Events();
  ASSERT_EQ(events.size(), static_cast<size_t>(kReads));
  for (const Event& e : events) EXPECT_NE(e.data, scaledScans.data());  // the temporary raw buffer
  // The session's own listener hears of every completion, from the plug-in.
  events = sessionListener.Events();
  ASSERT_EQ(events.size(), 1u + kReads);
  for (const Event& e : events) EXPECT_EQ(e.event, OxaEventTransferDone);

  session.Stop();
  EXPECT_FALSE(session.IsRunning());
  EXPECT_TRUE(session.WaitUntilDone(0));
  session.CleanUp();
  EXPECT_EQ(session.GetDevice(), nullptr);
  EXPECT_EQ(Calls(0, Op::Start), 2);  // the refused one too
  EXPECT_EQ(Calls(0, Op::Stop), 1);
  EXPECT_EQ(Calls(0, Op::CleanUp), 1);
  EXPECT_EQ(CodeOf([&] { raw.ReadSingleScan(rawScans.data()); }), OXADAQ_ERR_DRIVER_NOT_FOUND);

  // Released: the session that was refused binds now, and runs.
  ASSERT_NE(second.CreateAIChannel("objtest://dev0/ai0:1", 0, 1, OxaAIChannelInputModeSingleEnded), nullptr);
  Configure(second);
  second.Start();
  COxaAnalogRawReader next(second.GetDataStream());
  next.ReadSingleScan(rawScans.data());
  EXPECT_EQ(std::vector<uint32_t>(rawScans.begin(), rawScans.begin() + 2), Samples(7 + kReads, 1, false));
  second.Stop();
  second.CleanUp();
}

// Scripted through the plug-in: a failed completion, then a run that ends on its own, which must
// still clean up and free the subsystem. Device 1 has 32-bit samples.
TEST_F(PluginSession, AFailedTransferAndARunThatEndsOnItsOwnStillCleanUp) {
  COxaSession session;
  ASSERT_NE(session.CreateAIChannel("objtest://dev1/ai0:1", 0.0, 5.0, OxaAIChannelInputModeDifferential), nullptr);
  Configure(session);
  session.Start();

  COxaAnalogRawReader raw(session.GetDataStream());
  std::vector<uint32_t> scans(4);
  uint16_t narrow[2];
  EXPECT_EQ(CodeOf([&] { raw.ReadSingleScan(narrow); }), OXADAQ_ERR_DATA_TYPE);
  Recorder listener;
  raw.AddEventListener(&listener);
  ASSERT_EQ(failNext(1, OxaSubsystemKindAI, static_cast<int>(Op::Completion), OXADAQ_ERR_OVERRUN), 0);
  raw.ReadMultipleScansAsync(2, scans.data());
  WaitUntilIdle(1);
  raw.ReadMultipleScansAsync(2, scans.data());
  WaitUntilIdle(1);
  const std::vector<Event> events = listener.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event, OxaEventWorkerFailed);
  EXPECT_EQ(OxaEventCode(events[0].data), OXADAQ_ERR_OVERRUN);
  EXPECT_EQ(events[1].event, OxaEventTransferDone);
  EXPECT_EQ(scans, Samples(0, 2, true));  // the failed request moved nothing

  ASSERT_EQ(endRun(1, OxaSubsystemKindAI), 0);
  EXPECT_FALSE(session.IsRunning());
  EXPECT_TRUE(session.WaitUntilDone(-1));
  // The plug-in refuses to clean up a run that ended on its own, and the session says so; it is
  // then stopped and cleaned up for the next.
  EXPECT_EQ(CodeOf([&] { session.CleanUp(); }), OXADAQ_ERR_INVALID_STATE);
  EXPECT_EQ(Calls(1, Op::CleanUp), 2);

  COxaSession next;
  ASSERT_NE(next.CreateAIChannel("objtest://dev1/ai0", 0.0, 5.0, OxaAIChannelInputModeSingleEnded), nullptr);
  Configure(next);  // back to idle, so configurable again
  next.CleanUp();
}

}  // namespace
